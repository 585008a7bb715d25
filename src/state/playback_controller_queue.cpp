// PlaybackController: keeping the queue in step with the library (restore, sync).
#include "playback_controller.h"

#include "config/log_categories.h"
#include "services/audio/ondrel_audio_handler.h"
#include "state/library_controller.h"

#include <algorithm>

namespace ondrel::state {

using namespace std::chrono_literals;
using models::Track;

namespace {

// Compares ids position by position, so [1, 2] and [2, 1] differ, while two lists whose tracks
// changed only in tags or path count as the same.
bool sameIds(const QList<Track> &a, const QList<Track> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id)
            return false;
    return true;
}

// No storage gives nullopt, so opening, closing and switching a storage all show up as unequal
// values.
std::optional<QString> storagePathOf(const LibraryState &library)
{
    return library.storage ? std::optional<QString>(library.storage->path) : std::nullopt;
}

} // namespace

void PlaybackController::onLibraryChanged(const LibraryState &next, const LibraryState &previous)
{
    // The scope compares with its revision: a scope written anew counts as changed.
    if (storagePathOf(previous) == storagePathOf(next) && previous.context.scope == next.context.scope) {
        // Another order of the track list is another queue of all tracks.
        if (!sameIds(previous.tracks, next.tracks) || previous.trackSort != next.trackSort)
            runDetached(syncQueueWithScope(), "Queue sync failed:");
        return;
    }
    // Delivered queued: restore from the library as it is now, not from this snapshot. Only a
    // storage opened (not a scope chosen again) resumes where its current track stood.
    const bool resume = storagePathOf(previous) != storagePathOf(next);
    runDetached(restoreFromContext(m_library.state(), resume), "Restoring the queue failed:");
}

QCoro::Task<> PlaybackController::syncQueueWithScope()
{
    // Each rebuild takes a new serial, and restoreFromContext draws from the same counter. After a
    // co_await, a differing member means a newer rebuild has begun, and this one ends without
    // writing its outdated result to the state or the context.
    const int serial = ++m_queueRebuildSerial;
    const QList<Track> list = playableTracksForScope(m_state.scope);
    const QList<qint64> ids = idsOf(list);
    const std::optional<qint64> current =
        m_state.currentTrack ? std::optional<qint64>(m_state.currentTrack->id) : std::nullopt;

    // The current track has left the scope: playback stops, and the new ids are kept with no
    // current track, ready for the next start.
    if (current && !ids.contains(*current)) {
        const QList<Track> none;
        co_await m_handler.setQueue(none); // stops the engine
        if (serial != m_queueRebuildSerial)
            co_return;
        PlaybackViewState next = m_state;
        next.currentTrack.reset();
        next.queueIds = ids;
        next.currentIndex = 0;
        next.position = 0ms;
        next.isPlaying = false;
        forgetPosition();
        setState(std::move(next));
        {
            // The stored context drops its last played track and resume point together with the
            // state.
            QCoro::Task<> write = updateContext({.queueIds = ids,
                                                 .currentIndex = 0,
                                                 .lastPlayedTrackId = ContextChange::cleared(),
                                                 .resume = ContextChange::noResume()});
            co_await std::move(write);
        }
        co_return;
    }
    if (ids == m_state.queueIds) {
        // Same queue; the current track's record may still have changed (tags, path).
        if (current) {
            PlaybackViewState next = m_state;
            // indexOf cannot give -1 here, because a current track that is not in `ids` has
            // already returned above.
            next.currentTrack = list[ids.indexOf(*current)];
            setState(std::move(next));
        }
        co_return;
    }
    // With ids [7, 9, 4] and current track 9 the index is 1. Without a current track the queue
    // starts at 0.
    const int index = current ? int(std::max<qsizetype>(0, ids.indexOf(*current))) : 0;
    // The current track is still queued: it plays on where it is, only the queue around it changes.
    if (current)
        co_await m_handler.resyncQueue(list, index);
    else
        co_await m_handler.setQueue(list, index);
    // Hands the handler its own shuffle flag again, now that the queue is a new one; the setting
    // itself does not change.
    co_await m_handler.setShuffle(m_handler.shuffleEnabled());
    if (serial != m_queueRebuildSerial)
        co_return;
    PlaybackViewState next = m_state;
    next.queueIds = ids;
    next.currentIndex = index;
    // An empty list also has index 0, which must not be used to read from it.
    next.currentTrack = list.isEmpty() ? std::nullopt : std::optional<Track>(list[index]);
    setState(std::move(next));
    {
        QCoro::Task<> write = updateContext({.queueIds = ids, .currentIndex = index});
        co_await std::move(write);
    }
}

// Takes the library by value, so the coroutine keeps one consistent copy across its suspensions
// while the controller's own state moves on.
QCoro::Task<> PlaybackController::restoreFromContext(LibraryState library, bool resume)
{
    // Drawn before the early return, so that closing the storage also makes a rebuild still under
    // way give up.
    const int serial = ++m_queueRebuildSerial;
    if (!library.storage) {
        setState(PlaybackViewState::initial());
        co_return;
    }
    const models::LibraryContext context = library.context;
    const QList<Track> list = playableTracksForScope(context.scope);
    // A stored queue wins over the scope's own order; an empty one means all playable tracks of
    // the scope.
    const QList<qint64> ids = context.queueIds.isEmpty() ? idsOf(list) : context.queueIds;
    const QList<Track> queue = tracksFromQueueIds(list, ids);
    const int index = resolveIndex(context, queue.size());
    // A missing volume becomes 1.0, a stored 1.4 becomes 1.0 and a stored -0.2 becomes 0.0.
    const double volume = std::clamp(context.volume.value_or(1.0), 0.0, 1.0);

    co_await m_handler.setQueue(queue, index);
    co_await m_handler.setShuffle(context.shuffleEnabled);
    co_await m_handler.setAppRepeatMode(context.repeatMode);
    co_await m_handler.setVolume(volume);
    std::optional<std::chrono::milliseconds> start;
    // The serial is checked before the seek too, as a newer rebuild may already have put another
    // queue into the player.
    if (resume && !queue.isEmpty() && serial == m_queueRebuildSerial) {
        if (const std::optional<models::ResumePoint> point = resumeFor(context, queue[index])) {
            const std::chrono::milliseconds at(point->positionMs);
            try {
                QCoro::Task<> seeking = m_handler.seek(at); // still paused
                co_await std::move(seeking);
                start = at;
            } catch (const std::exception &error) {
                // A failed seek does not end the restore: `start` stays empty and the track is
                // shown at position 0.
                qCWarning(lcPlayback) << "Could not resume the track where it stood:" << error.what();
            }
        }
    }
    if (serial != m_queueRebuildSerial)
        co_return;

    // Copied after the last co_await, so fields not set below keep changes made while the player
    // was being set up.
    PlaybackViewState next = m_state;
    next.currentTrack = queue.isEmpty() ? std::nullopt : std::optional<Track>(queue[index]);
    next.shuffleEnabled = context.shuffleEnabled;
    next.repeatMode = context.repeatMode;
    next.scope = context.scope;
    // Taken from the queue and not from `ids`, so the state names exactly the tracks the player
    // was given and `index` fits them.
    next.queueIds = idsOf(queue);
    next.currentIndex = index;
    next.position = start.value_or(0ms);
    next.duration = m_handler.duration();
    next.isPlaying = false;
    next.volume = volume;
    forgetPosition();
    // Copied out first, because `next` is moved away before the context is written.
    const QList<qint64> queueIds = next.queueIds;
    setState(std::move(next));
    {
        QCoro::Task<> write = updateContext({.scope = context.scope, .queueIds = queueIds, .currentIndex = index});
        co_await std::move(write);
    }
}

} // namespace ondrel::state
