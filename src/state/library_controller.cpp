/*
 * Keeps the shown library (tracks, playlists and context) in step with the selected storage and
 * with edits. Database work goes to m_store as jobs; the coroutines take the outcome, change a
 * copy of m_state and publish it through emitState(), the one place that replaces m_state. Storage
 * changes run one after another along a chain of futures, each loading the library, saving its
 * context, scanning the folder and starting the periodic scan. A generation count tells a scan
 * that its storage was left, and m_scanInProgress keeps two scans from overlapping. The controller
 * can be deleted during a suspension, so a QPointer is checked before members are used again.
 */
#include "library_controller.h"

#include "config/log_categories.h"
#include "platform/clock.h"
#include "platform/path_rules.h"
#include "services/library/library_repair.h"
#include "services/library/pool_job.h"
#include "services/library/track_order.h"
#include "services/library/library_database.h"
#include "state/storage_controller.h"

#include <QHash>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent>
#include <QCoroFuture>

#include <algorithm>
#include <exception>
#include <type_traits>

namespace ondrel::state {

using namespace Qt::StringLiterals;
using models::LibraryContext;
using models::Playlist;
using models::StorageInfo;
using models::Track;

namespace {

// Carries a load job's result from the worker to the UI thread. sortedTracks stays empty when the
// tracks equal the shown ones, and emitState() then relies on its own cache.
struct LoadedLibrary
{
    LibraryContext context;
    QList<Track> tracks;
    QList<Playlist> playlists;
    QList<Track> sortedTracks; // `tracks` in the sort asked for by the job
};

// Run by a load job on its worker after reading: a list equal to the one shown keeps the shown
// (shared) list, so the UI thread's comparison and sort cache see it unchanged at no cost; a
// changed list is sorted here, not on the UI thread.
void settleLoaded(LoadedLibrary &loaded, const QList<Track> &shown, const QList<Playlist> &shownPlaylists,
                  models::TrackSort sort)
{
    if (loaded.tracks == shown)
        loaded.tracks = shown;
    else
        loaded.sortedTracks = services::TrackOrder::sorted(loaded.tracks, sort);
    if (loaded.playlists == shownPlaylists)
        loaded.playlists = shownPlaylists;
}

} // namespace

LibraryController::LibraryController(StorageController &storages, platform::Clock &clock, QObject *parent)
    : LibraryController(storages, clock, platform::PathRules::native(), parent)
{}

// m_storageChanges starts as a finished future, so the first storage change has nothing to wait
// for.
LibraryController::LibraryController(StorageController &storages, platform::Clock &clock,
                                     const platform::PathRules &rules, QObject *parent)
    : QObject(parent), m_clock(clock), m_storageService(rules), m_contextStore(m_storageService), m_paths(rules),
      m_store(m_storageService, clock), m_scan(m_store, m_storageService, m_paths, clock),
      m_edits(m_store, m_paths, clock), m_storageChanges(QtFuture::makeReadyFuture())
{
    // The signal reports later changes only, so a storage selected before this controller existed
    // is taken up here. The task is not awaited: a QCoro task starts at once and runs on without
    // its handle.
    if (const std::optional<StorageInfo> &selected = storages.state().selected)
        onStorageChanged(*selected);
    // The connection is kept so that dispose() can cut it while the controller still exists.
    m_selectionConnection = connect(
        &storages, &StorageController::selectedChanged, this,
        [this](const std::optional<StorageInfo> &next, const std::optional<StorageInfo> &) { onStorageChanged(next); });
}

LibraryController::~LibraryController()
{
    // Set before waiting: QPointer guards clear only when ~QObject runs, so until then this flag
    // is what marks the controller as finished.
    m_disposed = true;
    stopScanTimer();
    // Jobs hold raw pointers to the context store and the path rules.
    m_store.waitForDone();
}

void LibraryController::emitState(LibraryState next)
{
    emitState(std::move(next), PresortedTracks{});
}

void LibraryController::emitState(LibraryState next, const PresortedTracks &presorted)
{
    // An equal state ends here, so callers may publish without checking whether they changed
    // anything.
    if (next == m_state)
        return;
    // Adopting the worker's sorted list before the cache check below spares a second sort on the
    // UI thread. An empty list has nothing to adopt, and the check below decides alone.
    if (presorted.sort == next.trackSort && !presorted.sorted.isEmpty() && presorted.from == next.tracks) {
        m_sortedFrom = presorted.from;
        m_sortedBy = presorted.sort;
        m_sortedTracks = presorted.sorted;
    }
    LibraryState previous = std::exchange(m_state, std::move(next));
    // Comparing shared lists costs nothing: most states (a scan starting or ending, the
    // context) keep the tracks as they were.
    if (m_state.trackSort != m_sortedBy || m_state.tracks != m_sortedFrom) {
        // Refreshed before the signal goes out, so a listener that calls orderedTracksForScope()
        // gets the order of the new state.
        m_sortedFrom = m_state.tracks;
        m_sortedBy = m_state.trackSort;
        m_sortedTracks = services::TrackOrder::sorted(m_sortedFrom, m_sortedBy);
    }
    // Listeners get their own copy: one that changes the state while being told of it must
    // not change what the listeners after it are told.
    const auto current = m_state;
    Q_EMIT stateChanged(current, previous);
}

// Queues storage changes. Each call leaves its own unfinished future in m_storageChanges and waits
// for the one it found there: with A, B and C in quick succession, B waits for A and C for B, so
// their steps never interleave.
QCoro::Task<> LibraryController::onStorageChanged(std::optional<StorageInfo> storage)
{
    ++m_storageGeneration; // a running scan's result is no longer taken
    QFuture<void> previous = m_storageChanges;
    // The promise lives in the coroutine frame and not in the controller, so it can still be
    // finished after the controller is gone.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    m_storageChanges = done->future();

    QPointer<LibraryController> self(this);
    if (!previous.isFinished())
        co_await previous;
    if (self) {
        try {
            co_await self->applyStorageChanged(storage);
        } catch (const std::exception &e) {
            if (self && !self->m_disposed) {
                qCWarning(lcLibrary).noquote() << u"Storage change failed: "_s + QString::fromUtf8(e.what());
                // Failed before its library was shown: the screens say so instead of waiting.
                if (storage && self->m_state.storage != storage) {
                    // A failure after the library was shown, for example in saving the context,
                    // finds m_state.storage already equal to the new one and is only logged.
                    LibraryState next = self->m_state;
                    next.openFailure = LibraryOpenFailure::from(*storage, e);
                    self->emitState(std::move(next));
                }
            }
        }
    }
    // Reached after success, after a caught failure and when the controller was deleted; the next
    // queued change is waiting for it.
    done->finish();
}

// Leaves the old storage before entering the new one: the timer stops, a foreign scan is cancelled
// and waited for, and only then is the database closed or opened. The timer starts again last,
// after the first scan.
QCoro::Task<> LibraryController::applyStorageChanged(std::optional<StorageInfo> storage)
{
    if (m_disposed)
        co_return;
    stopScanTimer();
    QPointer<LibraryController> self(this);
    // A scan of another folder is cancelled: it belongs to the storage being left. A scan of
    // the same folder (the storage was linked or renamed) may finish against its database.
    if (m_scanInProgress && (!storage || storage->path != m_scanningFolder))
        m_scan.cancel();
    co_await waitForScanToFinish();
    if (!self || m_disposed)
        co_return;
    if (m_scanInProgress && (!storage || storage->path != m_scanningFolder))
        m_scan.cancel(); // still in its listing: it stops there and finds its database closed
    // The message of an earlier failed opening goes away before this attempt, so it is not shown
    // while the new load runs.
    if (m_state.openFailure) {
        LibraryState retrying = m_state;
        retrying.openFailure.reset();
        emitState(std::move(retrying));
    }

    if (!storage) {
        QFuture<services::Outcome<void>> job =
            m_store.submit([](services::LibraryDatabase &db) { db.closeDatabase(); });
        services::Outcome<void> closed = co_await job;
        if (!self)
            co_return;
        closed.take();
        // Starts from a default state so that nothing of the storage being left remains; only the
        // chosen sort is carried over.
        LibraryState none;
        none.trackSort = m_state.trackSort;
        emitState(std::move(none));
        co_return;
    }

    // The job gets pointers to just the members it needs and copies of the shown lists, because it
    // runs on a worker while m_state belongs to the UI thread. The destructor waits for the jobs,
    // which keeps these pointers valid.
    const QString path = storage->path;
    const services::StorageService *service = &m_storageService;
    const services::LibraryContextStore *store = &m_contextStore;
    const services::TrackPaths *paths = &m_paths;
    QFuture<services::Outcome<LoadedLibrary>> job =
        m_store.submit([service, store, paths, path, shown = m_state.tracks, shownPlaylists = m_state.playlists,
                        sort = m_state.trackSort](services::LibraryDatabase &db) {
            service->ensureStorageDirectory(path);
            db.openDatabase(path); // keeps the connection when it is open from the same folder
            LoadedLibrary result;
            result.context = store->load(path);
            result.tracks = services::LibraryRepair::tracks(db, *paths, path);
            result.playlists = services::LibraryRepair::playlists(db);
            settleLoaded(result, shown, shownPlaylists, sort);
            return result;
        });
    services::Outcome<LoadedLibrary> outcome = co_await job;
    if (!self)
        co_return;
    LoadedLibrary loaded = outcome.take();

    // Copied after the await and not before, so that changes made to other fields while the job
    // ran are not overwritten.
    LibraryState next = m_state;
    next.storage = storage;
    // Has to come before the two moves below, since it reads both lists.
    next.context = models::sanitizeContext(loaded.context, loaded.tracks, loaded.playlists);
    next.tracks = std::move(loaded.tracks);
    next.playlists = std::move(loaded.playlists);
    const PresortedTracks presorted{next.tracks, next.trackSort, std::move(loaded.sortedTracks)};
    emitState(std::move(next), presorted);

    // Writes back the context as cleaned above. It is read from m_state because next has been
    // moved away.
    co_await saveContext(m_state.context);
    if (!self || m_disposed)
        co_return;
    // Awaited, so the timer's first interval counts from the end of this scan.
    co_await scanIfNeeded(false);
    if (!self || m_disposed)
        co_return;
    startScanTimer();
}

// Polls every 25 ms for at most 200 rounds, so it gives up after about 200 x 25 = 5000 ms. Callers
// must expect that the scan may still be running afterwards.
QCoro::Task<> LibraryController::waitForScanToFinish()
{
    QPointer<LibraryController> self(this);
    for (int attempt = 0; attempt < 200 && self && self->m_scanInProgress; ++attempt)
        co_await m_clock.sleep(std::chrono::milliseconds(25));
}

void LibraryController::startScanTimer()
{
    // Drops a timer that is still there, so two never tick side by side.
    stopScanTimer();
    m_scanTimer = m_clock.createTimer();
    // A tick during a running scan does nothing, as scanIfNeeded() returns at once while
    // m_scanInProgress is set.
    connect(m_scanTimer.get(), &platform::Timer::timeout, this, [this] { scanIfNeeded(false); });
    m_scanTimer->start(kScanInterval);
}

// May be called with no timer present, as happens when the destructor follows dispose().
void LibraryController::stopScanTimer()
{
    if (!m_scanTimer)
        return;
    m_scanTimer->stop();
    m_scanTimer.reset();
}

// The tracks stay the same; emitState() notices that the sort differs from the cached one and
// sorts again. Setting the current sort gives an equal state and no signal.
void LibraryController::setTrackSort(models::TrackSort sort)
{
    LibraryState next = m_state;
    next.trackSort = sort;
    emitState(std::move(next));
}

QList<Track> LibraryController::orderedTracksForScope(const models::PlaybackScope &scope) const
{
    const Playlist *playlist = nullptr;
    if (scope.type == models::ScopeType::playlist && scope.playlistId) {
        for (const Playlist &p : m_state.playlists) {
            if (p.id == *scope.playlistId) {
                playlist = &p;
                break;
            }
        }
    }
    // Any other scope, a missing playlist id or an unknown one gives the whole library in the
    // chosen sort.
    if (!playlist)
        return m_sortedTracks;

    QList<models::PlaylistEntry> entries = playlist->entries;
    // Newest additions first. The sort is stable, so entries added at the same time keep their
    // stored order: times 10, 30, 30 give the two 30s as they stood, then 10.
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const models::PlaylistEntry &a, const models::PlaylistEntry &b) { return a.addedAt > b.addedAt; });
    // Built once, so that each entry is a hash lookup and not a pass over the tracks. Tracks
    // without a uid stay out of byUid, because an empty uid identifies nothing.
    QHash<qint64, qsizetype> byId;
    QHash<QString, qsizetype> byUid;
    for (qsizetype i = 0; i < m_state.tracks.size(); ++i) {
        byId.insert(m_state.tracks[i].id, i);
        if (!m_state.tracks[i].trackUid.isEmpty())
            byUid.insert(m_state.tracks[i].trackUid, i);
    }
    QList<Track> result;
    result.reserve(entries.size());
    for (const models::PlaylistEntry &entry : entries) {
        // The id is tried first and the uid only when the id is unknown: an entry with id 7 and
        // uid "a" still finds a track now listed as id 12 with uid "a". An entry that matches
        // neither is left out, so the result can be shorter than the playlist.
        std::optional<qsizetype> index;
        if (auto byIdIt = byId.constFind(entry.trackId); byIdIt != byId.constEnd()) {
            index = *byIdIt;
        } else if (entry.trackUid && !entry.trackUid->isEmpty()) {
            if (auto byUidIt = byUid.constFind(*entry.trackUid); byUidIt != byUid.constEnd())
                index = *byUidIt;
        }
        if (index)
            result.push_back(m_state.tracks[*index]);
    }
    return result;
}

// Reads the lists again from the database that is already open, after an edit made there. Unlike a
// storage change it does not load the context, but checks the current one against the new lists.
QCoro::Task<> LibraryController::refreshStateFromDb()
{
    QPointer<LibraryController> self(this);
    QFuture<services::Outcome<LoadedLibrary>> job =
        m_store.submit([shown = m_state.tracks, shownPlaylists = m_state.playlists,
                        sort = m_state.trackSort](services::LibraryDatabase &db) {
            LoadedLibrary result;
            // A closed database gives an empty track list.
            result.tracks = db.isOpen() ? db.tracksNewestFirst() : QList<Track>();
            result.playlists = services::LibraryRepair::playlists(db);
            settleLoaded(result, shown, shownPlaylists, sort);
            return result;
        });
    services::Outcome<LoadedLibrary> outcome = co_await job;
    if (!self)
        co_return;
    LoadedLibrary loaded = outcome.take();
    LibraryState next = m_state;
    next.context = models::sanitizeContext(m_state.context, loaded.tracks, loaded.playlists);
    next.tracks = std::move(loaded.tracks);
    next.playlists = std::move(loaded.playlists);
    const PresortedTracks presorted{next.tracks, next.trackSort, std::move(loaded.sortedTracks)};
    emitState(std::move(next), presorted);
    co_await saveContext(m_state.context);
}

// Saves first and shows afterwards, so a failed save leaves the shown context as it was. In the
// meantime latestContext() answers with the pending one, and a second change can build on it.
QCoro::Task<> LibraryController::updateContext(LibraryContext context)
{
    QPointer<LibraryController> self(this);
    const std::optional<models::StorageInfo> storage = m_state.storage;
    // Tells overlapping calls apart: if calls 1 and 2 are both saving and 1 ends first, 1 no
    // longer equals m_contextSerial, and the pending context of call 2 stays.
    const quint64 serial = ++m_contextSerial;
    m_savingContext = context;
    m_savingStorage = storage;
    try {
        co_await saveContext(context);
    } catch (...) {
        if (self && serial == m_contextSerial)
            m_savingContext.reset();
        throw;
    }
    if (!self)
        co_return;
    if (serial == m_contextSerial)
        m_savingContext.reset();
    // Another storage was selected during the save; this context belongs to the former one and
    // must not enter the new state.
    if (m_state.storage != storage)
        co_return;
    LibraryState next = m_state;
    next.context = std::move(context);
    emitState(std::move(next));
}

const LibraryContext &LibraryController::latestContext() const
{
    // A pending context counts only for the storage it was made for; after a storage change the
    // shown one is used.
    return m_savingContext && m_savingStorage == m_state.storage ? *m_savingContext : m_state.context;
}

QCoro::Task<> LibraryController::saveContext(LibraryContext context)
{
    if (!m_state.storage)
        co_return;
    const services::LibraryContextStore *store = &m_contextStore;
    // The path and the context are copied into the job, so later state changes do not alter what
    // is written. The database argument is unused, but as a job of m_store the save is covered by
    // the destructor's wait.
    QFuture<services::Outcome<void>> job = m_store.submit(
        [store, path = m_state.storage->path, context](services::LibraryDatabase &) { store->save(path, context); });
    services::Outcome<void> saved = co_await job;
    saved.take();
}

// Ends the work without blocking the caller: the timer, the scan and the storage signal are
// stopped at once, while the database is closed later, after waiting for the scan. Further calls
// do nothing.
void LibraryController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    stopScanTimer();
    m_scan.cancel();
    QObject::disconnect(m_selectionConnection);
    // The pointer is passed as a parameter and not captured: parameters are copied into the
    // coroutine frame, whereas captures would die with the temporary lambda at the end of this
    // statement.
    [](QPointer<LibraryController> self) -> QCoro::Task<> {
        co_await self->waitForScanToFinish();
        if (!self)
            co_return;
        QFuture<services::Outcome<void>> job =
            self->m_store.submit([](services::LibraryDatabase &db) { db.closeDatabase(); });
        co_await job;
    }(QPointer<LibraryController>(this));
}

// Changes the shown track only and writes nothing to the database. An unknown id leaves the copy
// equal to m_state, so no signal goes out.
void LibraryController::applyTrackContentHash(qint64 trackId, const QString &hash)
{
    LibraryState next = m_state;
    for (Track &track : next.tracks) {
        if (track.id == trackId)
            track.contentSha256 = hash;
    }
    emitState(std::move(next));
}

// ---- Folder scan ----

QCoro::Task<> LibraryController::rescan(bool force) { co_await scanIfNeeded(force); }

// Runs one scan from claim to report. Without a storage, or while another scan runs, it returns at
// once and does not wait for that scan.
QCoro::Task<> LibraryController::scanIfNeeded(bool force)
{
    if (!m_state.storage || m_scanInProgress)
        co_return;
    const StorageInfo storage = *m_state.storage;
    m_scanInProgress = true; // claimed before the first suspension so no second scan starts
    m_scanningFolder = storage.path;
    // A scan started at generation 4 finds 5 after a storage change, and its results are then
    // ignored.
    const quint64 generation = m_storageGeneration;
    // The scan's result is taken only while its storage is still the selected one (no storage
    // change was asked for since it started).
    const auto stillSelected = [this, generation] { return generation == m_storageGeneration && !m_disposed; };
    QPointer<LibraryController> self(this);
    bool open = false;
    // A failed query counts as a closed database: open stays false and no scan begins.
    try {
        QFuture<services::Outcome<bool>> job =
            m_store.submit([](services::LibraryDatabase &db) { return db.isOpen(); });
        open = (co_await job).take();
    } catch (...) {
    }
    if (!self)
        co_return;
    if (!open || m_disposed) {
        // Gives the claim back; otherwise no later scan could start.
        m_scanInProgress = false;
        co_return;
    }

    LibraryState scanning = m_state;
    scanning.isScanning = true;
    emitState(std::move(scanning));

    std::optional<ScanSummary> summary;
    try {
        services::LibraryScan::Start start;
        start.storage = storage;
        start.force = force;
        start.lastHash = m_state.context.lastHash;
        if (!m_state.tracks.isEmpty())
            start.knownTrackId = m_state.tracks.constFirst().id;
        // The scan reports through two callbacks, one showing what it wrote and one saving the
        // context. Both check stillSelected() when called, since the storage may have changed
        // since the start.
        QCoro::Task<std::optional<ScanSummary>> scan = m_scan.run(
            std::move(start),
            [this, stillSelected](services::LibraryScan::Written written) {
                if (!stillSelected())
                    return;
                LibraryState next = m_state;
                // This fingerprint is what the next scan receives as start.lastHash.
                next.context.lastHash = written.fingerprint;
                next.context = models::sanitizeContext(next.context, written.tracks, written.playlists);
                next.tracks = std::move(written.tracks);
                next.playlists = std::move(written.playlists);
                // No presorted list is passed here, so emitState() sorts changed tracks itself.
                emitState(std::move(next));
            },
            [this, stillSelected]() -> QCoro::Task<> {
                if (stillSelected())
                    return saveContext(m_state.context);
                // The callback has to return a task, so with nothing to save it returns one that
                // is already finished.
                return []() -> QCoro::Task<> { co_return; }();
            });
        summary = co_await std::move(scan);
    } catch (const std::exception &e) {
        if (self) {
            // A failed scan is reported and then takes the common way out below, which clears both
            // scanning flags.
            const QString message = QString::fromUtf8(e.what());
            qCWarning(lcLibrary).noquote() << u"Scan failed: "_s + message;
            Q_EMIT scanFailed(message);
        }
    }
    if (!self)
        co_return;
    // Cleared before the signals, so that a listener may ask for a new scan straight away.
    m_scanInProgress = false;
    LibraryState done = m_state;
    done.isScanning = false;
    emitState(std::move(done));
    // Comes last, so listeners find isScanning already false. There is no summary after a failure.
    if (summary)
        Q_EMIT scanCompleted(*summary);
}

// ---- Playlist and track edits ----

QCoro::Task<> LibraryController::applyPlaylistEdit(QCoro::Task<std::optional<QList<Playlist>>> edit)
{
    // The shared ending of the playlist edits: waits for the edit and puts the lists it returns
    // into the state. An edit that returns none leaves the state alone.
    QPointer<LibraryController> self(this);
    std::optional<QList<Playlist>> playlists = co_await std::move(edit);
    if (!self || !playlists)
        co_return;
    LibraryState next = m_state;
    next.playlists = std::move(*playlists);
    emitState(std::move(next));
}

QCoro::Task<> LibraryController::createPlaylist(QString name, QList<qint64> trackIds)
{
    if (!m_state.storage)
        co_return;
    // Tasks are named before they are awaited: g++ 12 may destroy a temporary in a co_await
    // operand twice.
    QCoro::Task<> edit = applyPlaylistEdit(
        m_edits.createPlaylist(*m_state.storage, std::move(name), std::move(trackIds), m_state.tracks));
    co_await std::move(edit);
}

QCoro::Task<> LibraryController::renamePlaylist(qint64 playlistId, QString name)
{
    if (!m_state.storage)
        co_return;
    QCoro::Task<> edit = applyPlaylistEdit(m_edits.renamePlaylist(*m_state.storage, playlistId, std::move(name)));
    co_await std::move(edit);
}

QCoro::Task<> LibraryController::deletePlaylists(QList<qint64> playlistIds)
{
    if (playlistIds.isEmpty())
        co_return;
    // Does not use applyPlaylistEdit(), because the context must also be checked against the
    // remaining playlists and saved.
    QPointer<LibraryController> self(this);
    QCoro::Task<std::optional<QList<Playlist>>> edit = m_edits.deletePlaylists(m_state.storage, std::move(playlistIds));
    std::optional<QList<Playlist>> playlists = co_await std::move(edit);
    if (!self || !playlists)
        co_return;
    LibraryState next = m_state;
    // Reads the remaining playlists, so it has to run before they are moved into the state.
    next.context = models::sanitizeContext(m_state.context, m_state.tracks, *playlists);
    next.playlists = std::move(*playlists);
    emitState(std::move(next));
    co_await saveContext(m_state.context);
}

QCoro::Task<> LibraryController::addTracksToPlaylist(qint64 playlistId, QList<qint64> trackIds)
{
    if (!m_state.storage)
        co_return;
    QCoro::Task<> edit = applyPlaylistEdit(
        m_edits.addTracksToPlaylist(*m_state.storage, playlistId, std::move(trackIds), m_state.tracks));
    co_await std::move(edit);
}

QCoro::Task<> LibraryController::removeTracksFromPlaylist(qint64 playlistId, QList<qint64> trackIds)
{
    if (!m_state.storage)
        co_return;
    QCoro::Task<> edit = applyPlaylistEdit(
        m_edits.removeTracksFromPlaylist(*m_state.storage, playlistId, std::move(trackIds), m_state.tracks));
    co_await std::move(edit);
}

QCoro::Task<> LibraryController::removeTracksFromPlaylists(QSet<qint64> trackIds,
                                                           std::optional<QSet<QString>> trackUids)
{
    // This edit returns no lists, so the shown playlists stay as they are until the state is next
    // refreshed.
    QCoro::Task<> edit = m_edits.removeTracksFromPlaylists(std::move(trackIds), std::move(trackUids));
    co_await std::move(edit);
}

QCoro::Task<QList<Track>> LibraryController::deleteTracks(QList<qint64> trackIds)
{
    if (!m_state.storage)
        co_return {};
    QList<qint64> ids; // the given ids once each, the library's order first
    QSet<qint64> wanted(trackIds.begin(), trackIds.end());
    for (const Track &track : m_state.tracks) {
        // remove() is true only the first time an id is met, which filters and drops duplicates in
        // one step. With library order 5, 3, 8 and given ids 3, 9, 5, 3 the loops yield 5, 3, then
        // 9.
        if (wanted.remove(track.id))
            ids.push_back(track.id);
    }
    for (qint64 id : std::as_const(trackIds)) {
        if (wanted.remove(id))
            ids.push_back(id);
    }

    QPointer<LibraryController> self(this);
    QCoro::Task<std::optional<QList<Track>>> deletion = m_edits.deleteTracks(*m_state.storage, std::move(ids));
    std::optional<QList<Track>> kept = co_await std::move(deletion);
    if (!self || !kept)
        co_return {};
    // Comes before the scan, so that the scan takes its starting values from a state without the
    // deleted tracks.
    co_await refreshStateFromDb();
    // Not awaited: the caller gets its answer while the forced scan goes on.
    if (self && !m_disposed)
        scanIfNeeded(true);
    co_return std::move(*kept);
}

} // namespace ondrel::state
