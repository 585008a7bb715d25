#include "launch_opener.h"

#include "app/routes.h"
#include "config/log_categories.h"
#include "config/log_text.h"
#include "platform/path_rules.h"
#include "services/common/random_id.h"
#include "services/library/storage_service.h"
#include "state/library_controller.h"
#include "state/playback_controller.h"
#include "state/storage_controller.h"

#include <QCoroSignal>
#include <QPointer>

#include <coroutine>

using namespace Qt::StringLiterals;

namespace ondrel::app {

namespace {

const platform::PathRules &rules() { return platform::PathRules::native(); }

bool holds(const QString &storagePath, const QString &path)
{
    return rules().equals(storagePath, path) || rules().isWithin(storagePath, path);
}

// Resumes the awaiting coroutine on a later turn of the event loop, after the library's next state
// change; never, once `context` is gone. (Awaiting the signal through qCoro resumes once per
// emission queued before the first resume, which a burst of state changes makes more than one.)
struct NextLibraryChange
{
    state::LibraryController &library;
    QObject *context;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        QObject::connect(
            &library, &state::LibraryController::stateChanged, context,
            [context = context, waiting] {
                QMetaObject::invokeMethod(
                    context, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
            },
            Qt::SingleShotConnection);
    }
    void await_resume() const noexcept {}
};

} // namespace

LaunchOpener::LaunchOpener(state::StorageController &storages, state::LibraryController &library,
                           state::PlaybackController &playback, Router &router, QObject *parent)
    : QObject(parent), m_storages(storages), m_library(library), m_playback(playback), m_router(router)
{}

std::optional<models::StorageInfo> LaunchOpener::storageHolding(const QList<models::StorageInfo> &storages,
                                                                const QString &folder)
{
    std::optional<models::StorageInfo> found;
    for (const models::StorageInfo &storage : storages) {
        if (services::StorageService::isDocumentProviderPath(storage.path) || !holds(storage.path, folder))
            continue;
        if (!found || rules().isWithin(found->path, storage.path))
            found = storage;
    }
    return found;
}

QCoro::Task<std::optional<models::StorageInfo>> LaunchOpener::selectStorageFor(const QString &folder)
{
    QPointer<LaunchOpener> self(this);
    if (m_storages.state().isLoading)
        co_await qCoro(&m_storages, &state::StorageController::loadFinished);
    if (!self)
        co_return std::nullopt;
    if (std::optional<models::StorageInfo> registered = storageHolding(m_storages.state().storages, folder)) {
        co_await m_storages.selectStorage(*registered);
        co_return registered;
    }
    const services::StorageService &service = m_storages.storageService();
    try {
        service.ensureStorageDirectory(folder);
    } catch (const std::exception &e) {
        qCWarning(lcStorage).noquote() << "Cannot prepare the storage folder:" << printableText(e.what());
        co_return std::nullopt;
    }
    models::StorageInfo info;
    info.id = services::newUuid();
    info.path = folder;
    info.name = service.storageNameFromPath(folder);
    co_await m_storages.addStorage(info);
    // addStorage may take the id and vault link from a link file already in the folder.
    co_return m_storages.state().selected;
}

bool LaunchOpener::libraryShows(const QString &storagePath) const
{
    const std::optional<models::StorageInfo> &shown = m_library.state().storage;
    return shown && rules().equals(shown->path, storagePath);
}

std::optional<models::Track> LaunchOpener::trackToPlay(const LaunchTarget &target, const QString &storagePath) const
{
    const services::TrackPaths &paths = m_library.trackPaths();
    const QList<models::Track> ordered = m_library.orderedTracksForScope(models::PlaybackScope::allTracks());
    for (const models::Track &track : ordered) {
        const QString path = paths.resolveTrackPath(track.path, storagePath);
        if (target.file ? rules().equals(path, *target.file) : holds(target.folder, path))
            return track;
    }
    return std::nullopt;
}

QCoro::Task<bool> LaunchOpener::open(LaunchTarget target)
{
    QPointer<LaunchOpener> self(this);
    const std::optional<models::StorageInfo> storage = co_await selectStorageFor(target.folder);
    if (!self || !storage)
        co_return false;
    m_router.go(u"/home"_s);

    // Scans seen to end since the library showed the storage; a forced scan is asked for
    // whenever none runs and the target is not listed yet.
    int scansEnded = 0;
    bool scanAsked = false;
    for (;;) {
        if (libraryShows(storage->path)) {
            if (std::optional<models::Track> track = trackToPlay(target, storage->path)) {
                co_await m_playback.playTrack(*track, models::PlaybackScope::allTracks());
                co_return true;
            }
            if (scansEnded >= 2) {
                qCWarning(lcApp) << "Nothing to play in what the player was started with";
                co_return false;
            }
            if (!m_library.state().isScanning && !scanAsked) {
                scanAsked = true;
                QCoro::connect(m_library.rescan(true), this, [] {});
            }
        } else if (const std::optional<state::LibraryOpenFailure> &failure = m_library.state().openFailure;
                   failure && rules().equals(failure->storage.path, storage->path)) {
            qCWarning(lcApp) << "The storage to play from could not be opened";
            co_return false;
        } else if (const std::optional<models::StorageInfo> &selected = m_storages.state().selected;
                   !selected || !rules().equals(selected->path, storage->path)) {
            co_return false; // another storage was chosen meanwhile
        }
        const bool wasScanning = m_library.state().isScanning;
        co_await NextLibraryChange{m_library, this};
        if (wasScanning && !m_library.state().isScanning && libraryShows(storage->path)) {
            ++scansEnded;
            scanAsked = false;
        }
    }
}

} // namespace ondrel::app
