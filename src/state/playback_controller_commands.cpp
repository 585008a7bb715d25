// PlaybackController: the user's commands (play requests, transport, modes, volume).
#include "playback_controller.h"

#include "services/audio/ondrel_audio_handler.h"
#include "state/library_controller.h"

#include <algorithm>

namespace ondrel::state {

using namespace std::chrono_literals;
using models::PlaybackScope;
using models::RepeatMode;
using models::Track;

// Loads the scope's queue only if the play queue does not hold it already, then plays the track's
// index in it. The view state and the saved context are written last, once the play step has
// succeeded, so a request that stops early leaves both as they were.
QCoro::Task<> PlaybackController::playTrack(Track track, PlaybackScope scope)
{
    const int serial = ++m_playRequestSerial;
    if (!co_await ensureTrackAvailable(track, resolveTrackPath(track))) {
        co_await forcedRescan();
        co_return;
    }
    // The availability step can wait on a fetch, long enough for the user to have chosen something
    // else.
    if (serial != m_playRequestSerial)
        co_return;

    const QList<Track> list = playableTracksForScope(scope);
    const QList<qint64> ids = idsOf(list);
    // The index counts playable tracks in the scope, not all of them: if the first of three tracks
    // has no local file, the third gets index 1. A track outside the scope gives -1, and the
    // running queue is left alone.
    const int index = int(ids.indexOf(track.id));
    if (index == -1)
        co_return;
    // Asked of the play queue, not of the view state: after the current track was deleted the
    // queue is empty while the state keeps the scope's ids.
    if (!m_handler.playQueue().holds(ids)) {
        co_await m_handler.setQueue(list, index);
        // The queue keeps its shuffle setting; applying it again draws the new queue's order.
        co_await m_handler.setShuffle(m_handler.shuffleEnabled());
    }
    if (serial != m_playRequestSerial)
        co_return;
    // Taken right before the play call, so reports from the earlier waits are not blamed on this
    // track. If it reads 2 here and 3 afterwards, the file was missing.
    const int missingBefore = m_missingFileReports;
    co_await m_handler.playTrackAt(index);
    if (serial != m_playRequestSerial || m_missingFileReports != missingBefore)
        co_return;

    // Copied after the last wait and stored before the next one. A copy taken earlier would
    // overwrite what the handler's streams had put into the state meanwhile.
    PlaybackViewState next = m_state;
    next.scope = scope;
    next.queueIds = ids;
    next.currentIndex = index;
    next.currentTrack = list[index];
    next.isPlaying = true;
    next.position = 0ms;
    forgetPosition();
    setState(std::move(next));
    {
        QCoro::Task<> write = updateContext({.scope = scope,
                                             .queueIds = ids,
                                             .currentIndex = index,
                                             .lastPlayedTrackId = std::optional<qint64>(track.id),
                                             .resume = ContextChange::noResume()});
        co_await std::move(write);
    }
}

// Builds on setScope for the queue, the context's scope and the zeroed position, then starts at
// entry 0 even in shuffle mode. An empty playlist still becomes the scope, but nothing plays.
QCoro::Task<> PlaybackController::playPlaylist(models::Playlist playlist)
{
    const int serial = ++m_playRequestSerial;
    co_await setScope(PlaybackScope::ofPlaylist(playlist.id));
    if (serial != m_playRequestSerial || m_state.queueIds.isEmpty())
        co_return;
    const int missingBefore = m_missingFileReports;
    co_await m_handler.playTrackAt(0);
    // The ids are checked again because the state can change during the play call, and first()
    // must not be called on an empty list.
    if (serial != m_playRequestSerial || m_missingFileReports != missingBefore || m_state.queueIds.isEmpty())
        co_return;
    const std::optional<Track> first = libraryTrack(m_state.queueIds.first());
    PlaybackViewState next = m_state;
    next.currentTrack = first;
    next.isPlaying = true;
    setState(std::move(next));
    if (first) {
        QCoro::Task<> write = updateContext({.currentIndex = 0,
                                             .lastPlayedTrackId = std::optional<qint64>(first->id),
                                             .resume = ContextChange::noResume()});
        co_await std::move(write);
    }
}

// Takes no new serial: playPlaylist awaits this after taking its own, and a second increment here
// would make it see itself as outdated and never play.
QCoro::Task<> PlaybackController::setScope(PlaybackScope scope)
{
    const QList<Track> list = playableTracksForScope(scope);
    const QList<qint64> ids = idsOf(list);
    co_await m_handler.setQueue(list, 0);
    co_await m_handler.setShuffle(m_handler.shuffleEnabled());

    PlaybackViewState next = m_state;
    next.scope = scope;
    next.queueIds = ids;
    next.currentIndex = 0;
    next.currentTrack = list.isEmpty() ? std::nullopt : std::optional<Track>(list.first());
    next.position = 0ms;
    // Read from the handler after the load, since the copied state may still hold the previous
    // track's duration.
    next.duration = m_handler.duration();
    next.isPlaying = false;
    forgetPosition();
    setState(std::move(next));
    {
        // lastPlayedTrackId is left out on purpose of the change: choosing a scope plays nothing,
        // so the saved value stays.
        QCoro::Task<> write =
            updateContext({.scope = scope, .queueIds = ids, .currentIndex = 0, .resume = ContextChange::noResume()});
        co_await std::move(write);
    }
}

// Pausing takes a serial too, so a playTrack still waiting for its file gives up instead of
// starting after the user pressed pause. Without a current track, the first playable track of the
// scope is started.
QCoro::Task<> PlaybackController::togglePlayPause()
{
    const int serial = ++m_playRequestSerial;
    if (!m_state.currentTrack) {
        const QList<Track> list = playableTracksForScope(m_state.scope);
        if (list.isEmpty())
            co_return;
        co_await m_handler.setQueue(list, 0);
        const int missingBefore = m_missingFileReports;
        co_await m_handler.playTrackAt(0);
        if (serial != m_playRequestSerial || m_missingFileReports != missingBefore)
            co_return;
        PlaybackViewState next = m_state;
        next.currentTrack = list.first();
        next.queueIds = idsOf(list);
        next.currentIndex = 0;
        next.isPlaying = true;
        next.position = 0ms;
        // Kept separately because next is moved into the state before the context write needs the
        // ids.
        const QList<qint64> ids = next.queueIds;
        forgetPosition();
        setState(std::move(next));
        {
            QCoro::Task<> write = updateContext({.queueIds = ids,
                                                 .currentIndex = 0,
                                                 .lastPlayedTrackId = std::optional<qint64>(list.first().id),
                                                 .resume = ContextChange::noResume()});
            co_await std::move(write);
        }
        co_return;
    }
    // Starts only when handler and view state both say paused. If either says playing, for example
    // because the state lags behind the handler, the press pauses.
    if (!m_handler.isPlaying() && !m_state.isPlaying) {
        co_await m_handler.play();
        if (serial == m_playRequestSerial) {
            PlaybackViewState next = m_state;
            next.isPlaying = true;
            setState(std::move(next));
        }
    } else {
        co_await m_handler.pause();
        if (serial == m_playRequestSerial) {
            PlaybackViewState next = m_state;
            next.isPlaying = false;
            setState(std::move(next));
        }
    }
}

// With shuffle on, the drawn entry goes through playTrack, with its serial and file check.
// Otherwise the handler skips by itself and adoptHandlerIndex copies the result.
QCoro::Task<> PlaybackController::nextTrack()
{
    if (m_handler.shuffleEnabled() && !m_state.queueIds.isEmpty()) {
        const int drawn = m_handler.drawIndex(int(m_state.queueIds.size()));
        // value() yields 0 for an index out of range where operator[] would be invalid. An id the
        // library does not find ends the command without a change.
        if (const std::optional<Track> track = libraryTrack(m_state.queueIds.value(drawn)))
            co_await playTrack(*track, m_state.scope);
        co_return;
    }
    if (m_handler.playQueue().isEmpty())
        co_return;
    const int missingBefore = m_missingFileReports;
    co_await m_handler.skipToNext();
    co_await adoptHandlerIndex(missingBefore);
}

QCoro::Task<> PlaybackController::previousTrack()
{
    // The cast drops fractions: 5999 ms counts as 5 and goes to the previous track, 6000 ms counts
    // as 6 and restarts.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_handler.position()).count();
    if (seconds > 5) {
        co_await m_handler.seek(0ms);
        co_return;
    }
    if (m_handler.playQueue().isEmpty())
        co_return;
    const int missingBefore = m_missingFileReports;
    co_await m_handler.skipToPrevious();
    co_await adoptHandlerIndex(missingBefore);
}

// Follows the handler rather than computing an index, so the skip rules stay in one place. The
// queue ids and isPlaying are left as they are, because a skip stays within the loaded queue.
QCoro::Task<> PlaybackController::adoptHandlerIndex(int missingFileReportsBefore)
{
    if (m_missingFileReports != missingFileReportsBefore)
        co_return;
    // A reference to the handler's live queue, so it is read only before the wait at the end.
    const services::PlayQueue &queue = m_handler.playQueue();
    const int index = queue.currentIndex();
    if (index < 0 || index >= queue.size())
        co_return;
    // Looked up by id so that the state gets the library's entry, not the copy in the queue.
    const std::optional<Track> track = libraryTrack(queue.tracks()[index].id);
    if (!track)
        co_return;
    PlaybackViewState next = m_state;
    next.currentTrack = track;
    next.currentIndex = index;
    next.position = 0ms;
    forgetPosition();
    setState(std::move(next));
    {
        QCoro::Task<> write = updateContext({.currentIndex = index,
                                             .lastPlayedTrackId = std::optional<qint64>(track->id),
                                             .resume = ContextChange::noResume()});
        co_await std::move(write);
    }
}

QCoro::Task<> PlaybackController::toggleRepeat()
{
    const RepeatMode mode = m_handler.repeatMode() == RepeatMode::all ? RepeatMode::one : RepeatMode::all;
    co_await m_handler.setAppRepeatMode(mode);
    bool shuffle = m_handler.shuffleEnabled();
    // Repeating one track excludes shuffle. Switching back to all does not turn shuffle on again.
    if (mode == RepeatMode::one && shuffle) {
        co_await m_handler.setShuffle(false);
        shuffle = false;
    }
    PlaybackViewState next = m_state;
    next.repeatMode = mode;
    next.shuffleEnabled = shuffle;
    setState(std::move(next));
    {
        QCoro::Task<> write = updateContext({.repeatMode = mode, .shuffleEnabled = shuffle});
        co_await std::move(write);
    }
}

QCoro::Task<> PlaybackController::toggleShuffle()
{
    // The handler's flag decides, as it owns the setting; the view state only records the outcome.
    const bool enabled = !m_handler.shuffleEnabled();
    co_await m_handler.setShuffle(enabled);
    PlaybackViewState next = m_state;
    next.shuffleEnabled = enabled;
    setState(std::move(next));
    {
        QCoro::Task<> write = updateContext({.shuffleEnabled = enabled});
        co_await std::move(write);
    }
}

QCoro::Task<> PlaybackController::seek(std::chrono::milliseconds position)
{
    co_await m_handler.seek(position);
    PlaybackViewState next = m_state;
    next.position = position;
    setState(std::move(next));
    // Must be set before rememberPosition, which writes nothing unless the position has moved.
    m_positionMoved = true;
    // While playing, the periodic write takes it; while paused nothing else would.
    if (!m_state.isPlaying) {
        QCoro::Task<> write = rememberPosition();
        co_await std::move(write);
    }
}

QCoro::Task<> PlaybackController::setVolume(double volume)
{
    // Handler, state and context all get the limited value: 1.3 becomes 1.0 and -0.2 becomes 0.0.
    const double clamped = std::clamp(volume, 0.0, 1.0);
    co_await m_handler.setVolume(clamped);
    PlaybackViewState next = m_state;
    next.volume = clamped;
    setState(std::move(next));
    {
        QCoro::Task<> write = updateContext({.volume = clamped});
        co_await std::move(write);
    }
}

} // namespace ondrel::state
