#include "vaults_controller.h"

#include "services/sync/sync_api_exception.h"
#include "services/sync/vault_repository.h"
#include "state/auth_controller.h"
#include "state/sync/sync_log.h"

#include <QPointer>

namespace ondrel::state {

VaultsController::VaultsController(AuthController &auth, services::VaultRepository &repository, QObject *parent)
    : QObject(parent), m_auth(auth), m_repository(repository)
{
    connect(&m_auth, &AuthController::stateChanged, this, [this](const AuthState &next, const AuthState &) {
        if (next.isLoggedIn())
            refreshInBackground();
        else
            reset();
    });
}

VaultsController::~VaultsController() = default;

void VaultsController::setState(VaultsState next)
{
    if (next == m_state)
        return;
    const VaultsState previous = std::exchange(m_state, std::move(next));
    Q_EMIT stateChanged(m_state, previous);
}

void VaultsController::reset() { setState(VaultsState{}); }

// Every co_await below is followed by a check that the controller still exists: a task that
// nobody awaits may outlive it.
QCoro::Task<> VaultsController::refresh()
{
    const QPointer<VaultsController> self(this);
    if (!m_auth.state().isLoggedIn()) {
        reset();
        co_return;
    }
    QCoro::Task<bool> authorizing = m_auth.ensureAuthorized();
    const bool authorized = co_await std::move(authorizing);
    if (!self)
        co_return;
    if (!authorized) {
        reset();
        co_return;
    }
    setState(m_state.copyWith({.isLoading = true, .clearError = true}));
    try {
        QCoro::Task<QList<services::VaultInfo>> listing = m_repository.listVaults();
        QList<services::VaultInfo> vaults = co_await std::move(listing);
        if (!self)
            co_return;
        setState(
            m_state.copyWith({.vaults = std::move(vaults), .isLoading = false, .hasLoaded = true, .clearError = true}));
    } catch (const services::SyncApiException &e) {
        if (!self)
            co_return;
        setState(m_state.copyWith({.isLoading = false, .errorMessage = e.message()}));
    }
}

QCoro::Task<> VaultsController::refreshInBackground()
{
    try {
        QCoro::Task<> refreshing = refresh();
        co_await std::move(refreshing);
    } catch (const std::exception &e) {
        qCWarning(lcSync) << "Refreshing the vault list failed:" << e.what();
    }
}

QCoro::Task<std::optional<services::VaultInfo>> VaultsController::createVault(QString name)
{
    const QPointer<VaultsController> self(this);
    QCoro::Task<bool> authorizing = m_auth.ensureAuthorized();
    const bool authorized = co_await std::move(authorizing);
    if (!self || !authorized)
        co_return std::nullopt;
    try {
        QCoro::Task<services::VaultInfo> creating = m_repository.createVault(std::move(name));
        services::VaultInfo vault = co_await std::move(creating);
        if (!self)
            co_return vault;
        QList<services::VaultInfo> vaults{vault};
        vaults.append(m_state.vaults);
        setState(m_state.copyWith({.vaults = std::move(vaults), .clearError = true}));
        co_return vault;
    } catch (const services::SyncApiException &e) {
        if (self)
            setState(m_state.copyWith({.errorMessage = e.message()}));
    }
    co_return std::nullopt;
}

QCoro::Task<> VaultsController::deleteVault(QString vaultId)
{
    const QPointer<VaultsController> self(this);
    QCoro::Task<bool> authorizing = m_auth.ensureAuthorized();
    const bool authorized = co_await std::move(authorizing);
    if (!self || !authorized)
        co_return;
    try {
        QCoro::Task<> deleting = m_repository.deleteVault(vaultId);
        co_await std::move(deleting);
        if (!self)
            co_return;
        QList<services::VaultInfo> vaults = m_state.vaults;
        vaults.removeIf([&](const services::VaultInfo &vault) { return vault.id == vaultId; });
        setState(m_state.copyWith({.vaults = std::move(vaults), .clearError = true}));
    } catch (const services::SyncApiException &e) {
        if (self)
            setState(m_state.copyWith({.errorMessage = e.message()}));
    }
}

} // namespace ondrel::state
