/*
 * Plays a queue through one libmpv handle: calls send commands to mpv at once, and the outcome
 * returns as mpv events that drainEvents passes to handleEvent, which updates the cached state and
 * emits the signals. Positions come in three kinds: a queue index into m_sources, a logical
 * position in m_order and a window position in m_window. m_window has to match mpv's playlist
 * entry for entry, so wherever the code edits one it edits the other too. setSources starts a load
 * and then waits for the loadSettled signal with its own serial; that signal comes from the event
 * side, or from a later setSources or stop that ends the wait.
 */
#include "mpv_audio_engine.h"

#include "platform/native_file_name.h"
#include "config/log_categories.h"

#include <QCoroSignal>
#include <QMetaObject>

#include <mpv/client.h>

#include <algorithm>
#include <numeric>

namespace ondrel::services {

namespace {

// Every mpv option and property this engine uses, with its format, in one place.
struct MpvName
{
    const char *name;
    // Read where a property is observed or fetched in binary form; setOption and setMpvProperty
    // pass their values as text and use the name alone.
    mpv_format format;
};

namespace opt {
constexpr MpvName vid{"vid", MPV_FORMAT_STRING};
constexpr MpvName audioDisplay{"audio-display", MPV_FORMAT_STRING};
constexpr MpvName config{"config", MPV_FORMAT_STRING};
constexpr MpvName terminal{"terminal", MPV_FORMAT_STRING};
constexpr MpvName idle{"idle", MPV_FORMAT_STRING};
constexpr MpvName gaplessAudio{"gapless-audio", MPV_FORMAT_STRING};
constexpr MpvName prefetchPlaylist{"prefetch-playlist", MPV_FORMAT_STRING};
constexpr MpvName audioOutput{"ao", MPV_FORMAT_STRING};
constexpr MpvName pcmFile{"ao-pcm-file", MPV_FORMAT_STRING};
constexpr MpvName nullUntimed{"ao-null-untimed", MPV_FORMAT_STRING};
constexpr MpvName pcmWaveHeader{"ao-pcm-waveheader", MPV_FORMAT_STRING};
} // namespace opt

namespace prop {
// Observed as a flag (an int), but written as "yes" or "no", both as a start option and by play,
// pause and stop.
constexpr MpvName pause{"pause", MPV_FORMAT_FLAG};
constexpr MpvName timePos{"time-pos", MPV_FORMAT_DOUBLE};
constexpr MpvName duration{"duration", MPV_FORMAT_DOUBLE};
constexpr MpvName pausedForCache{"paused-for-cache", MPV_FORMAT_FLAG};
constexpr MpvName demuxerCacheTime{"demuxer-cache-time", MPV_FORMAT_DOUBLE};
constexpr MpvName idleActive{"idle-active", MPV_FORMAT_FLAG};
constexpr MpvName volume{"volume", MPV_FORMAT_DOUBLE};
constexpr MpvName speed{"speed", MPV_FORMAT_DOUBLE};
constexpr MpvName loopFile{"loop-file", MPV_FORMAT_STRING};
constexpr MpvName loopPlaylist{"loop-playlist", MPV_FORMAT_STRING};
// "playlist/N/id": the stable id of the entry at position N.
QByteArray playlistEntryId(int position) { return "playlist/" + QByteArray::number(position) + "/id"; }
} // namespace prop

// reply_userdata of the observed properties.
enum Observed : uint64_t { obsPause = 1, obsTimePos, obsDuration, obsPausedForCache, obsCacheTime, obsIdleActive };
// The order must follow the Observed enum: entry i is registered with reply_userdata i + 1, so
// prop::duration at index 2 is reported as 3, which is obsDuration. An entry added to one list
// needs the same place in the other.
constexpr MpvName observed[] = {prop::pause,          prop::timePos,          prop::duration,
                                prop::pausedForCache, prop::demuxerCacheTime, prop::idleActive};

// Positive, so it can't be mistaken for success (0) or for an mpv error, which is negative.
constexpr int supersededLoad = 1; // loadSettled code of a load replaced by a newer one

// Rounds values from zero up to the nearest millisecond: 1.2346 s becomes 1234.6 + 0.5, cut to
// 1235.
std::chrono::milliseconds fromSeconds(double seconds)
{
    return std::chrono::milliseconds(static_cast<qint64>(seconds * 1000.0 + 0.5));
}

// Fixed notation with three decimals, for mpv's seek command: 1500 ms gives "1.500".
QByteArray secondsText(std::chrono::milliseconds position)
{
    return QByteArray::number(static_cast<double>(position.count()) / 1000.0, 'f', 3);
}

// mpv reports failure as a negative code; zero and positive results pass. The context string
// becomes the front of the exception text.
void check(int rc, const QString &context)
{
    if (rc < 0)
        throw MpvError(rc, context);
}

void setOption(mpv_handle *mpv, const MpvName &name, const QByteArray &value)
{
    check(mpv_set_option_string(mpv, name.name, value.constData()),
          QStringLiteral("option %1=%2").arg(QLatin1String(name.name), QString::fromUtf8(value)));
}

void setMpvProperty(mpv_handle *mpv, const MpvName &name, const QByteArray &value)
{
    check(mpv_set_property_string(mpv, name.name, value.constData()),
          QStringLiteral("property %1=%2").arg(QLatin1String(name.name), QString::fromUtf8(value)));
}

} // namespace

// Joins context and mpv's text with ": ", for example "option vid=no: " and the reason; an empty
// context leaves the reason alone.
MpvError::MpvError(int mpvCode, const QString &context)
    : AudioEngineError(mpvCode, context.isEmpty()
                                    ? QString::fromUtf8(mpv_error_string(mpvCode))
                                    : context + QStringLiteral(": ") + QString::fromUtf8(mpv_error_string(mpvCode)))
{}

MpvAudioEngine::MpvAudioEngine(MpvEngineOptions options, QObject *parent) : AudioEngine(parent)
{
    m_mpv = mpv_create();
    if (!m_mpv)
        throw MpvError(MPV_ERROR_GENERIC, QStringLiteral("mpv_create failed (is LC_NUMERIC \"C\"?)"));
    // A constructor that throws gets no destructor call, so the handle must be destroyed here
    // before the exception goes on.
    try {
        setOption(m_mpv, opt::vid, "no"); // embedded covers would otherwise count as video
        setOption(m_mpv, opt::audioDisplay, "no");
        setOption(m_mpv, opt::config, "no");
        setOption(m_mpv, opt::terminal, "no");
        // Keeps mpv's core running while its playlist is empty; without it mpv would quit at the
        // end of the queue or after "stop".
        setOption(m_mpv, opt::idle, "yes");
        setOption(m_mpv, opt::gaplessAudio, "yes");
        setOption(m_mpv, opt::prefetchPlaylist, "yes");
        // Starts paused, in agreement with m_playing being false at first: loading a queue makes
        // no sound until play() clears the flag.
        setOption(m_mpv, prop::pause, "yes");
        if (!options.audioOutput.isEmpty())
            setOption(m_mpv, opt::audioOutput, options.audioOutput.toUtf8());
        if (!options.pcmFile.isEmpty()) {
            setOption(m_mpv, opt::pcmFile, options.pcmFile.toUtf8());
            setOption(m_mpv, opt::pcmWaveHeader, "yes");
        }
        if (options.untimed && options.audioOutput == QLatin1String("null"))
            setOption(m_mpv, opt::nullUntimed, "yes");
        check(mpv_initialize(m_mpv), QStringLiteral("mpv_initialize"));
        // Observing asks mpv to send the current value first and then the changes, so the cached
        // fields are filled without a separate read.
        for (uint64_t i = 0; i < std::size(observed); ++i)
            check(mpv_observe_property(m_mpv, i + 1, observed[i].name, observed[i].format),
                  QStringLiteral("observe %1").arg(QLatin1String(observed[i].name)));
    } catch (...) {
        mpv_terminate_destroy(m_mpv);
        throw;
    }
    // Installed after the last call that can throw, so mpv never holds a pointer to an engine
    // whose construction failed.
    mpv_set_wakeup_callback(m_mpv, &MpvAudioEngine::onWakeup, this);
}

MpvAudioEngine::~MpvAudioEngine()
{
    // The callback goes first, so mpv's thread stops using this object before the handle is torn
    // down.
    mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
    mpv_terminate_destroy(m_mpv);
}

void MpvAudioEngine::onWakeup(void *context)
{
    // mpv's thread: no mpv calls here, only one queued post at a time.
    auto *self = static_cast<MpvAudioEngine *>(context);
    // exchange returns the previous value: in a burst of wakeups the first one finds false and
    // posts, and the others find true and post nothing until drainEvents clears the flag.
    if (!self->m_wakeupPending.exchange(true))
        QMetaObject::invokeMethod(
            self, [self] { self->drainEvents(); }, Qt::QueuedConnection);
}

void MpvAudioEngine::drainEvents()
{
    // Cleared before the loop, not after it: an event that arrives just after the loop has seen
    // MPV_EVENT_NONE then posts a new drain instead of being left in mpv's queue.
    m_wakeupPending.store(false);
    while (true) {
        // A timeout of 0 returns at once, so the UI thread doesn't block. The event and its data
        // are valid until the next mpv_wait_event on this handle, which is why it is handled
        // before the loop goes round.
        mpv_event *event = mpv_wait_event(m_mpv, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
    }
}

void MpvAudioEngine::handleEvent(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto *p = static_cast<const mpv_event_property *>(event.data);
        // A property that has no value at the moment, such as the duration with no file open,
        // arrives with MPV_FORMAT_NONE. The cases below then fall back to a neutral value:
        // position zero, no duration, not playing.
        const bool has = p->format != MPV_FORMAT_NONE && p->data;
        switch (event.reply_userdata) {
        case obsPause: {
            const bool playing = has && !*static_cast<const int *>(p->data);
            if (playing != m_playing) {
                m_playing = playing;
                Q_EMIT playingChanged(playing);
                publishEvent();
            }
            break;
        }
        case obsTimePos: {
            const auto position =
                has ? fromSeconds(*static_cast<const double *>(p->data)) : std::chrono::milliseconds(0);
            // Regular position progress emits positionChanged without publishing a PlaybackEvent,
            // so events stay limited to real changes of state, item, duration or seek position.
            if (position != m_position) {
                m_position = position;
                Q_EMIT positionChanged(position);
            }
            break;
        }
        case obsDuration: {
            std::optional<std::chrono::milliseconds> duration;
            if (has)
                duration = fromSeconds(*static_cast<const double *>(p->data));
            if (duration != m_duration) {
                m_duration = duration;
                Q_EMIT durationChanged(duration);
                publishEvent();
            }
            break;
        }
        case obsPausedForCache:
            // Before the playback restart the item hasn't produced audio yet, and a "not paused
            // for cache" report would move it from buffering to ready too early.
            if (m_restarted && (m_state == ProcessingState::ready || m_state == ProcessingState::buffering))
                setState(has && *static_cast<const int *>(p->data) ? ProcessingState::buffering
                                                                   : ProcessingState::ready);
            break;
        case obsCacheTime:
            // Stored without a signal; it goes out with the next published event.
            m_buffered = has ? fromSeconds(*static_cast<const double *>(p->data)) : std::chrono::milliseconds(0);
            break;
        case obsIdleActive:
            // mpv is also idle before the first load and after stop(), where m_state is already
            // idle; those reports change nothing.
            if (has && *static_cast<const int *>(p->data) && m_state != ProcessingState::idle
                && m_state != ProcessingState::completed) {
                // Idle with a queue left means the play order ran out (loop off).
                setState(m_sources.isEmpty() ? ProcessingState::idle : ProcessingState::completed);
            }
            break;
        default:
            break;
        }
        break;
    }
    case MPV_EVENT_START_FILE: {
        const auto *start = static_cast<const mpv_event_start_file *>(event.data);
        // The jump or load has arrived once its own entry starts. If another entry starts first,
        // m_targetEntryId stays set and anchorPosition keeps pointing at the target.
        m_currentEntryId = start->playlist_entry_id;
        if (m_currentEntryId == m_targetEntryId)
            m_targetEntryId = -1;
        std::optional<int> index;
        const int position = windowPosition(m_currentEntryId);
        if (position >= 0) {
            // Read before dropBefore, which shifts the window. After the drop the started entry is
            // at position 0, hence fillAhead(0). After a jump to position 5 of a window of 10,
            // five entries go and the target stays in front with its four successors.
            index = m_order[m_window[position].logical];
            // What was played before is not needed again: jumps append their target anew.
            dropBefore(position);
            fillAhead(0);
        }
        if (index != m_index) {
            m_index = index;
            Q_EMIT currentIndexChanged(index);
        }
        m_restarted = false;
        setState(ProcessingState::loading);
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        // Opened; `ready` waits for mpv's playback restart (decoding has produced audio).
        setState(ProcessingState::buffering);
        // A seek asked for while the file was still opening is sent now that there is something to
        // seek in. It is taken out first so that it can't apply to a later file, and zero needs no
        // command because a file starts there.
        if (m_pendingSeek) {
            const auto target = *m_pendingSeek;
            m_pendingSeek.reset();
            if (target.count() > 0)
                mpv_command_string(m_mpv, ("seek " + secondsText(target) + " absolute").constData());
        }
        break;
    case MPV_EVENT_SEEK:
        // `ready` comes back with the playback restart that follows the seek. After a seek() on a
        // loaded item the state is already buffering and nothing changes here.
        m_restarted = false;
        if (m_state == ProcessingState::ready)
            setState(ProcessingState::buffering);
        break;
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<const mpv_event_end_file *>(event.data);
        // Other reasons, such as the normal end or a stop, need no work here: the next START_FILE
        // or the idle-active report moves the state on.
        if (end->reason == MPV_END_FILE_REASON_ERROR) {
            QString path;
            std::optional<int> failed;
            // The failed entry is normally still in the window, as entries are dropped when a
            // later one starts. If its id isn't found, the message has no path and itemFailed
            // isn't emitted, since there is no index to report.
            if (const int position = windowPosition(end->playlist_entry_id); position >= 0) {
                failed = m_order[m_window[position].logical];
                path = m_sources[*failed].fullPath();
            }
            const QString message = path + QStringLiteral(": ") + QString::fromUtf8(mpv_error_string(end->error));
            qCDebug(lcPlayback) << "Engine could not play" << message;
            Q_EMIT errorOccurred(message);
            if (failed)
                Q_EMIT itemFailed(*failed, message);
            // Only the failure of the entry that setSources waits for ends that wait. The id is
            // cleared before the signal, so code run by it finds no load pending.
            if (end->playlist_entry_id == m_awaitedEntryId) {
                m_awaitedEntryId = -1;
                Q_EMIT loadSettled(m_loadSerial, end->error);
            }
        }
        break;
    }
    case MPV_EVENT_PLAYBACK_RESTART: {
        // A load or a seek settled and audio flows (or would, when paused): this is when the
        // engine reports `ready` and its position, without waiting for the next time-pos
        // update (mpv sends those about every 50 ms).
        m_restarted = true;
        double seconds = 0;
        if (mpv_get_property(m_mpv, prop::timePos.name, prop::timePos.format, &seconds) >= 0) {
            const auto position = fromSeconds(seconds);
            if (position != m_position) {
                m_position = position;
                Q_EMIT positionChanged(position);
            }
        }
        if (m_state == ProcessingState::loading || m_state == ProcessingState::buffering)
            setState(ProcessingState::ready);
        publishEvent();
        // The awaited load counts as done when its own entry produces audio, not when the file was
        // merely opened. A decoding failure after opening therefore still reaches setSources as an
        // error.
        if (m_currentEntryId == m_awaitedEntryId) {
            m_awaitedEntryId = -1;
            Q_EMIT loadSettled(m_loadSerial, 0);
        }
        break;
    }
    default:
        break;
    }
}

// Builds the null-terminated argument array mpv_command expects. The pointers refer to the
// caller's byte arrays, which live until this call returns. `args` must not be empty: its first
// element, the command name, is the context of an error.
void MpvAudioEngine::command(std::initializer_list<QByteArray> args)
{
    std::vector<const char *> argv;
    for (const QByteArray &a : args)
        argv.push_back(a.constData());
    argv.push_back(nullptr);
    check(mpv_command(m_mpv, argv.data()), QString::fromUtf8(args.begin()->constData()));
}

void MpvAudioEngine::setState(ProcessingState state)
{
    if (state == m_state)
        return;
    m_state = state;
    publishEvent();
}

PlaybackEvent MpvAudioEngine::playbackEvent() const
{
    // The buffered position is never reported behind the playing one: with no cache time (0) and a
    // position of 3000 ms it is 3000 ms.
    return PlaybackEvent{m_state, m_position, std::max(m_buffered, m_position), m_duration, m_index};
}

// Callers may call this after any change, as a snapshot equal to the last one is dropped.
// m_lastEvent is stored before the signal, so a listener that calls back in and causes another
// publish is compared with the newest snapshot.
void MpvAudioEngine::publishEvent()
{
    const PlaybackEvent event = playbackEvent();
    if (event == m_lastEvent)
        return;
    m_lastEvent = event;
    Q_EMIT playbackEventChanged(event);
}

std::optional<int> MpvAudioEngine::currentIndex() const { return m_index; }

double MpvAudioEngine::speed() const
{
    // Asked of mpv on each call rather than cached; a failed read counts as normal speed.
    double value = 1.0;
    if (mpv_get_property(m_mpv, prop::speed.name, prop::speed.format, &value) < 0)
        return 1.0;
    return value;
}

// The length comes from m_sources, so a new queue has to be stored there before its order is
// drawn.
std::vector<int> MpvAudioEngine::drawShuffleOrder(std::optional<int> first)
{
    return nextShuffleOrder(int(m_sources.size()), first);
}

// The inverse of m_order: with {2, 0, 1}, queue index 0 is at logical position 1. An index that
// isn't in the order gives m_order.size(), which is not a usable position, so callers pass indices
// of the current queue.
int MpvAudioEngine::logicalOf(int queueIndex) const
{
    return int(std::find(m_order.begin(), m_order.end(), queueIndex) - m_order.begin());
}

// Entries are looked up by id because their positions shift whenever earlier ones are removed.
// Returns -1 for an id that isn't in the window.
int MpvAudioEngine::windowPosition(qint64 entryId) const
{
    for (int i = 0; i < int(m_window.size()); ++i)
        if (m_window[i].id == entryId)
            return i;
    return -1;
}

int MpvAudioEngine::anchorPosition() const
{
    // The entry being loaded for setSources or a jump, else the one playing.
    const int target = m_targetEntryId != -1 ? windowPosition(m_targetEntryId) : -1;
    // A target no longer in the window falls back to the playing entry; -1 means that neither is
    // there.
    return target >= 0 ? target : windowPosition(m_currentEntryId);
}

// `logical` must be a valid position in m_order. "append" adds the file without starting it.
void MpvAudioEngine::appendEntry(int logical)
{
    command({"loadfile", platform::NativeFileName::encode(m_sources[m_order[logical]].fullPath()), "append"});
    qint64 id = -1;
    // The new entry is mpv's last, and its position equals the length of m_window before the push
    // below: with two entries mirrored, the id is read from "playlist/2/id". A window out of step
    // with mpv would pick up the wrong id here.
    const QByteArray name = prop::playlistEntryId(int(m_window.size()));
    check(mpv_get_property(m_mpv, name.constData(), MPV_FORMAT_INT64, &id), QString::fromUtf8(name));
    m_window.push_back({logical, id});
}

void MpvAudioEngine::fillAhead(int anchor)
{
    // Keeps `windowAhead` entries after `anchor` (a window position): the play order goes on,
    // and wraps to its start only under LoopMode::all.
    constexpr int windowAhead = 4;
    const int n = int(m_order.size());
    if (n == 0 || anchor < 0 || anchor >= int(m_window.size()))
        return;
    // Example with three items and the window holding just logical 0: under LoopMode::all it grows
    // to 0, 1, 2, 0, 1; otherwise it stops at 0, 1, 2. A one-item queue under `all` holds its item
    // five times.
    while (int(m_window.size()) - 1 - anchor < windowAhead) {
        int next = m_window.back().logical + 1;
        if (next >= n) {
            if (m_loop != LoopMode::all)
                return;
            next = 0;
        }
        appendEntry(next);
    }
}

// Removes index 0 again and again because the remaining entries move down each time. The playing
// entry must not be among those dropped, as removing it would stop it.
void MpvAudioEngine::dropBefore(int position)
{
    for (int i = 0; i < position; ++i)
        command({"playlist-remove", "0"});
    m_window.erase(m_window.begin(), m_window.begin() + position);
}

void MpvAudioEngine::dropWrappedAfter(int position)
{
    // Without LoopMode::all the play order ends at its last item: entries appended past a wrap go.
    int cut = int(m_window.size());
    // Within one pass of the order the logical positions rise, so the first that doesn't marks the
    // wrap: for 3, 4, 0, 1 and position 0 the cut is at 2. The `<=` also catches a one-item queue,
    // whose window is 0, 0, 0.
    for (int i = position + 1; i < int(m_window.size()); ++i) {
        if (m_window[i].logical <= m_window[i - 1].logical) {
            cut = i;
            break;
        }
    }
    // Removed from the back, so the positions of the entries still to go don't change.
    while (int(m_window.size()) > cut) {
        command({"playlist-remove", QByteArray::number(int(m_window.size()) - 1)});
        m_window.pop_back();
    }
}

// `desired` must be a permutation of the same queue that m_order describes. The window's entries
// are translated from logical positions to queue indices with the old order, then to logical
// positions in the new one: from {0, 1, 2} to {2, 0, 1}, an entry at logical 1 is queue index 1
// and moves to logical 2.
void MpvAudioEngine::applyOrder(const std::vector<int> &desired)
{
    // The entry being played keeps playing; what follows it is drawn from the new order.
    if (desired == m_order)
        return;
    // Has to be done before m_order is replaced, as the old logical positions mean nothing in the
    // new order.
    std::vector<int> queueIndices;
    for (const WindowEntry &entry : m_window)
        queueIndices.push_back(m_order[entry.logical]);
    m_order = desired;
    std::vector<int> logicalOfIndex(m_order.size());
    for (int logical = 0; logical < int(m_order.size()); ++logical)
        logicalOfIndex[m_order[logical]] = logical;
    for (size_t i = 0; i < m_window.size(); ++i)
        m_window[i].logical = logicalOfIndex[queueIndices[i]];

    const int anchor = anchorPosition();
    if (anchor < 0) {
        // Nothing current (stopped or at the end): the next jump loads anew.
        if (!m_window.empty())
            command({"playlist-clear"});
        m_window.clear();
        return;
    }
    // During a jump the anchor is the target, so the entry still playing in front of it stays
    // until the target starts.
    while (int(m_window.size()) - 1 > anchor) {
        command({"playlist-remove", QByteArray::number(int(m_window.size()) - 1)});
        m_window.pop_back();
    }
    fillAhead(anchor);
}

// Stops and empties mpv, builds the play order, loads the first few entries and then suspends
// until this load succeeds, fails or is superseded. The pause flag isn't touched, so a playing
// engine goes on with the new queue.
QCoro::Task<> MpvAudioEngine::setSources(QList<AudioSource> sources, int initialIndex)
{
    // Releases an earlier setSources that is still waiting; it must be told with its own serial,
    // so this comes before the serial is raised.
    if (m_awaitedEntryId != -1) {
        m_awaitedEntryId = -1;
        Q_EMIT loadSettled(m_loadSerial, supersededLoad);
    }
    const quint64 serial = ++m_loadSerial;
    m_pendingSeek.reset();
    command({"stop"}); // also empties mpv's playlist
    m_sources = std::move(sources);
    m_window.clear();
    m_targetEntryId = -1;
    m_order.clear();
    // Cleared even if the new item will have the same number, so its START_FILE counts as a change
    // and listeners hear of the new item.
    if (m_index) {
        m_index.reset();
        Q_EMIT currentIndexChanged(std::nullopt);
    }
    if (m_sources.isEmpty()) {
        setState(ProcessingState::idle);
        co_return;
    }
    // Out-of-range values go to the nearest item: 7 with three sources becomes 2. The clamp needs
    // the queue to be non-empty, which the return above ensures.
    initialIndex = std::clamp(initialIndex, 0, int(m_sources.size()) - 1);
    if (m_shuffle) {
        m_shuffleOrder = drawShuffleOrder(initialIndex);
        m_order = m_shuffleOrder;
    } else {
        m_order.resize(m_sources.size());
        std::iota(m_order.begin(), m_order.end(), 0);
    }
    appendEntry(logicalOf(initialIndex));
    fillAhead(0);
    // Both ids name the same entry but end at different moments: m_targetEntryId at its
    // START_FILE, m_awaitedEntryId when it plays or fails.
    m_awaitedEntryId = m_window.front().id;
    m_targetEntryId = m_awaitedEntryId;
    command({"playlist-play-index", "0"});
    setState(ProcessingState::loading);

    // The signal is shared by the loads. If serial 5 replaces a waiting serial 4, the call for 4
    // returns without an error, and the call for 5 skips results that carry another serial.
    while (true) {
        const auto [settledSerial, code] = co_await qCoro(this, &MpvAudioEngine::loadSettled);
        if (settledSerial != serial)
            continue;
        if (code == supersededLoad || code == 0)
            co_return;
        throw MpvError(code, m_sources.value(initialIndex).fullPath());
    }
}

QCoro::Task<> MpvAudioEngine::replaceSourcesAround(QList<AudioSource> sources, int currentIndex)
{
    // In place only while the entry playing is settled (no load or jump under way) and stays
    // the same file: mpv's playlist loses every other entry, keeps that one untouched (so it
    // plays on without a reload) and gets what follows it in the new play order.
    const int anchor = windowPosition(m_currentEntryId);
    const bool settled = m_awaitedEntryId == -1 && m_targetEntryId == -1 && anchor >= 0
                         && (m_state == ProcessingState::ready || m_state == ProcessingState::buffering);
    // Same file means the same tag and full path. A bad index, or a different item at
    // currentIndex, takes the full load instead.
    if (!settled || !m_index || currentIndex < 0 || currentIndex >= sources.size()
        || !(sources[currentIndex] == m_sources.value(*m_index))) {
        QCoro::Task<> load = setSources(std::move(sources), currentIndex);
        co_await std::move(load);
        co_return;
    }
    m_sources = std::move(sources);
    if (m_shuffle) {
        m_shuffleOrder = drawShuffleOrder(currentIndex);
        m_order = m_shuffleOrder;
    } else {
        m_order.resize(m_sources.size());
        std::iota(m_order.begin(), m_order.end(), 0);
    }
    // Entries behind the playing one go first and those in front of it second, leaving it alone at
    // position 0.
    while (int(m_window.size()) - 1 > anchor) {
        command({"playlist-remove", QByteArray::number(int(m_window.size()) - 1)});
        m_window.pop_back();
    }
    dropBefore(anchor);
    // The entry keeps its mpv id but gets its place in the new order, which fillAhead continues
    // from.
    m_window.front().logical = logicalOf(currentIndex);
    fillAhead(0);
    // The same file may sit elsewhere in the new queue, for example at 5 instead of 2; listeners
    // need the new index although no START_FILE comes.
    if (m_index != currentIndex) {
        m_index = currentIndex;
        Q_EMIT currentIndexChanged(m_index);
        publishEvent();
    }
}

// Only clears mpv's pause flag; m_playing and playingChanged follow when mpv reports the change.
// With an empty queue the flag stays cleared, and the next setSources plays at once.
QCoro::Task<> MpvAudioEngine::play()
{
    setMpvProperty(m_mpv, prop::pause, "no");
    co_return;
}

QCoro::Task<> MpvAudioEngine::pause()
{
    setMpvProperty(m_mpv, prop::pause, "yes");
    co_return;
}

// A setSources still waiting is released without an error. Loop and shuffle modes are kept and
// apply to the next queue.
QCoro::Task<> MpvAudioEngine::stop()
{
    if (m_awaitedEntryId != -1) {
        m_awaitedEntryId = -1;
        Q_EMIT loadSettled(m_loadSerial, supersededLoad);
    }
    setMpvProperty(m_mpv, prop::pause, "yes");
    command({"stop"});
    m_sources.clear();
    m_window.clear();
    m_targetEntryId = -1;
    m_order.clear();
    m_pendingSeek.reset();
    if (m_index) {
        m_index.reset();
        Q_EMIT currentIndexChanged(std::nullopt);
    }
    setState(ProcessingState::idle);
    co_return;
}

// Three cases: a loaded current item is sought directly; one still loading, asked for without an
// index, keeps the position until its file is open; otherwise the item is appended and played as a
// jump. Naming the current index after the queue has completed is also a jump, which starts that
// item again.
QCoro::Task<> MpvAudioEngine::seek(std::chrono::milliseconds position, std::optional<int> index)
{
    if (index && (*index < 0 || *index >= m_sources.size()))
        throw AudioEngineError(MPV_ERROR_INVALID_PARAMETER, QStringLiteral("seek: index %1 out of range").arg(*index));
    const bool sameItem = !index || index == m_index;
    if (sameItem && (m_state == ProcessingState::ready || m_state == ProcessingState::buffering)) {
        command({"seek", secondsText(position), "absolute"});
        m_restarted = false; // `ready` again at the seek's playback restart
        setState(ProcessingState::buffering);
    } else if (sameItem && !index) {
        m_pendingSeek = position;
    } else {
        // The target and its successors are appended and played; the entries before it go at
        // its START_FILE.
        m_pendingSeek = position;
        // The target lands at the window's current length. With five entries it becomes position
        // 5, and fillAhead adds up to four successors after it, continuing from the target because
        // it is then the last entry.
        const int mpvPosition = int(m_window.size());
        appendEntry(logicalOf(*index));
        m_targetEntryId = m_window[mpvPosition].id;
        fillAhead(mpvPosition);
        command({"playlist-play-index", QByteArray::number(mpvPosition)});
    }
    co_return;
}

// Maps 0.0 to 1.0 onto mpv's 0 to 100 scale: 0.5 is sent as "50.00", and values outside the range
// are clamped.
QCoro::Task<> MpvAudioEngine::setVolume(double volume)
{
    setMpvProperty(m_mpv, prop::volume, QByteArray::number(std::clamp(volume, 0.0, 1.0) * 100.0, 'f', 2));
    co_return;
}

QCoro::Task<> MpvAudioEngine::setLoopMode(LoopMode mode)
{
    // mpv holds a window of the play order, so its own playlist loop stays off: the window
    // wraps to the start of the order under LoopMode::all.
    setMpvProperty(m_mpv, prop::loopFile, mode == LoopMode::one ? "inf" : "no");
    setMpvProperty(m_mpv, prop::loopPlaylist, "no");
    // Stored before the window is adjusted, because fillAhead reads m_loop to decide whether to
    // wrap. fillAhead ignores an anchor of -1 itself; dropWrappedAfter would index in front of the
    // window, hence the check below.
    m_loop = mode;
    const int anchor = anchorPosition();
    if (mode == LoopMode::all)
        fillAhead(anchor);
    else if (anchor >= 0)
        dropWrappedAfter(anchor);
    co_return;
}

QCoro::Task<> MpvAudioEngine::setShuffleModeEnabled(bool enabled)
{
    // Draws on the change from off to on. Enabling it again finds the same order, and applyOrder
    // returns at once. The current item is passed as the first, so the rest of the queue follows
    // it.
    if (enabled && !m_shuffle)
        m_shuffleOrder = drawShuffleOrder(m_index);
    m_shuffle = enabled;
    if (enabled) {
        applyOrder(m_shuffleOrder);
    } else {
        // Queue order again: the playing item goes on, and after queue index 5 comes 6.
        std::vector<int> identity(m_sources.size());
        std::iota(identity.begin(), identity.end(), 0);
        applyOrder(identity);
    }
    co_return;
}

// Playback isn't interrupted: with shuffle on, applyOrder replaces just the entries behind the
// current one. With shuffle off, the play order in use stays as it is.
QCoro::Task<> MpvAudioEngine::shuffle()
{
    m_shuffleOrder = drawShuffleOrder(m_index);
    if (m_shuffle)
        applyOrder(m_shuffleOrder);
    co_return;
}

} // namespace ondrel::services
