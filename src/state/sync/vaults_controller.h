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
struct AuthState;

// The vault list of the logged-in account and its create and delete requests. Follows the
// login: a later change to logged in refreshes the list, any other status resets it (the
// list is not loaded at creation; the settings screen asks for it).
//
// Service failures (SyncApiException) end in errorMessage and never escape; other failures
// reach the caller. Overlapping requests emit in completion order. UI thread.
class VaultsController : public QObject
{
    Q_OBJECT
public:
    VaultsController(AuthController &auth, services::VaultRepository &repository, QObject *parent = nullptr);
    ~VaultsController() override;

    const VaultsState &state() const { return m_state; }

    QCoro::Task<> refresh();
    void reset();
    // The new vault (first in the list), or none on failure or without authorisation.
    QCoro::Task<std::optional<services::VaultInfo>> createVault(QString name);
    QCoro::Task<> deleteVault(QString vaultId);

Q_SIGNALS:
    void stateChanged(const ondrel::state::VaultsState &next, const ondrel::state::VaultsState &previous);

private:
    void onAuthStateChanged(const AuthState &next, const AuthState &previous);
    void setState(VaultsState next);

    AuthController &m_auth;
    services::VaultRepository &m_repository;
    VaultsState m_state;
};

} // namespace ondrel::state
