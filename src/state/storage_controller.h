#pragma once

#include "models/storage_info.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QCoroTask>

#include <memory>

namespace ondrel::services {
class AppSettingsStore;
class StorageService;
} // namespace ondrel::services

namespace ondrel::state {

// The registry of storage folders and the selected one, kept in "app_settings.json".
//
// Owns its settings store and storage service. Lives on the UI thread; the initial load
// reads the settings and the storages' link files on a worker and applies the result on
// the UI thread. Operations are not serialised against each other: each computes its new
// list from the state current when it emits, and emits before its own file writes; write
// errors reach the caller, the emitted state stays.
class StorageController : public QObject
{
    Q_OBJECT
public:
    StorageController(std::unique_ptr<services::AppSettingsStore> store,
                      std::unique_ptr<services::StorageService> service, QObject *parent = nullptr);
    ~StorageController() override;

    const models::StorageState &state() const { return m_state; }
    const services::StorageService &storageService() const { return *m_service; }

    // Adds the folder or replaces the entry with the same path (identity and vault link
    // come from the folder's link file when it has one), selects it, saves.
    QCoro::Task<> addStorage(models::StorageInfo info);
    // Selects a storage (it moves to the end of the registry), saves. Emits before returning.
    QCoro::Task<> selectStorage(models::StorageInfo info);
    // Removes the storages with these paths and deletes their metadata (an internal
    // storage loses its whole folder); the selection is cleared when it was among them.
    QCoro::Task<> forgetStorages(QSet<QString> paths);
    QCoro::Task<> linkStorageToVault(QString storageId, QString vaultId);
    QCoro::Task<> unlinkStorageFromVault(QString storageId);

    // A new list: every entry of `storages` whose path differs from info.path, then info.
    static QList<models::StorageInfo> upsertStorage(const QList<models::StorageInfo> &storages,
                                                    const models::StorageInfo &info);

Q_SIGNALS:
    void stateChanged(const models::StorageState &next, const models::StorageState &previous);
    // Emitted after stateChanged when the selected storage differs from before.
    void selectedChanged(const std::optional<models::StorageInfo> &next,
                         const std::optional<models::StorageInfo> &previous);
    // The saved registry has been read and applied (isLoading is false from now on).
    void loadFinished();

private:
    QCoro::Task<> load();
    // Completes at once when the registry has loaded, else when it has. Every operation waits
    // for it first, so an early change is neither overwritten by the load nor saved over the
    // registry the load has not read yet.
    QCoro::Task<> whenLoaded();
    QCoro::Task<> setVaultLink(QString storageId, std::optional<QString> vaultId);
    void emitState(models::StorageState next);
    void saveSettings(const QList<models::StorageInfo> &storages, const std::optional<QString> &selectedPath);

    std::unique_ptr<services::AppSettingsStore> m_store;
    std::unique_ptr<services::StorageService> m_service;
    models::StorageState m_state;
    // Stops tracking finished workers and tracks this one: the destructor waits for them.
    void keepWorker(QFuture<void> worker);

    QList<QFuture<void>> m_workers;
};

} // namespace ondrel::state
