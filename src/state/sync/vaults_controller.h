#pragma once

#include "state/sync/vaults_state.h"

#include <QObject>

#include <QCoroTask>
#include <optional>

namespace ondrel::services {
class VaultRepository;
}

namespace ondrel::state {

class AuthController;

// The account's vault list for the settings screen. Owns the VaultsState. Follows the login:
// every later change of the login state refreshes the list while logged in and resets it
// otherwise; it loads nothing by itself on creation.
//
// Service failures (SyncApiException) never escape: they end in errorMessage. Without a valid
// login, refresh resets the list and create/delete do nothing. Other errors pass to the caller.
// Overlapping calls emit their records in completion order.
//
// UI thread only; the login controller and the repository outlive it.
class VaultsController : public QObject
{
    Q_OBJECT
public:
    VaultsController(AuthController &auth, services::VaultRepository &repository, QObject *parent = nullptr);
    ~VaultsController() override;

    const VaultsState &state() const { return m_state; }

    QCoro::Task<> refresh();
    // Back to the initial state: no vaults, nothing loaded, no error.
    void reset();
    // The new vault, first in the list; none on failure.
    QCoro::Task<std::optional<services::VaultInfo>> createVault(QString name);
    QCoro::Task<> deleteVault(QString vaultId);

Q_SIGNALS:
    void stateChanged(const ondrel::state::VaultsState &next, const ondrel::state::VaultsState &previous);

private:
    // A refresh started by a login change: nobody awaits it, so its errors are logged.
    QCoro::Task<> refreshInBackground();
    void setState(VaultsState next);

    AuthController &m_auth;
    services::VaultRepository &m_repository;
    VaultsState m_state;
};

} // namespace ondrel::state
