#pragma once

#include "models/playlist.h"
#include "models/track.h"

#include <QList>
#include <QString>

namespace ondrel::services {

class LibraryDatabase;
class TrackPaths;

// The library as it is read for the player: stored rows brought up to date on the way (new
// uids, repaired titles and artists, normalised and migrated paths, a missing updatedAt), the
// repaired rows written back. Database thread only; an empty list while no database is open.
class LibraryRepair
{
public:
    // Tracks newest first (addedAt, then id).
    static QList<models::Track> tracks(LibraryDatabase &db, const TrackPaths &paths, const QString &storagePath);
    // Playlists newest first (createdAt).
    static QList<models::Playlist> playlists(LibraryDatabase &db);
};

} // namespace ondrel::services
