#pragma once

#include "models/storage_info.h"
#include "services/sync/sync_api_exception.h"
#include "state/sync/sync_state.h"

#include <QDateTime>
#include <QObject>

#include <QCoroTask>
#include <memory>
#include <optional>

namespace ondrel::state {

// The application's lifecycle as the sync engine sees it (mapped from the platform's window
// and application states).
enum class AppLifecycleState { resumed, inactive, hidden, paused };

// Keeps the selected storage's library in step with its vault: decides when to sync (20 s
// timer, returning to the foreground, storage and login changes, explicit calls), runs an
// attempt as a loop of sync requests, applies other devices' events, hands file transfers to
// SyncTransfers, and publishes SyncState. Owns the sync state, the quota blocks and the
// deferrals. UI thread; hashing, encryption and transfers happen on workers and the network.
class SyncController : public QObject
{
    Q_OBJECT
public:
    // Constructor and collaborators: defined by the implementation.
    ~SyncController() override;

    const SyncState &state() const { return m_state; }
    const SyncProgress &progress() const { return m_progress; }

    QCoro::Task<> syncSelectedStorage(bool force = false);
    void didChangeAppLifecycleState(AppLifecycleState state);
    void registerRateLimitFromError(const services::SyncApiException &error, const QString &vaultId);
    QCoro::Task<> linkStorageToVault(models::StorageInfo storage, QString vaultId);
    QCoro::Task<> unlinkStorageFromVault(models::StorageInfo storage);
    void dispose();

Q_SIGNALS:
    void stateChanged(const ondrel::state::SyncState &next, const ondrel::state::SyncState &previous);
    void progressChanged(const ondrel::state::SyncProgress &progress);

private:
    SyncState m_state;
    SyncProgress m_progress;
};

} // namespace ondrel::state
