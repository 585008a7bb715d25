#pragma once

#include "models/storage_info.h"
#include "services/sync/sync_api_exception.h"
#include "services/sync/sync_wire.h"
#include "state/sync/sync_state.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <QCoroTask>
#include <memory>
#include <optional>

namespace ondrel::platform {
class Clock;
class Timer;
} // namespace ondrel::platform

namespace ondrel::services {
class DownloadFailureQueueStore;
class VaultRepository;
} // namespace ondrel::services

namespace ondrel::state {

class AuthController;
class E2eeController;
class LibraryController;
class LibrarySyncSide;
class OutboxPreparation;
class QuotaBlocks;
class StorageController;
class SyncRetry;
class SyncTransfers;
class VaultsController;
struct AuthState;
struct QuotaBlockInfo;

// The application's lifecycle as the sync engine sees it (mapped from the platform's window
// and application states).
enum class AppLifecycleState { resumed, inactive, hidden, paused };

// Keeps the selected storage's library in step with its vault: decides when to sync (20 s
// timer, returning to the foreground, storage and login changes, explicit calls), runs an
// attempt as a loop of sync requests, applies other devices' events, hands file transfers to
// SyncTransfers, and publishes SyncState. Owns the sync state, the quota blocks and the
// deferrals. UI thread; hashing, encryption and transfers happen on workers and the network.
//
// One full attempt at a time (isSyncing) and one downloads-only round at a time
// (isSyncingDownloads); triggers that arrive meanwhile are dropped. The collaborators must
// outlive the controller; work still running when it is destroyed stops at its next step.
class SyncController : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTimerInterval{20000};
    static constexpr std::chrono::milliseconds kMinimumGap{2000};
    static constexpr std::chrono::seconds kAttemptLimit{180};
    static constexpr std::chrono::seconds kDownloadsRoundLimit{60};
    static constexpr int kDownloadsRoundPasses = 200;
    static constexpr std::chrono::milliseconds kStallWait{150};
    static constexpr int kStallLimit = 3;

    struct UnifiedSyncRunResult
    {
        qint64 cursor = 0;
        int pendingRepublishTasks = 0;
        // Whether a pass wrote anything the library's tracks or playlists show (events applied,
        // readiness, downloads, hashes of prepared entries): a run without it needs no reload.
        bool libraryChanged = false;
    };

    // Starts with the disabled state and the lifecycle resumed, starts the 20-second timer and
    // listens to the login and to the selected storage (not for their current values).
    SyncController(AuthController &auth, StorageController &storages, LibraryController &library,
                   LibrarySyncSide &librarySync, E2eeController &e2ee, services::VaultRepository &vaults,
                   VaultsController &vaultsController, services::DownloadFailureQueueStore &failures,
                   OutboxPreparation &preparation, SyncTransfers &transfers, SyncRetry &retry, QuotaBlocks &quotaBlocks,
                   platform::Clock &clock, QObject *parent = nullptr);
    ~SyncController() override;

    const SyncState &state() const { return m_state; }
    const SyncProgress &progress() const { return m_progress; }
    AppLifecycleState appLifecycleState() const { return m_appLifecycleState; }
    bool isSyncing() const { return m_isSyncing; }
    bool isSyncingDownloads() const { return m_isSyncingDownloads; }

    QCoro::Task<> syncSelectedStorage(bool force = false);
    void didChangeAppLifecycleState(AppLifecycleState state);
    // Registers the quota block of a 429 met elsewhere (a download on play); shows it while
    // the application is in the foreground.
    void registerRateLimitFromError(const services::SyncApiException &error, const QString &vaultId);
    QCoro::Task<> linkStorageToVault(models::StorageInfo storage, QString vaultId);
    QCoro::Task<> unlinkStorageFromVault(models::StorageInfo storage);
    // Stops the timer and the listeners; later triggers do nothing.
    void dispose();

    // Internal steps, public for the command line's one-shot runs and for tests.
    QCoro::Task<> syncDownloadsOnlyForSelectedStorage();
    QCoro::Task<> applyEvents(QList<services::VaultEvent> events);
    std::optional<services::Json> decodeTrackUpsertPayload(const services::Json &payload) const;
    QString decodePlaylistNameIfNeeded(const QString &name, const QString &playlistUid) const;
    void markHashesAsUnrecoverable(const QStringList &hashes);
    void clearHashesFromUnrecoverable(const QStringList &hashes);
    static QString newIdempotencyKey();

Q_SIGNALS:
    void stateChanged(const ondrel::state::SyncState &next, const ondrel::state::SyncState &previous);
    void progressChanged(const ondrel::state::SyncProgress &progress);

private:
    struct Stopped
    {}; // the controller was destroyed while a step was awaited

    QCoro::Task<UnifiedSyncRunResult> runUnifiedSync(qint64 cursor, models::StorageInfo storage, QString vaultId);
    QCoro::Task<> handleMissingVault(models::StorageInfo storage);
    // Maps a failure of a full attempt to its state (and its further action).
    QCoro::Task<> handleAttemptFailure(std::exception_ptr failure, models::StorageInfo storage, QString vaultId);
    QCoro::Task<services::SyncResult> sendSync(QString vaultId, services::SyncRequest request, QString key);
    void setUnrecoverable(const QSet<QString> &hashes);
    void applyDownloadPass(const QStringList &lost, const QStringList &clear);
    void onSelectedStorageChanged(const std::optional<models::StorageInfo> &next,
                                  const std::optional<models::StorageInfo> &previous);
    void onAuthStateChanged(const AuthState &next, const AuthState &previous);
    void onTimer();
    void startDetached(QCoro::Task<> task, const char *what);
    std::optional<QString> quotaScope(const QString &vaultId) const;
    SyncState quotaState(const QuotaBlockInfo &block) const;
    void emitDisabled(std::optional<QString> errorMessage = std::nullopt);
    void setState(SyncState next);
    void setProgress(SyncProgress next);
    void onTransferred(bool upload, qint64 bytes);
    QDateTime now() const;

    AuthController &m_auth;
    StorageController &m_storages;
    LibraryController &m_library;
    LibrarySyncSide &m_librarySync;
    E2eeController &m_e2ee;
    services::VaultRepository &m_vaults;
    VaultsController &m_vaultsController;
    services::DownloadFailureQueueStore &m_failures;
    OutboxPreparation &m_preparation;
    SyncTransfers &m_transfers;
    SyncRetry &m_retry;
    QuotaBlocks &m_quotaBlocks;
    platform::Clock &m_clock;

    SyncState m_state;
    SyncProgress m_progress;
    AppLifecycleState m_appLifecycleState = AppLifecycleState::resumed;
    std::unique_ptr<platform::Timer> m_timer;
    bool m_isSyncing = false;
    bool m_isSyncingDownloads = false;
    std::optional<QDateTime> m_lastSyncFinishedAt;
    int m_linking = 0; // link operations running: their own attempt follows the clean-up
    bool m_disposed = false;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace ondrel::state
