/*
 * Makes playlist scopes and fits a saved context to the tracks and playlists that exist now,
 * working on a copy so that the caller's context stays as it was.
 */
#include "playback_context.h"

#include <QSet>

#include <algorithm>
#include <atomic>

namespace ondrel::models {

PlaybackScope PlaybackScope::ofPlaylist(qint64 playlistId)
{
    // Atomic, so that scopes made on several threads still get different revisions. The first one
    // gets 1, because 0 belongs to the scope of all tracks.
    static std::atomic<quint64> lastRevision{0};
    PlaybackScope scope;
    scope.type = ScopeType::playlist;
    scope.playlistId = playlistId;
    scope.revision = ++lastRevision;
    return scope;
}

LibraryContext sanitizeContext(const LibraryContext &context, const QList<Track> &tracks,
                               const QList<Playlist> &playlists)
{
    QSet<qint64> known;
    known.reserve(tracks.size());
    for (const Track &track : tracks)
        known.insert(track.id);

    LibraryContext result = context;
    result.queueIds.clear();
    for (qint64 id : context.queueIds) {
        if (known.contains(id))
            result.queueIds.push_back(id);
    }
    // Clamped against the filtered queue, so index 2 becomes 1 when only two ids remain. The empty
    // queue is handled apart, since clamp must not get an upper bound of -1.
    result.currentIndex =
        result.queueIds.isEmpty() ? 0 : std::clamp<qint64>(context.currentIndex, 0, result.queueIds.size() - 1);

    if (context.scope.type == ScopeType::playlist) {
        const bool exists = std::any_of(playlists.begin(), playlists.end(), [&](const Playlist &playlist) {
            return context.scope.playlistId && playlist.id == *context.scope.playlistId;
        });
        if (!exists)
            result.scope = PlaybackScope::allTracks();
    }
    if (context.lastPlayedTrackId && !known.contains(*context.lastPlayedTrackId))
        result.lastPlayedTrackId.reset();
    if (context.resume && !known.contains(context.resume->trackId))
        result.resume.reset();
    return result;
}

} // namespace ondrel::models
