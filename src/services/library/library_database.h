#pragma once

#include "models/outbox_entry.h"
#include "models/playlist.h"
#include "models/sync_state_entity.h"
#include "models/track.h"
#include "services/settings/json_file.h"
#include "services/sqlite/sqlite_connection.h"
#include "services/sqlite/sqlite_transaction.h"
#include "services/library/storage_service.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace ondrel::services {

namespace sqlite {
class Statement;
}

// The storage's metadata folder cannot be written (read-only medium, no permission). The
// message is "Storage metadata directory is not writable", then the system's error when
// there was one; path() is the database folder.
class MetadataNotWritableError : public FileError
{
public:
    MetadataNotWritableError(const QString &dir, const QString &osError);
    QString osError() const { return m_osError; }

private:
    QString m_osError;
};

// The library database of one storage: tracks, playlists with their entries, the outbox of
// operations for the sync service and the sync cursors. One SQLite file, "library.sqlite",
// in the storage's ".ondrel/db" folder, in WAL mode.
//
// Schema: versioned by PRAGMA user_version; opening migrates an older file step by step, each
// step in one transaction, and refuses a file from a newer version. Timestamps are stored as
// microseconds since the Unix epoch (UTC). Object ids are never reused within a database, so
// a stale id in a playlist entry or the playback context never names a different track.
//
// Writes: every put and delete runs in a write transaction. Alone it makes its own; inside
// write() it joins the caller's, so one library operation commits all of its changes or none.
// SQLite failures throw sqlite::Error (a unique index rejecting a row is
// isConstraintViolation()); calling anything but open/close while closed throws
// std::logic_error.
//
// Threads: one connection per open database. The object, and so the connection, must be used
// from one thread at a time (in the player: the thread of its LibraryStore, the one owner).
class LibraryDatabase
{
public:
    static constexpr auto kFileName = "library.sqlite";
    static constexpr auto kWriteProbePrefix = ".quarn_write_probe_";
    static constexpr int kSchemaVersion = 3;
    static constexpr int kPendingOutboxLimit = 1000;

    explicit LibraryDatabase(StorageService storage = StorageService());
    ~LibraryDatabase();

    LibraryDatabase(const LibraryDatabase &) = delete;
    LibraryDatabase &operator=(const LibraryDatabase &) = delete;

    // Opens the database of the storage at `storagePath`. Nothing happens when it is already
    // open from the same folder; otherwise the open database is closed first, the db folder is
    // created, a write probe is written, flushed and deleted (MetadataNotWritableError when
    // that fails) and the file is opened and migrated (sqlite::Error). A link or anything but a
    // real folder in place of ".ondrel" or "db", and a link or anything but a regular file in
    // place of the database or its "-wal", "-shm" and "-journal" files, is refused (FileError):
    // nothing is opened through it. A file that is not an SQLite database fails with
    // sqlite::Error and is left as it is. After a failure no database is open.
    void openDatabase(const QString &storagePath);
    // Forgets the open database, then closes it. Nothing when none is open.
    void closeDatabase();

    bool isOpen() const { return m_connection != nullptr; }
    std::optional<QString> dbDir() const { return m_dir; }
    // A mark of everything written so far, through this connection or any other one: two
    // equal marks prove that nothing was written in between. Empty while none is open.
    struct ChangeMark
    {
        qint64 ownChanges = 0;  // rows changed through this connection
        qint64 dataVersion = 0; // moves when another connection commits
        bool operator==(const ChangeMark &) const = default;
    };
    ChangeMark changeMark();

    // Runs `work` in one write transaction: committed when it returns, rolled back entirely
    // when it throws (the exception goes on). Nests as a savepoint inside another write().
    template <typename Work>
    decltype(auto) write(Work &&work)
    {
        sqlite::Transaction transaction(connection());
        if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
            work();
            transaction.commit();
        } else {
            auto result = work();
            transaction.commit();
            return result;
        }
    }

    // ---- Tracks ----
    // Insert (id 0: a new id is assigned and returned) or replace by id. A trackUid that
    // another track already has is rejected by the unique index, never replaced.
    qint64 putTrack(const models::Track &track);
    QList<qint64> putTracks(const QList<models::Track> &tracks);
    // putTrack for many tracks in turn with one prepared statement; use it inside write().
    class TrackWriter
    {
    public:
        explicit TrackWriter(LibraryDatabase &db);
        ~TrackWriter();
        qint64 put(const models::Track &track); // the track's id
    private:
        LibraryDatabase &m_db;
        std::unique_ptr<sqlite::Statement> m_statement;
    };
    std::optional<models::Track> track(qint64 id);
    QList<std::optional<models::Track>> tracks(const QList<qint64> &ids); // in the order of ids
    int deleteTracks(const QList<qint64> &ids);                           // how many existed

    QList<models::Track> tracksNewestFirst(); // addedAt descending, then id descending
    QList<models::Track> allTracks();         // storage order
    std::optional<models::Track> trackByUid(const QString &trackUid);
    QList<models::Track> tracksByContentHash(const QString &contentSha256); // storage order
    // hasLocalFile false with a content hash, addedAt ascending (then storage order), at most
    // `limit`.
    QList<models::Track> pendingDownloads(int limit);
    // hasLocalFile true with a content hash, storage order.
    QList<models::Track> localTracksWithContentHash();
    // The path and content hash of each of those tracks in the same order, without reading the
    // rest of the record, until `visit` returns false.
    void visitLocalContentPaths(const std::function<bool(const QString &path, const QString &contentSha256)> &visit);

    // True while the stored tracks lack fields that a newer schema reads from the tags (set
    // when an older library is upgraded): the next scan reads every file's tags then, and
    // clears it in the transaction that writes them.
    bool tagRereadPending();
    void clearTagReread();

    // ---- Playlists (entries are stored with the playlist, in their order) ----
    qint64 putPlaylist(const models::Playlist &playlist);
    QList<qint64> putPlaylists(const QList<models::Playlist> &playlists);
    std::optional<models::Playlist> playlist(qint64 id);
    QList<std::optional<models::Playlist>> playlists(const QList<qint64> &ids);
    int deletePlaylists(const QList<qint64> &ids);

    QList<models::Playlist> playlistsNewestFirst(); // createdAt descending
    std::optional<models::Playlist> playlistByUid(const QString &playlistUid);

    // ---- Outbox ----
    qint64 putOutboxEntry(const models::OutboxEntry &entry);
    QList<qint64> putOutboxEntries(const QList<models::OutboxEntry> &entries);
    std::optional<models::OutboxEntry> outboxEntry(qint64 id);
    int deleteOutboxEntries(const QList<qint64> &ids);

    // Pending entries of the storage towards the vault, createdAt ascending, then in the order
    // they were stored.
    QList<models::OutboxEntry> pendingOutbox(const QString &localStorageId, const QString &vaultId,
                                             int limit = kPendingOutboxLimit);
    QList<models::OutboxEntry> outboxOfStorage(const QString &localStorageId);

    // ---- Sync cursors ----
    // The (vaultId, deviceUid, localStorageId) triple is unique: a second entity for a triple
    // that exists under another id is rejected.
    qint64 putSyncState(const models::SyncStateEntity &state);
    std::optional<models::SyncStateEntity> syncState(const QString &localStorageId, const QString &vaultId,
                                                     const QString &deviceUid);
    QList<models::SyncStateEntity> syncStatesOfStorage(const QString &localStorageId, const QString &deviceUid);
    int deleteSyncStates(const QList<qint64> &ids);

private:
    sqlite::Connection &connection();
    void writeProbe(const QString &dir) const;
    static void configure(sqlite::Connection &connection);
    static void migrate(sqlite::Connection &connection);

    QList<models::Track> queryTracks(const char *sql);
    QList<models::Playlist> loadPlaylists(const char *sql, const std::optional<QString> &uid = std::nullopt);
    QList<models::PlaylistEntry> entriesOf(qint64 playlistId);
    int deleteByIds(const char *sql, const QList<qint64> &ids);

    StorageService m_storage;
    std::unique_ptr<sqlite::Connection> m_connection;
    std::optional<QString> m_dir;
};

} // namespace ondrel::services
