#include "library_controller.h"
#include "state/pool_job.h"

#include "config/log_categories.h"
#include "platform/clock.h"
#include "platform/path_rules.h"
#include "services/library_database.h"
#include "services/text_repair.h"
#include "state/storage_controller.h"
#include "services/random_id.h"

#include <QHash>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent>
#include <QCoroFuture>

#include <algorithm>
#include <exception>
#include <type_traits>

namespace ondrel::state {

using services::newUuid;

using namespace Qt::StringLiterals;
using models::LibraryContext;
using models::Playlist;
using models::StorageInfo;
using models::Track;

namespace {

struct LoadedLibrary
{
    LibraryContext context;
    QList<Track> tracks;
    QList<Playlist> playlists;
};

} // namespace

LibraryController::LibraryController(StorageController &storages, platform::Clock &clock, QObject *parent)
    : LibraryController(storages, clock, platform::PathRules::native(), parent)
{
}

LibraryController::LibraryController(StorageController &storages, platform::Clock &clock,
                                     const platform::PathRules &rules, QObject *parent)
    : QObject(parent),
      m_clock(clock),
      m_storageService(rules),
      m_contextStore(m_storageService),
      m_paths(rules),
      m_database(std::make_unique<services::LibraryDatabase>(m_storageService)),
      m_storageChanges(QtFuture::makeReadyFuture())
{
    m_databasePool.setMaxThreadCount(1);
    if (const std::optional<StorageInfo> &selected = storages.state().selected)
        onStorageChanged(*selected);
    m_selectionConnection = connect(&storages, &StorageController::selectedChanged, this,
            [this](const std::optional<StorageInfo> &next, const std::optional<StorageInfo> &) {
                onStorageChanged(next);
            });
}

LibraryController::~LibraryController()
{
    m_disposed = true;
    stopScanTimer();
    // Jobs hold raw pointers to the database, the store and the path rules.
    m_databasePool.waitForDone();
}

void LibraryController::emitState(LibraryState next)
{
    if (next == m_state)
        return;
    LibraryState previous = std::exchange(m_state, std::move(next));
    // Listeners get their own copy: one that changes the state while being told of it must
    // not change what the listeners after it are told.
    const auto current = m_state;
    Q_EMIT stateChanged(current, previous);
}

QCoro::Task<> LibraryController::onStorageChanged(std::optional<StorageInfo> storage)
{
    QFuture<void> previous = m_storageChanges;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    m_storageChanges = done->future();

    QPointer<LibraryController> self(this);
    if (!previous.isFinished())
        co_await previous;
    if (self) {
        try {
            co_await self->applyStorageChanged(std::move(storage));
        } catch (const std::exception &e) {
            if (self && !self->m_disposed)
                qCWarning(lcLibrary).noquote() << u"Storage change failed: "_s + QString::fromUtf8(e.what());
        }
    }
    done->finish();
}

QCoro::Task<> LibraryController::applyStorageChanged(std::optional<StorageInfo> storage)
{
    if (m_disposed)
        co_return;
    stopScanTimer();
    QPointer<LibraryController> self(this);
    co_await waitForScanToFinish();
    if (!self || m_disposed)
        co_return;

    services::LibraryDatabase *db = m_database.get();
    if (!storage) {
        QFuture<Outcome<void>> job = runOnPool(&m_databasePool, [db] { db->closeDatabase(); });
        Outcome<void> closed = co_await job;
        if (!self)
            co_return;
        closed.take();
        emitState(LibraryState{});
        co_return;
    }

    const QString path = storage->path;
    const services::StorageService *service = &m_storageService;
    const services::LibraryContextStore *store = &m_contextStore;
    const services::TrackPaths *paths = &m_paths;
    QFuture<Outcome<LoadedLibrary>> job = runOnPool(&m_databasePool, [db, service, store, paths, path] {
        service->ensureStorageDirectory(path);
        db->openDatabase(path); // keeps the connection when it is open from the same folder
        LoadedLibrary result;
        result.context = store->load(path);
        result.tracks = normalizeTracks(*db, *paths, loadTracks(*db), path);
        result.playlists = normalizePlaylists(*db, loadPlaylists(*db));
        return result;
    });
    Outcome<LoadedLibrary> outcome = co_await job;
    if (!self)
        co_return;
    LoadedLibrary loaded = outcome.take();

    LibraryState next = m_state;
    next.storage = storage;
    next.context = models::sanitizeContext(loaded.context, loaded.tracks, loaded.playlists);
    next.tracks = std::move(loaded.tracks);
    next.playlists = std::move(loaded.playlists);
    emitState(std::move(next));

    co_await saveContext(m_state.context);
    if (!self || m_disposed)
        co_return;
    co_await scanIfNeeded(false);
    if (!self || m_disposed)
        co_return;
    startScanTimer();
}

QCoro::Task<> LibraryController::waitForScanToFinish()
{
    QPointer<LibraryController> self(this);
    for (int attempt = 0; attempt < 200 && self && self->m_scanInProgress; ++attempt)
        co_await m_clock.sleep(std::chrono::milliseconds(25));
}

void LibraryController::startScanTimer()
{
    stopScanTimer();
    m_scanTimer = m_clock.createTimer();
    connect(m_scanTimer.get(), &platform::Timer::timeout, this, [this] { scanIfNeeded(false); });
    m_scanTimer->start(kScanInterval);
}

void LibraryController::stopScanTimer()
{
    if (!m_scanTimer)
        return;
    m_scanTimer->stop();
    m_scanTimer.reset();
}

QList<Track> LibraryController::loadTracks(services::LibraryDatabase &db)
{
    return db.isOpen() ? db.tracksNewestFirst() : QList<Track>();
}

QList<Playlist> LibraryController::loadPlaylists(services::LibraryDatabase &db)
{
    return db.isOpen() ? db.playlistsNewestFirst() : QList<Playlist>();
}

QList<Track> LibraryController::normalizeTracks(services::LibraryDatabase &db, const services::TrackPaths &paths,
                                                const QList<Track> &tracks, const QString &storagePath)
{
    if (!db.isOpen() || tracks.isEmpty())
        return tracks;
    const platform::PathRules &rules = paths.rules();
    QList<Track> changed;
    for (const Track &stored : tracks) {
        Track track = stored;
        track.path = paths.normalizeTrackPath(stored.path, storagePath);
        const std::optional<QString> migrated = paths.migrateEncryptedTrackPath(track, storagePath);
        if (migrated && !migrated->isEmpty())
            track.path = *migrated;
        const bool newUid = track.trackUid.isEmpty();
        if (newUid)
            track.trackUid = newUuid();

        QString title = services::TextRepair::fixMojibake(stored.title).trimmed();
        if (title.isEmpty() || services::TextRepair::looksBroken(title))
            title = rules.basenameWithoutExtension(track.path);
        std::optional<QString> artist;
        if (stored.artist) {
            const QString repaired = services::TextRepair::fixMojibake(*stored.artist).trimmed();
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

QList<Playlist> LibraryController::normalizePlaylists(services::LibraryDatabase &db, const QList<Playlist> &playlists)
{
    if (!db.isOpen() || playlists.isEmpty())
        return playlists;
    QList<Playlist> changed;
    for (const Playlist &stored : playlists) {
        Playlist playlist = stored;
        if (playlist.playlistUid.isEmpty())
            playlist.playlistUid = newUuid();
        const auto updatedMs = std::chrono::floor<std::chrono::milliseconds>(playlist.updatedAt.time_since_epoch());
        if (updatedMs.count() < 1)
            playlist.updatedAt = playlist.createdAt;
        if (playlist != stored)
            changed.push_back(std::move(playlist));
    }
    if (changed.isEmpty())
        return playlists;
    db.write([&] { db.putPlaylists(changed); });
    return loadPlaylists(db);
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
    if (!playlist)
        return m_state.tracks;

    QList<models::PlaylistEntry> entries = playlist->entries;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const models::PlaylistEntry &a, const models::PlaylistEntry &b) { return a.addedAt > b.addedAt; });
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

QCoro::Task<> LibraryController::refreshStateFromDb()
{
    QPointer<LibraryController> self(this);
    services::LibraryDatabase *db = m_database.get();
    QFuture<Outcome<LoadedLibrary>> job = runOnPool(&m_databasePool, [db] {
        LoadedLibrary result;
        result.tracks = loadTracks(*db);
        result.playlists = normalizePlaylists(*db, loadPlaylists(*db));
        return result;
    });
    Outcome<LoadedLibrary> outcome = co_await job;
    if (!self)
        co_return;
    LoadedLibrary loaded = outcome.take();
    LibraryState next = m_state;
    next.context = models::sanitizeContext(m_state.context, loaded.tracks, loaded.playlists);
    next.tracks = std::move(loaded.tracks);
    next.playlists = std::move(loaded.playlists);
    emitState(std::move(next));
    co_await saveContext(m_state.context);
}

QCoro::Task<> LibraryController::updateContext(LibraryContext context)
{
    LibraryState next = m_state;
    next.context = context;
    emitState(std::move(next));
    co_await saveContext(std::move(context));
}

QCoro::Task<> LibraryController::saveContext(LibraryContext context)
{
    if (!m_state.storage)
        co_return;
    const services::LibraryContextStore *store = &m_contextStore;
    QFuture<Outcome<void>> job =
        runOnPool(&m_databasePool, [store, path = m_state.storage->path, context] { store->save(path, context); });
    Outcome<void> saved = co_await job;
    saved.take();
}

void LibraryController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    stopScanTimer();
    QObject::disconnect(m_selectionConnection);
    [](QPointer<LibraryController> self) -> QCoro::Task<> {
        co_await self->waitForScanToFinish();
        if (!self)
            co_return;
        services::LibraryDatabase *db = self->m_database.get();
        QFuture<Outcome<void>> job = runOnPool(&self->m_databasePool, [db] { db->closeDatabase(); });
        co_await job;
    }(QPointer<LibraryController>(this));
}

} // namespace ondrel::state
