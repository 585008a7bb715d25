#pragma once

#include "models/playback_context.h"
#include "models/playlist.h"
#include "models/storage_info.h"
#include "models/track.h"
#include "services/library_context_store.h"
#include "services/storage_service.h"
#include "services/track_paths.h"

#include <QFuture>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QThreadPool>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace ondrel::platform {
class Clock;
class PathRules;
class Timer;
} // namespace ondrel::platform

namespace ondrel::services {
class LibraryDatabase;
}

namespace ondrel::state {

class StorageController;

// The library of the selected storage.
struct LibraryState
{
    std::optional<models::StorageInfo> storage;
    QList<models::Track> tracks;       // addedAt, newest first
    QList<models::Playlist> playlists; // createdAt, newest first
    bool isScanning = false;
    models::LibraryContext context;

    bool operator==(const LibraryState &) const = default;
};

// Follows the registry's selected storage: on every change it closes the previous storage's
// database, opens the new one, loads and repairs its tracks and playlists, restores the
// playback context, scans the folder and then re-checks it every 2 seconds.
//
// Threads: the object lives on the UI thread, which owns the state and applies every result.
// The database has a single owner: it is touched only by jobs on the controller's private
// one-thread pool, which run one at a time in the order they were submitted (so the
// connection is never used by two threads at once, and a job sees the effects of the jobs
// submitted before it). context.json is written by jobs on the same pool.
//
// Storage changes are applied one at a time in the order requested; until a change has loaded
// the new library, the state keeps showing the previous one (no intermediate empty state). A
// failed change is logged as "Storage change failed: <text>" and never blocks later changes;
// the state then still shows the previous library and no database is open.
// Every database operation does nothing (or gives an empty result) while none is open.
class LibraryController : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kScanInterval{2000};

    LibraryController(StorageController &storages, platform::Clock &clock, QObject *parent = nullptr);
    LibraryController(StorageController &storages, platform::Clock &clock, const platform::PathRules &rules,
                      QObject *parent = nullptr);
    ~LibraryController() override;

    const LibraryState &state() const { return m_state; }

    // Queues a change of storage (none: close and empty the library) behind the earlier ones;
    // completes when this change has been applied or has failed (failures are logged, not
    // thrown).
    QCoro::Task<> onStorageChanged(std::optional<models::StorageInfo> storage);

    // The tracks of a scope in playing order: all tracks (also for a playlist that no longer
    // exists), or the playlist's entries newest first, each mapped to its track by id or else
    // by uid (entries whose track is gone are dropped).
    QList<models::Track> orderedTracksForScope(const models::PlaybackScope &scope) const;

    // Reloads tracks and playlists from the database and emits them with the context
    // sanitised against them, then saves the context.
    QCoro::Task<> refreshStateFromDb();

    // Emits the state with this context (taken as given) and saves it; save errors reach the
    // caller.
    QCoro::Task<> updateContext(models::LibraryContext context);

    // Stops the timer and listeners; closes the database once a running scan has ended.
    void dispose();

    const services::TrackPaths &trackPaths() const { return m_paths; }

    // ---- Playlist and track edits (library_controller_edits.cpp) ----
    //
    // Each edit takes the state's storage when it starts, writes its changes together with
    // the outbox operations that record them in one write transaction, then emits what it
    // reads back. Outbox operations are recorded only for a storage linked to a vault. Names
    // are stored as given (the caller trims and checks them). An edit does nothing while no
    // database is open, and (except deletePlaylists) while the state has no storage; an edit
    // of a playlist id that does not exist does nothing. Database errors reach the caller and
    // leave the database and the state as they were. Edits are not serialised against each
    // other or against a scan: the last one to finish decides the emitted playlists.

    // An operation before it is stored in the outbox.
    struct PendingOutboxOp
    {
        QString opType;      // a models::OutboxOp name
        QString payloadJson; // compact JSON built by models::outbox_payload
        bool operator==(const PendingOutboxOp &) const = default;
    };

    // A new playlist holding these tracks in this order (repeats and unknown ids kept).
    QCoro::Task<> createPlaylist(QString name, QList<qint64> trackIds);
    QCoro::Task<> renamePlaylist(qint64 playlistId, QString name);
    // Also without a storage (then nothing is recorded). A playback scope naming a deleted
    // playlist becomes the scope of all tracks; the context is saved.
    QCoro::Task<> deletePlaylists(QList<qint64> playlistIds);
    // Appends the tracks the playlist does not hold yet; when it holds them all, nothing changes.
    QCoro::Task<> addTracksToPlaylist(qint64 playlistId, QList<qint64> trackIds);
    // Removes every entry of these tracks (by id, or by uid); updatedAt changes in any case.
    QCoro::Task<> removeTracksFromPlaylist(qint64 playlistId, QList<qint64> trackIds);
    // Deletes the tracks' files, then the tracks and their playlist entries, records a
    // "track_delete" per track with a uid, reloads the library and starts a forced scan.
    // A track whose file exists but cannot be deleted (in use, no permission) stays in the
    // library, in its playlists and unrecorded; those tracks are returned. A file that is
    // already gone does not stop the deletion. Files are moved aside before the database
    // write and put back when it fails, so the library never disagrees with the folder.
    // Cover images stay in place.
    QCoro::Task<QList<models::Track>> deleteTracks(QList<qint64> trackIds);

protected:
    // Removes these tracks (by id, and by non-empty uid when uids are given) from every
    // playlist in one write transaction; updatedAt stays, nothing is recorded, nothing is
    // emitted (the caller refreshes).
    QCoro::Task<> removeTracksFromPlaylists(QSet<qint64> trackIds, std::optional<QSet<QString>> trackUids = {});
    // Stores the operations in the outbox in one write transaction, all with one creation
    // time; nothing when `storage` is not linked to a vault or `ops` is empty.
    QCoro::Task<> enqueueOutboxOps(models::StorageInfo storage, QList<PendingOutboxOp> ops);
    QCoro::Task<> enqueuePlaylistUpsert(models::StorageInfo storage, models::Playlist playlist);
    QCoro::Task<> enqueuePlaylistItemsAdd(models::StorageInfo storage, QString playlistUid,
                                          QList<models::PlaylistEntry> entries);
    QCoro::Task<> enqueuePlaylistItemsRemove(models::StorageInfo storage, QString playlistUid, QStringList trackUids);

    // The same, for jobs already on the database pool (they join the caller's transaction).
    static void recordOutboxOps(services::LibraryDatabase &db, const models::StorageInfo &storage,
                                const QList<PendingOutboxOp> &ops, models::Timestamp createdAt);
    static void removeFromPlaylists(services::LibraryDatabase &db, const QSet<qint64> &trackIds,
                                    const std::optional<QSet<QString>> &trackUids);
    // The operations that record a playlist's name, its added entries (those with a track
    // uid) and its removed track uids (non-empty ones); none for a playlist without a uid.
    static QList<PendingOutboxOp> playlistUpsertOps(const models::Playlist &playlist);
    static QList<PendingOutboxOp> playlistItemsAddOps(const QString &playlistUid,
                                                      const QList<models::PlaylistEntry> &entries);
    static QList<PendingOutboxOp> playlistItemsRemoveOps(const QString &playlistUid, const QStringList &trackUids);
    // ---- end of playlist and track edits ----

public:
    // ---- Folder scan (library_controller_scan.cpp) ----
    //
    // scanIfNeeded lists the storage folder on a worker and compares the listing's fingerprint
    // with the context's lastHash. When the folder changed (or no fingerprint is stored, the
    // library is empty, or the scan is forced) it reads the tags and writes the cover of every
    // listed file on worker threads (as many as cores; already while listing when the scan
    // cannot stop early), and the database pool, in listing order as results come in, matches
    // files to tracks (by path, else a moved file by size and modification time), marks
    // vanished files and writes all of it in one transaction. Then the state takes the library
    // as written, the fingerprint is stored and a "track_upsert" is recorded per new or
    // changed track (for a storage linked to a vault). A storage folder that is gone while the library has
    // tracks (a detached disk) changes nothing. Failures are logged as "Scan failed: <text>";
    // isScanning is true from the start to the end of every scan that gets past its checks.

    // What a scan that got past the fingerprint check changed.
    struct ScanSummary
    {
        qsizetype files = 0;   // listed audio files
        qsizetype added = 0;   // new tracks
        qsizetype updated = 0; // known tracks with a recorded change
        qsizetype missing = 0; // tracks whose file vanished
        bool operator==(const ScanSummary &) const = default;
    };

    // scanIfNeeded for callers outside the controller (playback meeting a missing file, the
    // command line). Completes when the scan has finished or has decided to do nothing.
    QCoro::Task<> rescan(bool force = true);

Q_SIGNALS:
    // A scan has written its results (not emitted for one that stopped early or failed).
    void scanCompleted(const ondrel::state::LibraryController::ScanSummary &summary);

private:
    // Steps after the start of a scan; nullopt when it stopped early.
    QCoro::Task<std::optional<ScanSummary>> runScan(models::StorageInfo storage, bool force);
    // ---- end of folder scan ----

Q_SIGNALS:
    void stateChanged(const ondrel::state::LibraryState &next, const ondrel::state::LibraryState &previous);

protected:
    // The folder scan plugs in here: it compares the folder with the library (unless `force`),
    // updates the database and the state, and clears m_scanInProgress when done. It must
    // return at once while m_scanInProgress is set. Called once after each storage change
    // (awaited) and then by the 2-second timer (not awaited). Until the scan exists this only
    // returns.
    virtual QCoro::Task<> scanIfNeeded(bool force = false);

    // True while scanIfNeeded runs; a storage change waits for it (at most 5 seconds).
    bool m_scanInProgress = false;

    void emitState(LibraryState next);
    // Internal: saves the context of the state's storage (nothing without a storage).
    QCoro::Task<> saveContext(models::LibraryContext context);

private:
    QCoro::Task<> applyStorageChanged(std::optional<models::StorageInfo> storage);
    QCoro::Task<> waitForScanToFinish();

    // A playlist edit run on the database pool: it writes and returns true, or returns false
    // when it changes nothing.
    using PlaylistEdit = std::function<bool(services::LibraryDatabase &db)>;
    // Runs the edit while the database is open; gives the playlists read back after its write,
    // or none when it changed nothing or the controller is gone.
    QCoro::Task<std::optional<QList<models::Playlist>>> runPlaylistEdit(PlaylistEdit edit);
    // runPlaylistEdit, then emits a state holding the playlists read back.
    QCoro::Task<> applyPlaylistEdit(PlaylistEdit edit);
    void startScanTimer();
    void stopScanTimer();

    // Database jobs. Each runs on the database pool, never on the UI thread.
    static QList<models::Track> loadTracks(services::LibraryDatabase &db);
    static QList<models::Playlist> loadPlaylists(services::LibraryDatabase &db);
    static QList<models::Track> normalizeTracks(services::LibraryDatabase &db, const services::TrackPaths &paths,
                                                const QList<models::Track> &tracks, const QString &storagePath);
    static QList<models::Playlist> normalizePlaylists(services::LibraryDatabase &db,
                                                      const QList<models::Playlist> &playlists);

    platform::Clock &m_clock;
    services::StorageService m_storageService;
    services::LibraryContextStore m_contextStore;
    services::TrackPaths m_paths;
    std::unique_ptr<services::LibraryDatabase> m_database;
    QThreadPool m_databasePool; // one thread: the database's only user
    std::unique_ptr<platform::Timer> m_scanTimer;
    QFuture<void> m_storageChanges; // tail of the chain of pending storage changes
    LibraryState m_state;
    QMetaObject::Connection m_selectionConnection;
    bool m_disposed = false;
};

} // namespace ondrel::state

Q_DECLARE_METATYPE(ondrel::state::LibraryState)
