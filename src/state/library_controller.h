#pragma once

#include "models/playback_context.h"
#include "models/playlist.h"
#include "models/storage_info.h"
#include "models/track.h"
#include "models/track_sort.h"
#include "services/library/library_edits.h"
#include "services/library/library_scan.h"
#include "services/library/library_store.h"
#include "services/library/library_context_store.h"
#include "services/library/storage_service.h"
#include "services/library/track_paths.h"
#include "state/library_open_failure.h"

#include <QFuture>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace ondrel::platform {
class Clock;
class PathRules;
class Timer;
} // namespace ondrel::platform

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
    // The newest storage change failed before its library could be shown (the fields above
    // still show the previous library). Cleared when the next change starts.
    std::optional<LibraryOpenFailure> openFailure;
    // The order of the track list and of the queue of all tracks (kept in memory; a storage
    // change keeps it).
    models::TrackSort trackSort = models::TrackSort::addedDate;

    bool operator==(const LibraryState &) const = default;
};

// Follows the registry's selected storage: on every change it closes the previous storage's
// database, opens the new one, loads and repairs its tracks and playlists, restores the
// playback context, scans the folder and then re-checks it every 2 seconds.
//
// Threads: the object lives on the UI thread, which owns the state and applies every result.
// The database has a single owner, the controller's LibraryStore: it is touched only by jobs
// on the store's one-thread pool (see LibraryStore). context.json is written by jobs on the
// same pool. The folder scan (LibraryScan) and the playlist and track edits (LibraryEdits)
// work on the store; the controller takes their results into its state.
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

    // The tracks of a scope in playing order: all tracks in the state's trackSort (also for a
    // playlist that no longer exists), or the playlist's entries newest first, each mapped to
    // its track by id or else by uid (entries whose track is gone are dropped).
    QList<models::Track> orderedTracksForScope(const models::PlaybackScope &scope) const;

    // Emits the state with this order of the track list; the queue of all tracks follows it.
    void setTrackSort(models::TrackSort sort);

    // Reloads tracks and playlists from the database and emits them with the context
    // sanitised against them, then saves the context.
    QCoro::Task<> refreshStateFromDb();

    // Saves this context (taken as given), then emits the state with it: the state never
    // claims a context that "context.json" does not hold. Save errors reach the caller and
    // leave the state as it was. Nothing is emitted when the storage changed meanwhile.
    QCoro::Task<> updateContext(models::LibraryContext context);
    // The context of the newest updateContext() still being saved, else the state's: the
    // base for the next change, so that overlapping changes build on each other.
    const models::LibraryContext &latestContext() const;

    // Stops the timer and listeners; closes the database once a running scan has ended.
    void dispose();

    const services::TrackPaths &trackPaths() const { return m_paths; }
    platform::Clock &clock() const { return m_clock; }

    // Emits the state with this content hash on the track with this id (the database already
    // holds it). Nothing when no such track is in the state.
    void applyTrackContentHash(qint64 trackId, const QString &hash);

    // ---- Playlist and track edits (LibraryEdits) ----
    //
    // Each edit takes the state's storage when it starts, writes its changes together with
    // the outbox operations that record them in one write transaction, then emits what it
    // reads back. An edit does nothing while no database is open, and (except deletePlaylists)
    // while the state has no storage. Database errors reach the caller and leave the database
    // and the state as they were. Edits are not serialised against each other or against a
    // scan: the last one to finish decides the emitted playlists.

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
    // Deletes the tracks' files, then the tracks and their playlist entries (see
    // LibraryEdits::deleteTracks), reloads the library and starts a forced scan. Gives the
    // tracks whose file could not be deleted (they stay in the library).
    QCoro::Task<QList<models::Track>> deleteTracks(QList<qint64> trackIds);

    // ---- Folder scan (LibraryScan) ----
    using ScanSummary = services::LibraryScan::Summary;

    // scanIfNeeded for callers outside the controller (playback meeting a missing file, the
    // command line). Completes when the scan has finished or has decided to do nothing.
    QCoro::Task<> rescan(bool force = true);

    // The store of the open database, for classes that add their own library operations.
    services::LibraryStore &store() { return m_store; }
    // The folder scan the controller runs, for observing its steps (tests hold a scan in its
    // listing or order work against it through it).
    services::LibraryScan &folderScan() { return m_scan; }

Q_SIGNALS:
    void stateChanged(const ondrel::state::LibraryState &next, const ondrel::state::LibraryState &previous);
    // A scan has written its results (not emitted for one that stopped early, was cancelled
    // or failed).
    void scanCompleted(const ondrel::services::LibraryScan::Summary &summary);
    // A scan failed (also logged as "Scan failed: <message>").
    void scanFailed(const QString &message);

protected:
    // Removes these tracks (by id, and by non-empty uid when uids are given) from every
    // playlist in one write transaction; updatedAt stays, nothing is recorded, nothing is
    // emitted (the caller refreshes).
    QCoro::Task<> removeTracksFromPlaylists(QSet<qint64> trackIds, std::optional<QSet<QString>> trackUids = {});

    // Runs a LibraryScan of the state's storage (forced or not) and takes its results into the
    // state; isScanning is true from the start to the end of every scan that gets past its
    // checks, failures are logged as "Scan failed: <text>". It returns at once while
    // m_scanInProgress is set and clears it when done. Called once after each storage change
    // (awaited) and then by the 2-second timer (not awaited). Tests replace it.
    virtual QCoro::Task<> scanIfNeeded(bool force = false);

    // True while scanIfNeeded runs; a storage change waits for it (at most 5 seconds). A
    // change to another folder cancels it first: a scan belongs to the storage it began in,
    // writes only into that storage's database, and its result reaches the state only when no
    // storage change was asked for since it began.
    bool m_scanInProgress = false;

    // A list sorted off the UI thread: taken as the sort of `from` when the emitted state has
    // that list and that sort.
    struct PresortedTracks
    {
        QList<models::Track> from;
        models::TrackSort sort = models::TrackSort::addedDate;
        QList<models::Track> sorted;
    };
    void emitState(LibraryState next);
    void emitState(LibraryState next, const PresortedTracks &presorted);
    // Internal: saves the context of the state's storage (nothing without a storage).
    QCoro::Task<> saveContext(models::LibraryContext context);

private:
    QCoro::Task<> applyStorageChanged(std::optional<models::StorageInfo> storage);
    QCoro::Task<> waitForScanToFinish();

    // Awaits an edit and emits a state holding the playlists it read back (none: no change).
    QCoro::Task<> applyPlaylistEdit(QCoro::Task<std::optional<QList<models::Playlist>>> edit);
    void startScanTimer();
    void stopScanTimer();

    platform::Clock &m_clock;
    services::StorageService m_storageService;
    services::LibraryContextStore m_contextStore;
    services::TrackPaths m_paths;
    // Declared after what its jobs point to: destroyed (waiting for its jobs) before them.
    services::LibraryStore m_store;
    services::LibraryScan m_scan;
    services::LibraryEdits m_edits;
    std::unique_ptr<platform::Timer> m_scanTimer;
    QFuture<void> m_storageChanges; // tail of the chain of pending storage changes
    LibraryState m_state;
    // The state's tracks in its trackSort, sorted once per change of either (sortedTracks
    // gives the list they were sorted from).
    QList<models::Track> m_sortedTracks;
    QList<models::Track> m_sortedFrom;
    models::TrackSort m_sortedBy = models::TrackSort::addedDate;
    QString m_scanningFolder;        // the folder of the running (or last) scan
    quint64 m_storageGeneration = 0; // counts requested storage changes
    QMetaObject::Connection m_selectionConnection;
    bool m_disposed = false;
    std::optional<models::LibraryContext> m_savingContext; // of the newest updateContext()
    std::optional<models::StorageInfo> m_savingStorage;    // the storage it is saved to
    quint64 m_contextSerial = 0;                           // counts updateContext() calls
};

} // namespace ondrel::state

Q_DECLARE_METATYPE(ondrel::state::LibraryState)
