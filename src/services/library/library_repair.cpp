/*
 * Compares each stored row with a repaired copy and writes back just the rows that differ, so a
 * library with nothing to repair is returned from the first read without a write. Otherwise the
 * changed rows go out in one batch and the list is read again. For tracks the path is settled
 * before the title, because a title may be derived from it.
 */
#include "library_repair.h"

#include "platform/path_rules.h"
#include "services/library/library_database.h"
#include "services/common/random_id.h"
#include "services/library/text_repair.h"
#include "services/library/track_paths.h"

#include <chrono>

namespace ondrel::services {

using models::Playlist;
using models::Track;

QList<Track> LibraryRepair::tracks(LibraryDatabase &db, const TrackPaths &paths, const QString &storagePath)
{
    if (!db.isOpen())
        return {};
    const QList<Track> tracks = db.tracksNewestFirst();
    if (tracks.isEmpty())
        return tracks;
    QList<Track> changed;
    for (const Track &stored : tracks) {
        Track track = stored;
        track.path = paths.normalizeTrackPath(stored.path, storagePath);
        const std::optional<QString> migrated = paths.migrateEncryptedTrackPath(track, storagePath);
        // An empty result leaves the normalised path in place, yet having a result at all still
        // gets the row written below.
        if (migrated && !migrated->isEmpty())
            track.path = *migrated;
        const bool newUid = track.trackUid.isEmpty();
        if (newUid)
            track.trackUid = newUuid();

        QString title = TextRepair::fixMojibake(stored.title).trimmed();
        if (title.isEmpty() || TextRepair::looksBroken(title))
            title = paths.titleFromPath(track.path);
        // Stays none when the stored artist is blank after repair; that differs from the stored
        // value, so the row is written.
        std::optional<QString> artist;
        if (stored.artist) {
            const QString repaired = TextRepair::fixMojibake(*stored.artist).trimmed();
            if (!repaired.isEmpty())
                artist = repaired;
        }

        if (title == stored.title && artist == stored.artist && track.path == stored.path && !migrated && !newUid)
            continue;
        track.title = title;
        track.artist = artist;
        changed.push_back(std::move(track));
    }
    if (changed.isEmpty())
        return tracks;
    db.write([&] { db.putTracks(changed); });
    return db.tracksNewestFirst();
}

QList<Playlist> LibraryRepair::playlists(LibraryDatabase &db)
{
    if (!db.isOpen())
        return {};
    const QList<Playlist> playlists = db.playlistsNewestFirst();
    if (playlists.isEmpty())
        return playlists;
    QList<Playlist> changed;
    for (const Playlist &stored : playlists) {
        Playlist playlist = stored;
        if (playlist.playlistUid.isEmpty())
            playlist.playlistUid = newUuid();
        // Flooring to whole milliseconds turns 999 µs into 0, which counts as missing, while 1000
        // µs gives 1 and is kept.
        const auto updatedMs = std::chrono::floor<std::chrono::milliseconds>(playlist.updatedAt.time_since_epoch());
        if (updatedMs.count() < 1)
            playlist.updatedAt = playlist.createdAt;
        // If createdAt equals the missing updatedAt, the copy stays equal and nothing is written
        // for it.
        if (playlist != stored)
            changed.push_back(std::move(playlist));
    }
    if (changed.isEmpty())
        return playlists;
    db.write([&] { db.putPlaylists(changed); });
    return db.playlistsNewestFirst();
}

} // namespace ondrel::services
