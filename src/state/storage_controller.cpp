/*
 * Keeps the registry of storage folders in step across memory, the settings store and the folders'
 * link files. Construction starts load, which reads on a worker; the operations wait for it
 * through whenLoaded, work out a new list from m_state, publish it through emitState and then
 * save. A coroutine that has waited for a worker checks a QPointer before it touches members
 * again, since the object may be gone by then. The futures of these workers go through keepWorker,
 * so that the destructor can wait for them.
 */
#include "storage_controller.h"

#include "config/log_categories.h"
#include "config/log_text.h"
#include "services/settings/app_settings_store.h"
#include "services/library/storage_service.h"
#include "services/common/random_id.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>
#include <QCoroFuture>
#include <QCoroSignal>

namespace ondrel::state {

using services::newUuid;

using models::StorageInfo;
using models::StorageState;

namespace {

// A link file's text member, trimmed, when it is not empty.
std::optional<QString> nonEmptyTrimmed(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// The link file wins over the registry entry, but field by field: a missing or blank value leaves
// the one in info. For an entry with id "a" and vault "v1", a link file with id " b " and no vault
// gives id "b" and vault "v1".
StorageInfo applyLinkage(StorageInfo info, const std::optional<services::Linkage> &linkage)
{
    if (!linkage)
        return info;
    if (auto id = nonEmptyTrimmed(linkage->localStorageId))
        info.id = *id;
    if (auto vault = nonEmptyTrimmed(linkage->linkedVaultId))
        info.linkedVaultId = *vault;
    return info;
}

// What load's worker hands back in one piece: the entries with their link data merged in, and the
// saved path from which the selection is worked out.
struct LoadedRegistry
{
    QList<StorageInfo> storages;
    std::optional<QString> lastStoragePath;
};

} // namespace

StorageController::StorageController(std::unique_ptr<services::AppSettingsStore> store,
                                     std::unique_ptr<services::StorageService> service, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_service(std::move(service))
{
    load();
}

StorageController::~StorageController()
{
    // The workers use the store and the service, which die with this object.
    for (QFuture<void> &worker : m_workers)
        worker.waitForFinished();
}

void StorageController::keepWorker(QFuture<void> worker)
{
    // Pruning on each call keeps the list from growing with every operation; a finished future
    // needs no wait.
    m_workers.removeIf([](const QFuture<void> &w) { return w.isFinished(); });
    m_workers.push_back(std::move(worker));
}

QList<StorageInfo> StorageController::upsertStorage(const QList<StorageInfo> &storages, const StorageInfo &info)
{
    QList<StorageInfo> list;
    list.reserve(storages.size() + 1);
    for (const StorageInfo &s : storages) {
        if (s.path != info.path)
            list.push_back(s);
    }
    // The entry goes last even when it replaces an earlier one: paths [A, B, C] with a new entry
    // for A become [B, C, A]. load falls back on the last entry, so the end of the list stands for
    // the latest choice.
    list.push_back(info);
    return list;
}

void StorageController::emitState(StorageState next)
{
    if (next == m_state)
        return;
    const StorageState previous = std::exchange(m_state, std::move(next));
    // Listeners get their own copy: one that changes the registry while being told of a
    // change must not change what the listeners after it are told.
    const StorageState current = m_state;
    Q_EMIT stateChanged(current, previous);
    if (current.selected != previous.selected)
        Q_EMIT selectedChanged(current.selected, previous.selected);
}

void StorageController::saveSettings(const QList<StorageInfo> &storages, const std::optional<QString> &selectedPath)
{
    m_store->save(models::AppSettings{storages, selectedPath});
}

QCoro::Task<> StorageController::load()
{
    QPointer<StorageController> self(this);
    // The worker gets plain pointers instead of this. They stay valid because the destructor waits
    // for the kept futures before the members are destroyed.
    services::AppSettingsStore *store = m_store.get();
    const services::StorageService *service = m_service.get();
    QFuture<LoadedRegistry> work = QtConcurrent::run([store, service]() {
        LoadedRegistry result;
        models::AppSettings settings;
        // A failed read is only logged, so the load still goes on to loadFinished and the
        // operations waiting for it resume.
        try {
            settings = store->load();
        } catch (const std::exception &e) {
            qCWarning(lcStorage).noquote() << "Settings could not be read:" << printableText(e.what());
        }
        result.lastStoragePath = settings.lastStoragePath;
        for (StorageInfo info : settings.storages) {
            // The new id is provisional: the link file read next may replace it, so a folder that
            // already has an identity keeps it.
            if (info.id.isEmpty())
                info.id = newUuid();
            const std::optional<services::Linkage> linkage = service->readLinkage(info.path);
            result.storages.push_back(applyLinkage(std::move(info), linkage));
        }
        for (const StorageInfo &info : result.storages) {
            // A storage on a disk that is not attached keeps its entry; its link file is
            // written again at the next start that finds the folder.
            if (services::StorageService::isDocumentProviderPath(info.path))
                continue;
            // A relative path would be resolved against the working directory of the process,
            // where isDir could match an unrelated folder.
            if (!QFileInfo(info.path).isAbsolute() || !QFileInfo(info.path).isDir()) {
                qCWarning(lcStorage).noquote()
                    << "Storage folder is not available, link file not written:" << printableText(info.path);
                continue;
            }
            // Caught per storage, so that one folder that cannot be written does not keep the
            // others from getting their link files.
            try {
                service->writeLinkage(info.path, info.linkedVaultId, info.id);
            } catch (const std::exception &e) {
                qCWarning(lcStorage).noquote() << "Link file write failed:" << printableText(e.what());
            }
        }
        return result;
    });
    // Kept before the wait: if the object is destroyed while this coroutine is suspended, the
    // destructor must already find the worker in m_workers.
    keepWorker(QFuture<void>(work));
    LoadedRegistry loaded = co_await work;
    if (!self)
        co_return;

    std::optional<StorageInfo> selected;
    for (const StorageInfo &info : loaded.storages) {
        if (loaded.lastStoragePath && info.path == *loaded.lastStoragePath) {
            selected = info;
            break;
        }
    }
    // Reached when no path was saved or the saved one matches no entry: with "/x" saved and
    // entries [A, B], B is selected.
    if (!selected && !loaded.storages.isEmpty())
        selected = loaded.storages.last();
    // The false is isLoading: from here on whenLoaded completes at once.
    emitState(StorageState{loaded.storages, selected, false});

    // Saves only when the fallback above picked the selection; a saved path that was found needs
    // no write, and an empty registry is not written either.
    if (selected && (!loaded.lastStoragePath || *loaded.lastStoragePath != selected->path)) {
        try {
            saveSettings(loaded.storages, selected->path);
        } catch (const std::exception &e) {
            qCWarning(lcStorage).noquote() << "Settings save failed:" << printableText(e.what());
        }
    }
    // Waiting operations resume on this signal. Emitting it after the save keeps the list loaded
    // above from overwriting what they save.
    Q_EMIT loadFinished();
}

QCoro::Task<> StorageController::whenLoaded()
{
    if (!m_state.isLoading)
        co_return;
    co_await qCoro(this, &StorageController::loadFinished);
}

QCoro::Task<> StorageController::addStorage(StorageInfo info)
{
    co_await whenLoaded();
    QPointer<StorageController> self(this);
    // Read on a worker: the folder may sit on a slow or hanging disk.
    const services::StorageService *service = m_service.get();
    QFuture<std::optional<services::Linkage>> reading =
        QtConcurrent::run([service, path = info.path] { return service->readLinkage(path); });
    keepWorker(QFuture<void>(reading));
    const std::optional<services::Linkage> linkage = co_await reading;
    if (!self)
        co_return;
    info = applyLinkage(std::move(info), linkage);
    // Built from the state after the read, not before it, so changes other operations made in the
    // meantime are kept.
    const QList<StorageInfo> list = upsertStorage(m_state.storages, info);
    emitState(StorageState{list, info, m_state.isLoading});
    saveSettings(list, info.path);
    m_service->writeLinkage(info.path, info.linkedVaultId, info.id);
    co_return;
}

QCoro::Task<> StorageController::selectStorage(StorageInfo info)
{
    co_await whenLoaded();
    // Unlike addStorage, this does not read the link file: info is stored as handed in and
    // replaces the whole entry with its path, so it has to be current.
    const QList<StorageInfo> list = upsertStorage(m_state.storages, info);
    emitState(StorageState{list, info, m_state.isLoading});
    saveSettings(list, info.path);
    co_return;
}

QCoro::Task<> StorageController::forgetStorages(QSet<QString> paths)
{
    co_await whenLoaded();
    // The worker gets copies, as it needs isInternal for each path and must not read m_state from
    // its own thread.
    QList<StorageInfo> doomed;
    for (const StorageInfo &s : m_state.storages) {
        if (paths.contains(s.path))
            doomed.push_back(s);
    }
    QPointer<StorageController> self(this);
    const services::StorageService *service = m_service.get();
    QFuture<void> deletion = QtConcurrent::run([service, doomed] {
        for (const StorageInfo &s : doomed)
            service->deleteStorageData(s.path, s.isInternal);
    });
    keepWorker(deletion);
    co_await deletion;
    if (!self)
        co_return;

    // Filtered from the current state again, so a storage added under another path during the
    // deletion stays.
    QList<StorageInfo> remaining;
    for (const StorageInfo &s : m_state.storages) {
        if (!paths.contains(s.path))
            remaining.push_back(s);
    }
    std::optional<StorageInfo> selected = m_state.selected;
    // The second test compares whole entries, not paths: the selection survives only as an exact
    // member of the remaining list.
    if (selected && (paths.contains(selected->path) || !remaining.contains(*selected)))
        selected.reset();
    emitState(StorageState{remaining, selected, m_state.isLoading});
    saveSettings(remaining, selected ? std::optional<QString>(selected->path) : std::nullopt);
}

QCoro::Task<> StorageController::linkStorageToVault(QString storageId, QString vaultId)
{
    return setVaultLink(std::move(storageId), std::move(vaultId));
}

QCoro::Task<> StorageController::unlinkStorageFromVault(QString storageId)
{
    return setVaultLink(std::move(storageId), std::nullopt);
}

QCoro::Task<> StorageController::setVaultLink(QString storageId, std::optional<QString> vaultId)
{
    co_await whenLoaded();
    QList<StorageInfo> list = m_state.storages;
    for (StorageInfo &s : list) {
        if (s.id == storageId)
            s = vaultId ? s.withLinkedVault(*vaultId) : s.withoutLinkedVault();
    }
    // The selection is a copy of its entry, so it is taken again from the changed list; otherwise
    // it would still show the old vault link.
    std::optional<StorageInfo> selected;
    if (m_state.selected) {
        for (const StorageInfo &s : list) {
            if (s.path == m_state.selected->path) {
                selected = s;
                break;
            }
        }
    }
    emitState(StorageState{list, selected, m_state.isLoading});
    for (const StorageInfo &s : list) {
        if (s.id == storageId) {
            // With no vaultId this records the unlinking. An unknown storageId never gets here,
            // though the settings are saved all the same.
            m_service->writeLinkage(s.path, vaultId, s.id);
            break;
        }
    }
    saveSettings(list, selected ? std::optional<QString>(selected->path) : std::nullopt);
    co_return;
}

} // namespace ondrel::state
