/*
 * Keeps a copy of the account's vault list in step with the service and the login. Requests run as
 * coroutines that ask for authorisation, call the repository, build the next state with copyWith
 * and hand it to setState, which stores and announces it. The controller may be destroyed while a
 * request is suspended, so after a wait the state is touched only when a QPointer still points to
 * the controller.
 */
#include "state/sync/vaults_controller.h"

#include "config/log_categories.h"
#include "services/sync/sync_api_exception.h"
#include "services/sync/vault_repository.h"
#include "state/auth_controller.h"

#include <QPointer>

namespace ondrel::state {

namespace {

VaultsState::Changes withVaults(const QList<services::VaultInfo> &vaults)
{
    VaultsState::Changes changes;
    changes.vaults = vaults;
    changes.clearError = true;
    return changes;
}

// Leaves the list and both flags unset, so copyWith keeps them and only the message changes.
VaultsState::Changes withError(const QString &message)
{
    VaultsState::Changes changes;
    changes.errorMessage = message;
    return changes;
}

} // namespace

VaultsController::VaultsController(AuthController &auth, services::VaultRepository &repository, QObject *parent)
    : QObject(parent), m_auth(auth), m_repository(repository)
{
    connect(&m_auth, &AuthController::stateChanged, this, &VaultsController::onAuthStateChanged);
}

VaultsController::~VaultsController() = default;

void VaultsController::onAuthStateChanged(const AuthState &next, const AuthState &)
{
    if (next.isLoggedIn()) {
        QPointer<VaultsController> self(this);
        // The pointer is passed as an argument because a coroutine copies its parameters into its
        // frame, whereas captures would die with the temporary lambda. Nothing awaits this task,
        // so standard exceptions that refresh lets through are logged here.
        [](QPointer<VaultsController> self) -> QCoro::Task<> {
            try {
                co_await self->refresh();
            } catch (const std::exception &error) {
                qCWarning(lcSync).noquote() << "Vault list refresh failed:" << error.what();
            }
        }(self);
    } else {
        reset();
    }
}

QCoro::Task<> VaultsController::refresh()
{
    if (!m_auth.state().isLoggedIn()) {
        reset();
        co_return;
    }
    QPointer<VaultsController> self(this);
    const bool authorized = co_await m_auth.ensureAuthorized();
    if (!self)
        co_return;
    if (!authorized) {
        reset();
        co_return;
    }
    VaultsState::Changes loading;
    loading.isLoading = true;
    loading.clearError = true;
    setState(m_state.copyWith(loading));
    try {
        QList<services::VaultInfo> vaults = co_await m_repository.listVaults();
        if (!self)
            co_return;
        VaultsState::Changes loaded;
        loaded.vaults = vaults;
        loaded.isLoading = false;
        loaded.hasLoaded = true;
        loaded.clearError = true;
        setState(m_state.copyWith(loaded));
    } catch (const services::SyncApiException &error) {
        if (!self)
            co_return;
        VaultsState::Changes failed;
        failed.isLoading = false;
        failed.errorMessage = error.message();
        setState(m_state.copyWith(failed));
    }
}

void VaultsController::reset() { setState(VaultsState{}); }

QCoro::Task<std::optional<services::VaultInfo>> VaultsController::createVault(QString name)
{
    QPointer<VaultsController> self(this);
    if (!co_await m_auth.ensureAuthorized())
        co_return std::nullopt;
    try {
        services::VaultInfo vault = co_await m_repository.createVault(name);
        if (self) {
            QList<services::VaultInfo> vaults{vault};
            // The list is read after the wait, so changes made meanwhile by another request are
            // kept.
            vaults.append(m_state.vaults);
            setState(m_state.copyWith(withVaults(vaults)));
        }
        // The service has created the vault even if the controller is gone by now, so the caller
        // still receives it.
        co_return vault;
    } catch (const services::SyncApiException &error) {
        if (self)
            setState(m_state.copyWith(withError(error.message())));
        co_return std::nullopt;
    }
}

QCoro::Task<> VaultsController::deleteVault(QString vaultId)
{
    QPointer<VaultsController> self(this);
    if (!co_await m_auth.ensureAuthorized())
        co_return;
    try {
        co_await m_repository.deleteVault(vaultId);
        if (!self)
            co_return;
        QList<services::VaultInfo> vaults = m_state.vaults;
        // Removing by id from the current list changes nothing when a refresh has already dropped
        // the vault.
        vaults.removeIf([&](const services::VaultInfo &vault) { return vault.id == vaultId; });
        setState(m_state.copyWith(withVaults(vaults)));
    } catch (const services::SyncApiException &error) {
        if (self)
            setState(m_state.copyWith(withError(error.message())));
    }
}

void VaultsController::setState(VaultsState next)
{
    if (next == m_state)
        return;
    // The new state is stored before the signal goes out, so a slot that calls state() already
    // sees it.
    VaultsState previous = std::exchange(m_state, std::move(next));
    Q_EMIT stateChanged(m_state, previous);
}

} // namespace ondrel::state
