/*
 * Takes lists of tracks, turns each track into a media item and an engine source, and drives the
 * audio engine with them while mirroring its state to the media session. A load swaps tracks,
 * items and sources together, so one index fits all three lists, and then hands the sources to the
 * engine. Engine signals come back through the connections made in the constructor and update the
 * published state, the current item and its duration. Work that crosses a wait relies on a serial
 * number to notice a newer queue, and on a flag that mutes index events during a load.
 */
#include "ondrel_audio_handler.h"

#include "platform/native_file_name.h"
#include "config/log_categories.h"
#include "platform/clock.h"
#include "platform/start_detached.h"

#include <QFileInfo>
#include <QHash>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroSignal>

#include <algorithm>
#include <map>

namespace ondrel::services {

using namespace std::chrono_literals;

namespace {

constexpr int maxRetries = 2; // at most three attempts
// Multiplied by the number of the failed attempt, so two retries add 900 ms of waiting in all (300
// + 600).
constexpr auto retryStep = 300ms;

// The switch has no default, which lets the compiler warn when an enumerator is added. The return
// after it covers a value outside the enumeration and reads it as idle.
platform::AudioProcessingState toProcessingState(ProcessingState state)
{
    switch (state) {
    case ProcessingState::idle:
        return platform::AudioProcessingState::idle;
    case ProcessingState::loading:
        return platform::AudioProcessingState::loading;
    case ProcessingState::buffering:
        return platform::AudioProcessingState::buffering;
    case ProcessingState::ready:
        return platform::AudioProcessingState::ready;
    case ProcessingState::completed:
        return platform::AudioProcessingState::completed;
    }
    return platform::AudioProcessingState::idle;
}

QString errorText(const std::exception &error) { return QString::fromUtf8(error.what()); }

// Tracks turned into media items per event-loop slice (a few milliseconds each).
constexpr qsizetype queueSlice = 2000;

// Freeing a long queue takes tens of milliseconds: the last references go on a worker.
template <typename... Lists>
void releaseElsewhere(Lists... lists)
{
    // The sizes are added up over the lists: two lists of 1000 elements reach 2000 and go to a
    // worker, while one of 1999 is dropped here in the calling thread, where a task would cost
    // more than it saves.
    if ((qsizetype(0) + ... + lists.size()) < queueSlice)
        return;
    (void)QtConcurrent::run([... lists = std::move(lists)]() mutable { ((lists = {}), ...); });
}

// A missing, zero or negative duration counts as unknown, so the session is not told that a track
// lasts 0 ms.
std::optional<std::chrono::milliseconds> itemDuration(const models::Track &track)
{
    if (track.durationMs && *track.durationMs >= 1)
        return std::chrono::milliseconds(*track.durationMs);
    return std::nullopt;
}

// A zero timeout fires on the next pass of the event loop, after which the coroutine resumes. The
// timer lives in the coroutine frame and so outlasts the suspension.
QCoro::Task<> yieldToEventLoop()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await qCoro(&timer, &QTimer::timeout);
}

} // namespace

OndrelAudioHandler::OndrelAudioHandler(std::unique_ptr<AudioEngine> engine, platform::Clock &clock, RandomIndex random,
                                       QObject *parent)
    : platform::BaseAudioHandler(parent), m_engine(std::move(engine)), m_clock(clock),
      m_queue(PlayRandom(std::move(random)))
{
    AudioEngine *e = m_engine.get();
    // The engine gets its shuffle orders from the play queue, so the order it plays in and the one
    // nextIndex() and previousIndex() work with have a single origin.
    e->setShuffleOrderSource([this](int n, std::optional<int> first) { return m_queue.drawShuffleOrder(n, first); });
    connect(e, &AudioEngine::playbackEventChanged, this, &OndrelAudioHandler::broadcastState);
    // This signal brings no playback event of its own, so the engine's latest one is broadcast
    // again with the new playing flag.
    connect(e, &AudioEngine::playingChanged, this, [this] { broadcastState(m_engine->playbackEvent()); });
    connect(e, &AudioEngine::currentIndexChanged, this, &OndrelAudioHandler::onEngineIndexChanged);
    // Qt calls slots in the order they were connected: the media item takes the new duration
    // first, and listeners of this class's own durationChanged then find it already updated.
    connect(e, &AudioEngine::durationChanged, this, &OndrelAudioHandler::onEngineDurationChanged);
    connect(e, &AudioEngine::durationChanged, this, &OndrelAudioHandler::durationChanged);
    connect(e, &AudioEngine::itemFailed, this, &OndrelAudioHandler::onEngineItemFailed);
    connect(e, &AudioEngine::positionChanged, this, &OndrelAudioHandler::positionChanged);
}

OndrelAudioHandler::~OndrelAudioHandler() = default;

// ---- Resolution and media items ----

QString OndrelAudioHandler::pathFor(const models::Track &track) const
{
    return m_trackPathResolver ? m_trackPathResolver(track) : track.path;
}

std::optional<QString> OndrelAudioHandler::artworkFor(const models::Track &track) const
{
    return m_artworkPathResolver ? m_artworkPathResolver(track) : track.artworkPath;
}

// Gives the URI under which the session can fetch a cover. No path or an empty one gives none, a
// path with one of the four schemes is parsed as it stands, and anything else is taken as a local
// file.
std::optional<QUrl> OndrelAudioHandler::artworkUriFromPath(const std::optional<QString> &path)
{
    if (!path || path->isEmpty())
        return std::nullopt;
    for (const char *scheme : {"content://", "file://", "http://", "https://"}) {
        if (path->startsWith(QLatin1String(scheme))) {
            // Strict parsing refuses a malformed URL instead of repairing it; the item then simply
            // has no artwork URI.
            const QUrl url(*path, QUrl::StrictMode);
            return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
        }
    }
    // A local path. Windows paths (drive letter, back-slashes) become file:///C:/... URIs.
    QString local = *path;
    if (local.contains(QLatin1Char('\\')))
        local.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Two kinds of path must take the slower way below. A leading "//" names a network host, which
    // setPath would not split off. A '%' would be read as an escape: the file "/m/a%20b.jpg" would
    // turn into "/m/a b.jpg".
    if (local.startsWith(QLatin1Char('/')) && !local.startsWith(QLatin1String("//"))
        && !local.contains(QLatin1Char('%'))) {
        // What QUrl::fromLocalFile makes of an absolute POSIX path, without setting (and checking)
        // the scheme anew for every item of a long queue. Without a '%' the decoded path reads
        // alike in tolerant mode, which skips escaping the (absent) percent signs.
        static const QUrl fileScheme = [] {
            QUrl url;
            url.setScheme(QStringLiteral("file"));
            return url;
        }();
        QUrl url = fileScheme;
        url.setPath(local, QUrl::TolerantMode);
        return url;
    }
    return QUrl::fromLocalFile(local);
}

platform::MediaItem OndrelAudioHandler::toMediaItem(const models::Track &track) const
{
    return toMediaItem(track, artworkFor(track));
}

platform::MediaItem OndrelAudioHandler::toMediaItem(const models::Track &track, const std::optional<QString> &artwork)
{
    return toMediaItem(track, artwork, artworkUriFromPath(artwork));
}

// The overload that does the work; the other two resolve the artwork path or its URI and end here.
// Queue building calls it directly, so that items with the same cover share one path and one URI.
platform::MediaItem OndrelAudioHandler::toMediaItem(const models::Track &track, const std::optional<QString> &artwork,
                                                    const std::optional<QUrl> &artUri)
{
    platform::MediaItem item;
    item.id = QString::number(track.id);
    item.title = track.title;
    item.artist = track.artist.value_or(QString());
    item.duration = itemDuration(track);
    item.artUri = artUri;
    item.playable = true;
    // Built as a std::map in key order (each insertion at the end, no lookups), then adopted.
    std::map<QString, QVariant> extras;
    // Without artwork the key is left out altogether, so readers must test for its presence.
    if (artwork)
        extras.emplace_hint(extras.end(), QStringLiteral("artworkPath"), *artwork);
    // The keys have to stay in ascending order (artworkPath, path, trackId) for the hint at the
    // end to be right. One inserted out of order would still land correctly, but at the price of a
    // search.
    extras.emplace_hint(extras.end(), QStringLiteral("path"), track.path);
    extras.emplace_hint(extras.end(), QStringLiteral("trackId"), QVariant::fromValue<qint64>(track.id));
    item.extras = QVariantMap(std::move(extras));
    return item;
}

// Decides whether runWithRetries tries again. Only a PlatformError can qualify, and the marker may
// stand anywhere in its code, message or what() text, so a code of "-11800" matches as well.
bool OndrelAudioHandler::isTransientAvError(const std::exception &error)
{
    const auto *platform = dynamic_cast<const PlatformError *>(&error);
    if (!platform)
        return false;
    const QString marker = QStringLiteral("11800");
    return platform->code().contains(marker) || platform->message().value_or(QString()).contains(marker)
           || QString::fromUtf8(platform->what()).contains(marker);
}

// ---- Queue ----

namespace {

// The artwork of the items of one queue. The tracks of an album share a cover: its resolved
// path and URI are made once and shared (implicitly) by all their items, instead of a copy each.
class QueueArtwork
{
public:
    // Keeps a reference to the resolver, not a copy: the resolver must outlive this object.
    explicit QueueArtwork(const OndrelAudioHandler::ArtworkPathResolver &resolve) : m_resolve(resolve) {}
    struct Art
    {
        std::optional<QString> path;
        std::optional<QUrl> uri;
    };
    // Resolves on the first request for a stored path and answers from the hash afterwards. The
    // reference holds only until the next call, since an insertion may move the entries; callers
    // copy what they need before asking again.
    const Art &of(const models::Track &track)
    {
        // The plus sign keeps two cases apart: a track without a stored path gets the bare key,
        // one whose stored path is empty gets "+". A resolver may answer differently for them.
        const QString key = track.artworkPath ? u'+' + *track.artworkPath : QString();
        auto it = m_known.constFind(key);
        if (it == m_known.constEnd()) {
            Art art;
            art.path = m_resolve ? m_resolve(track) : track.artworkPath;
            art.uri = OndrelAudioHandler::artworkUriFromPath(art.path);
            it = m_known.insert(key, std::move(art));
        }
        return *it;
    }

private:
    const OndrelAudioHandler::ArtworkPathResolver &m_resolve;
    QHash<QString, Art> m_known;
};

} // namespace

QCoro::Task<> OndrelAudioHandler::setQueue(QList<models::Track> tracks, int initialIndex)
{
    QCoro::Task<> load = loadQueue(std::move(tracks), initialIndex, false);
    co_await std::move(load);
}

QCoro::Task<> OndrelAudioHandler::resyncQueue(QList<models::Track> tracks, int currentIndex)
{
    QCoro::Task<> load = loadQueue(std::move(tracks), currentIndex, true);
    co_await std::move(load);
}

// Runs in three stages: build the items and sources, swap them in and publish them, then load the
// engine. Waits during the build can let another load in, which is why the serial is compared
// before anything is swapped.
QCoro::Task<> OndrelAudioHandler::loadQueue(QList<models::Track> tracks, int initialIndex, bool keepCurrent)
{
    if (tracks.isEmpty()) {
        // Counts as a newer load, so a long queue still being built finds its serial outdated and
        // does not refill the emptied queue.
        ++m_queueSerial;
        releaseElsewhere(m_queue.replace({}, 0), std::exchange(m_mediaItems, {}));
        m_queueKey.clear();
        publishQueue({});
        publishMediaItem(std::nullopt);
        // A QCoro task starts running at the call, not at the co_await. The stop is therefore
        // under way before the sources are released on the next line, and only its end is awaited
        // afterwards.
        QCoro::Task<> stop = m_engine->stop();
        releaseElsewhere(std::exchange(m_sources, {})); // the engine has let go of them
        co_await std::move(stop);
        co_return;
    }
    // A long queue is built away from the UI thread: on workers from a snapshot of the
    // resolvers, or (custom resolvers without a snapshot) in slices with the event loop running
    // between them. A newer setQueue started meanwhile wins and this one ends.
    const int serial = ++m_queueSerial;
    BuiltQueue built;
    // Stays empty for short queues and for those built in slices. The next long queue then finds
    // no matching key and builds everything anew.
    QString key; // of the resolvers used
    if (tracks.size() < queueSlice) {
        built = buildQueue(tracks, QueueResolvers{m_trackPathResolver, m_artworkPathResolver});
    } else if (m_resolverSnapshot || (!m_trackPathResolver && !m_artworkPathResolver)) {
        const QueueResolvers resolvers = m_resolverSnapshot ? m_resolverSnapshot() : QueueResolvers{};
        // Reuse needs a non-empty key equal to that of the current queue; otherwise a path
        // resolved under other rules could be carried over. The lists are implicitly shared
        // copies, so the worker keeps reading its own state even if this object's lists change
        // meanwhile.
        const PreviousQueue previous = !resolvers.key.isEmpty() && resolvers.key == m_queueKey
                                           ? PreviousQueue{m_queue.tracks(), m_mediaItems, m_sources}
                                           : PreviousQueue{};
        QFuture<BuiltQueue> job = QtConcurrent::run(&OndrelAudioHandler::buildQueue, tracks, resolvers, previous);
        built = co_await job;
        job = {}; // the result's other reference: what is released below is freed on a worker
        // Another load may have begun during the wait. Its queue stands, and this result is
        // dropped before it touches any member.
        if (serial != m_queueSerial) {
            releaseElsewhere(std::move(built.items), std::move(built.sources));
            co_return;
        }
        key = resolvers.key;
    } else {
        QCoro::Task<std::optional<BuiltQueue>> slices = buildQueueInSlices(tracks, serial);
        std::optional<BuiltQueue> result = co_await std::move(slices);
        // No result means a newer load overtook this one, and buildQueueInSlices has already
        // released what it had built.
        if (!result)
            co_return;
        built = std::move(*result);
    }
    // No co_await comes between here and the swap of the sources below. That keeps tracks, items
    // and sources in step: a coroutine that runs at a later wait sees either the old three lists
    // or the new ones.
    QList<models::Track> oldTracks = m_queue.replace(std::move(tracks), initialIndex);
    QList<platform::MediaItem> oldItems = std::exchange(m_mediaItems, std::move(built.items));
    publishQueue(m_mediaItems);
    publishMediaItem(m_mediaItems.at(m_queue.currentIndex())); // at(): the published queue shares the list
    releaseElsewhere(std::move(oldTracks), std::move(oldItems));
    // Held until the engine has taken the new list. Dropped now, the old sources would have their
    // last reference inside the engine and be freed there, on the UI thread.
    QList<AudioSource> oldSources = std::exchange(m_sources, std::move(built.sources));
    m_queueKey = key;

    // Raised before the engine is touched: index events it emits while loading would otherwise
    // move the current index away from the one just set.
    m_isSettingQueue = true;
    try {
        // A failure here goes on to the caller, so the flag has to be lowered first; left up, it
        // would make onEngineIndexChanged ignore every later track change.
        co_await m_engine->setVolume(m_queue.volume());
    } catch (...) {
        m_isSettingQueue = false;
        throw;
    }

    // The lambda refers to the local oldSources. That holds because this coroutine awaits the
    // whole run, retries included, before its frame goes away.
    QCoro::Task<bool> loading = runWithRetries(
        QStringLiteral("Failed to set audio source: "), [this, &oldSources, keepCurrent]() -> QCoro::Task<> {
            QCoro::Task<> load = keepCurrent ? m_engine->replaceSourcesAround(m_sources, m_queue.currentIndex())
                                             : m_engine->setSources(m_sources, m_queue.currentIndex());
            // Does its work on the first attempt only. On a retry the exchange yields an empty
            // list, which releaseElsewhere ignores.
            releaseElsewhere(std::exchange(oldSources, {})); // the engine has let go of them
            co_await std::move(load);
            // Read after the load has finished, so a setShuffle made during that wait is honoured.
            const bool shuffle = m_queue.shuffleEnabled();
            co_await m_engine->setShuffleModeEnabled(shuffle);
            if (shuffle)
                co_await m_engine->shuffle();
        });
    co_await std::move(loading);
    m_isSettingQueue = false;
}

// Static and limited to its arguments, because it may run on a worker while the UI thread goes on
// using the handler. The result has one item and one source per track, in track order.
OndrelAudioHandler::BuiltQueue OndrelAudioHandler::buildQueue(const QList<models::Track> &tracks,
                                                              const QueueResolvers &resolvers,
                                                              const PreviousQueue &previous)
{
    const qsizetype n = tracks.size();
    BuiltQueue built;
    built.items.resize(n);
    built.sources.resize(n);
    // Both lists get their full size first and are then written through plain pointers. Two
    // threads can fill separate ranges this way, without either of them growing or detaching a
    // list.
    platform::MediaItem *items = built.items.data();
    AudioSource *sources = built.sources.data();
    // With duplicate ids the last position wins: for previous ids 7, 9, 7 the entry for 7 is 2.
    // The id only finds a candidate; the whole track must also be equal before its item is reused.
    QHash<qint64, qsizetype> previousById;
    previousById.reserve(previous.tracks.size());
    for (qsizetype i = 0; i < previous.tracks.size(); ++i)
        previousById.insert(previous.tracks.at(i).id, i);
    const auto fill = [&](qsizetype from, qsizetype to) {
        // One cache per range, since QHash must not be written by two threads at once. A cover
        // that occurs in both halves is resolved twice.
        QueueArtwork artwork(resolvers.artworkPath);
        for (qsizetype i = from; i < to; ++i) {
            const models::Track &track = tracks.at(i);
            if (const auto it = previousById.constFind(track.id);
                it != previousById.constEnd() && previous.tracks.at(*it) == track) {
                // The same track resolved alike: only the duration may have been changed since
                // (by the engine), and a new item carries the track's own.
                platform::MediaItem item = previous.items.at(*it);
                item.duration = itemDuration(track);
                items[i] = std::move(item);
                sources[i] = previous.sources.at(*it);
                continue;
            }
            const QueueArtwork::Art &art = artwork.of(track);
            items[i] = toMediaItem(track, art.path, art.uri);
            // A direct source resolver comes first, then the path resolver, then the track's
            // stored path.
            sources[i] = resolvers.trackSource
                             ? resolvers.trackSource(track)
                             : AudioSource{resolvers.trackPath ? resolvers.trackPath(track) : track.path, track.id};
        }
    };
    if (n < queueSlice) {
        fill(0, n);
        return built;
    }
    // On a worker: the second half goes to another one (a waiting pool thread runs it itself
    // when none is free).
    const qsizetype half = n / 2;
    // For 5001 tracks, half is 2500: this thread fills 0 to 2499 and the other task 2500 to 5000.
    QFuture<void> second = QtConcurrent::run([&fill, half, n] { fill(half, n); });
    fill(0, half);
    // The task uses fill and, through it, the lists of this frame by reference, so it has to be
    // finished before the function returns.
    second.waitForFinished();
    return built;
}

// The tracks come by value because the coroutine outlives its call: the copy in its frame stays
// valid across the waits. Returns nullopt when a newer load took over.
QCoro::Task<std::optional<OndrelAudioHandler::BuiltQueue>>
OndrelAudioHandler::buildQueueInSlices(QList<models::Track> tracks, int serial)
{
    BuiltQueue built;
    built.items.reserve(tracks.size());
    built.sources.reserve(tracks.size());
    QueueArtwork artwork(m_artworkPathResolver);
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        // 5000 tracks pause before items 2000 and 4000, and a queue of exactly 2000 not at all.
        // The serial needs checking only after such a pause, as nothing else runs on the UI thread
        // in between.
        if (i > 0 && i % queueSlice == 0) {
            co_await yieldToEventLoop();
            if (serial != m_queueSerial) {
                releaseElsewhere(std::move(built.items), std::move(built.sources));
                co_return std::nullopt;
            }
        }
        const models::Track &track = tracks.at(i);
        const QueueArtwork::Art &art = artwork.of(track);
        built.items.append(toMediaItem(track, art.path, art.uri));
        built.sources.append(AudioSource{pathFor(track), track.id});
    }
    co_return built;
}

// Resolves the path anew at each call, so a file removed after the queue was built is noticed. The
// index must be valid; playTrackAt clamps it first.
bool OndrelAudioHandler::ensureFileAvailable(int index)
{
    const QString path = pathFor(m_queue.tracks().at(index));
    if (platform::NativeFileName::isFile(path))
        return true;
    if (m_onMissingFile)
        m_onMissingFile(path);
    return false;
}

void OndrelAudioHandler::ensureSessionActive()
{
    // Desktop audio servers have no audio focus to request; nothing to activate here.
}

QCoro::Task<> OndrelAudioHandler::playTrackAt(int index)
{
    if (m_queue.isEmpty())
        co_return;
    index = m_queue.clamped(index);
    // Tested before the index is changed: with a missing file the queue keeps its current index.
    if (!ensureFileAvailable(index)) {
        // The listeners now show no track and no playback: the engine must not keep
        // playing the previous one.
        try {
            co_await m_engine->pause();
        } catch (const std::exception &) {
        }
        co_return;
    }
    m_queue.setCurrentIndex(index);
    ensureSessionActive();

    // A retry repeats all three steps, starting with the seek. The media item is published only
    // once the seek has succeeded, so the session does not show a track the engine failed to
    // reach.
    QCoro::Task<bool> playing = runWithRetries(QStringLiteral("Playback failed: "), [this, index]() -> QCoro::Task<> {
        co_await m_engine->seek(0ms, index);
        publishMediaItem(m_mediaItems.at(index));
        co_await m_engine->play();
    });
    co_await std::move(playing);
}

// The attempt is taken by value, so the function object and its captures live in this coroutine's
// frame for as long as the tasks it returns are running.
QCoro::Task<bool> OndrelAudioHandler::runWithRetries(QString failurePrefix, std::function<QCoro::Task<>()> attempt)
{
    for (int tries = 0;; ++tries) {
        // Carries the decision out of the handler, because C++ does not allow co_await inside a
        // catch block and the retry has to wait.
        bool retry = false;
        try {
            QCoro::Task<> running = attempt();
            co_await std::move(running);
            co_return true;
        } catch (const std::exception &error) {
            qCWarning(lcPlayback).noquote() << failurePrefix + errorText(error);
            // With tries counted from 0, the first and second failures may be retried; the third
            // ends the loop even if it is transient.
            retry = isTransientAvError(error) && tries < maxRetries;
        }
        if (!retry)
            break;
        co_await m_clock.sleep(retryStep * (tries + 1));
    }
    // Stopping is a last effort: if it fails as well, that is logged, and the caller still gets
    // false instead of an exception.
    try {
        co_await m_engine->stop();
    } catch (const std::exception &error) {
        qCWarning(lcPlayback).noquote() << QStringLiteral("Failed to stop the engine: ") + errorText(error);
    }
    co_return false;
}

// ---- Transport ----

QCoro::Task<> OndrelAudioHandler::play()
{
    ensureSessionActive();
    co_await m_engine->play();
}

QCoro::Task<> OndrelAudioHandler::pause() { co_await m_engine->pause(); }

QCoro::Task<> OndrelAudioHandler::seek(std::chrono::milliseconds position)
{
    // The signal follows the wait, so a seek that throws is not announced.
    co_await m_engine->seek(position);
    Q_EMIT seeked(position);
}

QCoro::Task<> OndrelAudioHandler::setVolume(double volume)
{
    // The queue stores the volume first and returns the value it kept. Engine and listeners get
    // that value, not the raw argument, and the next queue load applies it again even if the
    // engine call fails here.
    const double kept = m_queue.setVolume(volume);
    co_await m_engine->setVolume(kept);
    Q_EMIT volumeChanged(kept);
}

QCoro::Task<> OndrelAudioHandler::setShuffle(bool enabled)
{
    // The choice is stored and published before the engine is asked. An engine failure is ignored:
    // the setting stands, and loadQueue applies it with the next queue.
    m_queue.setShuffleEnabled(enabled);
    publishModes();
    try {
        co_await m_engine->setShuffleModeEnabled(enabled);
        if (enabled)
            co_await m_engine->shuffle();
    } catch (const std::exception &) {
    }
}

QCoro::Task<> OndrelAudioHandler::setAppRepeatMode(models::RepeatMode mode)
{
    m_queue.setRepeatMode(mode);
    publishModes();
    co_await applyLoopMode(mode);
}

QCoro::Task<> OndrelAudioHandler::applyLoopMode(models::RepeatMode mode)
{
    try {
        // Only two loop modes are ever requested: every repeat mode other than one loops the whole
        // queue, which matches what publishModes reports.
        co_await m_engine->setLoopMode(mode == models::RepeatMode::one ? LoopMode::one : LoopMode::all);
    } catch (const std::exception &) {
    }
}

QCoro::Task<> OndrelAudioHandler::skipToNext() { co_await goToNext(); }

QCoro::Task<> OndrelAudioHandler::skipToPrevious() { co_await goToPrevious(); }

QCoro::Task<> OndrelAudioHandler::goToNext()
{
    // No next index means there is nowhere to go, and the engine is left as it is.
    if (const std::optional<int> next = m_queue.nextIndex())
        co_await playTrackAt(*next);
}

QCoro::Task<> OndrelAudioHandler::goToPrevious()
{
    if (const std::optional<int> previous = m_queue.previousIndex())
        co_await playTrackAt(*previous);
}

bool OndrelAudioHandler::isPlaying() const { return m_engine->playing(); }

std::chrono::milliseconds OndrelAudioHandler::position() const { return m_engine->position(); }

std::optional<std::chrono::milliseconds> OndrelAudioHandler::duration() const
{
    return m_engine->playbackEvent().duration;
}

// ---- Engine listeners ----

void OndrelAudioHandler::publishModes()
{
    // Starts from the published state, so the fields that broadcastState fills in, such as
    // position and controls, are kept.
    platform::PlaybackState state = playbackState();
    state.repeatMode = m_queue.repeatMode() == models::RepeatMode::one ? platform::MediaRepeatMode::one
                                                                       : platform::MediaRepeatMode::all;
    state.shuffleEnabled = m_queue.shuffleEnabled();
    if (state != playbackState())
        publishPlaybackState(std::move(state));
}

void OndrelAudioHandler::broadcastState(const PlaybackEvent &event)
{
    // Asked of the engine rather than taken from the event, because the event may be an older one
    // passed again when only the playing flag changed.
    const bool playing = m_engine->playing();
    platform::PlaybackState state = playbackState();
    state.controls = {platform::MediaControl::skipToPrevious, platform::MediaControl::rewind,
                      playing ? platform::MediaControl::pause : platform::MediaControl::play,
                      platform::MediaControl::fastForward, platform::MediaControl::skipToNext};
    // Positions in the controls list above: 0 is skip to previous, 2 is play or pause, 4 is skip
    // to next.
    state.compactControlIndices = {0, 2, 4};
    state.systemActions = {platform::MediaAction::seek, platform::MediaAction::seekForward,
                           platform::MediaAction::seekBackward};
    state.processingState = toProcessingState(event.processingState);
    state.playing = playing;
    state.updatePosition = m_engine->position();
    state.bufferedPosition = event.bufferedPosition;
    state.speed = m_engine->speed();
    state.queueIndex = event.currentIndex;
    publishPlaybackState(std::move(state));
}

void OndrelAudioHandler::onEngineIndexChanged(std::optional<int> index)
{
    // Besides events during a load, this drops a missing index and one outside the item list,
    // which the at() calls below could not take.
    if (m_isSettingQueue || !index || *index < 0 || *index >= m_mediaItems.size())
        return;
    // The engine moved on by itself (end of a track). A file deleted since the queue was
    // built must not play: pause and report it, as playTrackAt does.
    const QString path = pathFor(m_queue.tracks().at(*index));
    if (!platform::NativeFileName::isFile(path)) {
        m_engine->pause();
        if (m_onMissingFile)
            m_onMissingFile(path);
        return;
    }
    // Reached only when the file exists; for a missing one both the queue's index and the
    // published item stay on the previous track.
    m_queue.setCurrentIndex(*index);
    publishMediaItem(m_mediaItems.at(*index));
}

void OndrelAudioHandler::onEngineItemFailed(int index, const QString &message)
{
    qCWarning(lcPlayback).noquote() << QStringLiteral("Cannot play ") + message;
    // An index outside the queue names no track, so the failure is only logged, with neither a
    // pause nor a signal.
    if (index < 0 || index >= m_queue.tracks().size())
        return;
    // The engine goes on to the next item by itself: it must not play a track other than the
    // one asked for without the user being told, so it pauses and the track is named.
    platform::startDetached(m_engine->pause(), lcPlayback, "Pausing after an unplayable item failed:");
    Q_EMIT itemUnplayable(m_queue.tracks().at(index));
}

void OndrelAudioHandler::onEngineDurationChanged(std::optional<std::chrono::milliseconds> duration)
{
    const int current = m_queue.currentIndex();
    if (!duration || m_mediaItems.isEmpty() || current < 0 || current >= m_mediaItems.size())
        return;
    // An unchanged duration ends here, which spares a copy of the whole list and two publications.
    if (m_mediaItems.at(current).duration == duration)
        return;
    platform::MediaItem item = m_mediaItems.at(current);
    item.duration = duration;
    m_mediaItems[current] = item; // a copy of the list while the published queue shares it
    publishMediaItem(item);
    // Holds on to the published list while it is replaced. Otherwise publishQueue could drop its
    // last reference and free a long list on the UI thread.
    QList<platform::MediaItem> previous = queue();
    publishQueue(m_mediaItems);
    releaseElsewhere(std::move(previous));
}

} // namespace ondrel::services
