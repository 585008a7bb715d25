#pragma once

#include "models/playlist.h"
#include "models/storage_info.h"
#include "models/track.h"
#include "services/library/library_store.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <optional>

namespace ondrel::platform {
class Clock;
}

namespace ondrel::services {

class TrackPaths;

// Playlist and track edits of a storage's library, on its store. Each edit writes its changes
// together with the outbox operations that record them in one write transaction and gives what
// it reads back; the caller takes that into its state. Outbox operations are recorded only for
// a storage linked to a vault. Names are stored as given (the caller trims and checks them).
// An edit does nothing (gives none) while no database is open; an edit of a playlist id that
// does not exist does nothing. Database errors reach the caller and leave the database as it
// was. Edits are not serialised against each other or against a scan.
//
// Threads: called on the UI thread; the database work runs on the store's thread. After the
// object is gone an edit in flight gives none.
class LibraryEdits : public QObject
{
    Q_OBJECT
public:
    using OutboxOp = LibraryStore::OutboxOp;

    LibraryEdits(LibraryStore &store, const TrackPaths &paths, platform::Clock &clock, QObject *parent = nullptr);

    // Each playlist edit gives the playlists read back after its write (newest first), or none
    // when it changed nothing. `library` is the caller's tracks, for the uids of the entries.

    // A new playlist holding these tracks in this order (repeats and unknown ids kept).
    QCoro::Task<std::optional<QList<models::Playlist>>>
    createPlaylist(models::StorageInfo storage, QString name, QList<qint64> trackIds, QList<models::Track> library);
    QCoro::Task<std::optional<QList<models::Playlist>>> renamePlaylist(models::StorageInfo storage, qint64 playlistId,
                                                                       QString name);
    // Without a storage nothing is recorded.
    QCoro::Task<std::optional<QList<models::Playlist>>> deletePlaylists(std::optional<models::StorageInfo> storage,
                                                                        QList<qint64> playlistIds);
    // Appends the tracks the playlist does not hold yet; when it holds them all, nothing changes.
    QCoro::Task<std::optional<QList<models::Playlist>>> addTracksToPlaylist(models::StorageInfo storage,
                                                                            qint64 playlistId, QList<qint64> trackIds,
                                                                            QList<models::Track> library);
    // Removes every entry of these tracks (by id, or by uid); updatedAt changes in any case.
    QCoro::Task<std::optional<QList<models::Playlist>>> removeTracksFromPlaylist(models::StorageInfo storage,
                                                                                 qint64 playlistId,
                                                                                 QList<qint64> trackIds,
                                                                                 QList<models::Track> library);
    // Removes these tracks (by id, and by non-empty uid when uids are given) from every
    // playlist in one write transaction; updatedAt stays, nothing is recorded.
    QCoro::Task<> removeTracksFromPlaylists(QSet<qint64> trackIds, std::optional<QSet<QString>> trackUids = {});
    // Deletes the tracks' files (ids in the order given), then the tracks and their playlist
    // entries, and records a "track_delete" per track with a uid. A track whose file exists
    // but cannot be deleted (in use, no permission) stays in the library, in its playlists and
    // unrecorded; those tracks are given back (none when no database is open). A file that is
    // already gone does not stop the deletion. Files are moved aside before the database write
    // and put back when it fails, so the library never disagrees with the folder. Cover images
    // stay in place.
    QCoro::Task<std::optional<QList<models::Track>>> deleteTracks(models::StorageInfo storage, QList<qint64> trackIds);

    // The operations that record a playlist's name, its added entries (those with a track
    // uid) and its removed track uids (non-empty ones); none for a playlist without a uid.
    static QList<OutboxOp> playlistUpsertOps(const models::Playlist &playlist);
    static QList<OutboxOp> playlistItemsAddOps(const QString &playlistUid, const QList<models::PlaylistEntry> &entries);
    static QList<OutboxOp> playlistItemsRemoveOps(const QString &playlistUid, const QStringList &trackUids);

    // removeTracksFromPlaylists for a job already on the database thread (it joins the job's
    // transaction).
    static void removeFromPlaylists(LibraryDatabase &db, const QSet<qint64> &trackIds,
                                    const std::optional<QSet<QString>> &trackUids);

private:
    // A playlist edit on the database thread: it writes and returns true, or returns false
    // when it changes nothing.
    using PlaylistEdit = std::function<bool(LibraryDatabase &db)>;
    QCoro::Task<std::optional<QList<models::Playlist>>> runPlaylistEdit(PlaylistEdit edit);

    LibraryStore &m_store;
    const TrackPaths &m_paths;
    platform::Clock &m_clock;
};

} // namespace ondrel::services
