/*
 * Gathers login, encryption, sync and vault state into one view-model for the sync settings
 * screen. Getters read the controllers afresh at each call; only typed texts, the status line and
 * progress flags are stored here, and any change is announced through the single changed() signal.
 * bind() must have run before any getter or action, since they dereference m_deps. Actions start
 * coroutines whose failures startDetached logs. After a wait, a coroutine checks a QPointer before
 * it touches members, and takes controller references it needs later before the first wait.
 */
#include "sync_settings_view_model.h"

#include "components/engine_container.h"
#include "config/log_categories.h"
#include "platform/clock.h"
#include "platform/start_detached.h"
#include "platform/url_launcher.h"
#include "services/settings/service_settings_store.h"
#include "services/settings/settings_folder.h"
#include "services/sync/service_address.h"
#include "services/sync/sync_api_client.h"
#include "services/sync/sync_api_exception.h"
#include "services/sync/vault_repository.h"
#include "state/auth_controller.h"
#include "state/e2ee_controller.h"
#include "state/providers.h"
#include "state/storage_controller.h"
#include "state/sync/sync_controller.h"
#include "state/sync/vault_key_check.h"
#include "state/sync/vaults_controller.h"

#include <QLocale>
#include <QRegularExpression>

#include <chrono>

using namespace Qt::StringLiterals;

namespace ondrel::screens {

namespace {

// The text form of a failure: a SyncApiException's own ("[status] message"), else its what().
QString failureText(const std::exception &error) { return QString::fromUtf8(error.what()); }

} // namespace

// Filled by position: the order here must match the declaration order of the members.
SyncSettingsViewModel::Dependencies SyncSettingsViewModel::Dependencies::from(state::ProviderContainer &c)
{
    return {c.read(state::authControllerProvider),
            c.read(state::e2eeControllerProvider),
            c.read(state::syncControllerProvider),
            c.read(state::vaultsControllerProvider),
            c.read(state::storageControllerProvider),
            c.read(state::vaultRepositoryProvider),
            c.read(state::syncApiClientProvider),
            c.read(state::serviceAddressProvider),
            c.read(state::settingsFolderProvider),
            c.read(state::urlLauncherProvider),
            c.read(state::clockProvider)};
}

// Leaves m_deps empty; classBegin() fills it from the engine's container.
SyncSettingsViewModel::SyncSettingsViewModel(QObject *parent) : QObject(parent) {}

SyncSettingsViewModel::SyncSettingsViewModel(const Dependencies &deps, QObject *parent) : SyncSettingsViewModel(parent)
{
    bind(deps);
}

SyncSettingsViewModel::~SyncSettingsViewModel() = default;

void SyncSettingsViewModel::classBegin()
{
    // Dependencies given to the constructor win, and the signals are connected only once.
    if (!m_deps)
        bind(Dependencies::from(components::EngineContainer::of(this)));
}

void SyncSettingsViewModel::bind(const Dependencies &deps)
{
    m_deps.emplace(deps);
    const state::AuthState &auth = deps.auth.state();
    // The address a code was sent to comes before the account's own, so an unfinished login can be
    // resumed.
    const QString remembered = auth.otpEmail.value_or(auth.email.value_or(QString())).trimmed();
    if (!remembered.isEmpty())
        m_email = remembered;
    // A code requested before the screen was opened still counts, which brings its input field
    // back.
    m_codeRequested = deps.auth.hasPendingOtpForEmail(m_email);
    loadServiceAddress();

    // Login, vaults and storages are what the missing-vault check depends on, so their changes run
    // it again. Encryption and sync changes only refresh the screen.
    connect(&deps.auth, &state::AuthController::stateChanged, this, [this] {
        notify();
        maybeAutoUnlinkMissingVault();
    });
    connect(&deps.e2ee, &state::E2eeController::stateChanged, this, &SyncSettingsViewModel::notify);
    connect(&deps.sync, &state::SyncController::stateChanged, this, &SyncSettingsViewModel::notify);
    connect(&deps.sync, &state::SyncController::progressChanged, this, &SyncSettingsViewModel::notify);
    connect(&deps.vaults, &state::VaultsController::stateChanged, this, [this] {
        notify();
        maybeAutoUnlinkMissingVault();
    });
    connect(&deps.storages, &state::StorageController::stateChanged, this, [this] {
        notify();
        maybeAutoUnlinkMissingVault();
    });

    updateOtpCooldown();
    // Checked once by hand too: the controllers may already hold a state that sends no further
    // signal.
    maybeAutoUnlinkMissingVault();
    platform::startDetached(refreshOnOpen(), lcSync, "Sync settings refresh failed:");
}

QCoro::Task<> SyncSettingsViewModel::refreshOnOpen()
{
    QPointer<SyncSettingsViewModel> self(this);
    state::VaultsController &vaults = m_deps->vaults;
    state::E2eeController &e2ee = m_deps->e2ee;
    co_await vaults.refresh();
    // The screen may have been closed during the vault refresh; the encryption context is then
    // left alone.
    if (!self)
        co_return;
    co_await e2ee.refreshContext();
}

void SyncSettingsViewModel::notify() { Q_EMIT changed(); }

// ---- Rules ----

bool SyncSettingsViewModel::isValidEmail(const QString &email)
{
    static const QRegularExpression pattern(uR"(^[^\s@]+@[^\s@]+\.[^\s@]+$)"_s);
    const QString address = state::AuthController::normalizeEmail(email);
    return !address.isEmpty() && pattern.match(address).hasMatch();
}

// Minutes and seconds, each padded to two digits: 75 gives "01:15" and negative values give
// "00:00". There is no hour part, so 3600 gives "60:00".
QString SyncSettingsViewModel::formatSeconds(int seconds)
{
    const int total = std::max(seconds, 0);
    return u"%1:%2"_s.arg(total / 60, 2, 10, QLatin1Char('0')).arg(total % 60, 2, 10, QLatin1Char('0'));
}

// Divides by 1024 until the value is below it: 1536 gives "1.5 KB". Plain bytes have no decimals,
// and negative counts show as "0 B".
QString SyncSettingsViewModel::formatBytes(qint64 bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(std::max<qint64>(bytes, 0));
    int unit = 0;
    // Index 4 is the last unit, so larger values stay in TB with a bigger number.
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    const QString number = unit == 0 ? QString::number(qint64(value)) : QString::number(value, 'f', 1);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString SyncSettingsViewModel::messageKey(LocalMessageKey key)
{
    // Has no default case, which lets compilers warn about an enumerator without a text. The
    // browser message is the one whose key differs from its enumerator.
    switch (key) {
    case LocalMessageKey::authCodeRequested:
        return u"authCodeRequested"_s;
    case LocalMessageKey::authLoggedIn:
        return u"authLoggedIn"_s;
    case LocalMessageKey::authLoggedOut:
        return u"authLoggedOut"_s;
    case LocalMessageKey::couldNotOpenBrowser:
        return u"commonCouldNotOpenBrowser"_s;
    case LocalMessageKey::syncPasswordSaved:
        return u"syncPasswordSaved"_s;
    case LocalMessageKey::syncFailedToSetPassword:
        return u"syncFailedToSetPassword"_s;
    case LocalMessageKey::syncPasswordOpensNothing:
        return u"syncPasswordOpensNothing"_s;
    case LocalMessageKey::syncServiceAddressSaved:
        return u"syncServiceAddressSaved"_s;
    }
    return {};
}

// ---- Read from the controllers ----

std::optional<models::StorageInfo> SyncSettingsViewModel::selectedStorage() const
{
    return m_deps->storages.state().selected;
}

bool SyncSettingsViewModel::hasStorage() const { return selectedStorage().has_value(); }

QString SyncSettingsViewModel::storageName() const
{
    const auto storage = selectedStorage();
    return storage ? storage->name : QString();
}

bool SyncSettingsViewModel::loggedIn() const { return m_deps->auth.state().isLoggedIn(); }

QString SyncSettingsViewModel::accountEmail() const { return m_deps->auth.state().email.value_or(QString()); }

QString SyncSettingsViewModel::authError() const { return m_deps->auth.state().errorMessage.value_or(QString()); }

// The local flag is needed beside the controller's pending code: cancelCodeVerification() hides
// the field by clearing it while the controller may still have that code pending.
bool SyncSettingsViewModel::showOtpField() const
{
    const QString address = state::AuthController::normalizeEmail(m_email);
    return !loggedIn() && m_codeRequested && !address.isEmpty() && m_deps->auth.hasPendingOtpForEmail(address);
}

// An empty field is not an error, so nothing is flagged before the user types.
bool SyncSettingsViewModel::emailInvalid() const { return !m_email.trimmed().isEmpty() && !isValidEmail(m_email); }

// Needs no running action, no cooldown left, a well-formed address and the accepted agreement.
bool SyncSettingsViewModel::canSendCode() const
{
    return !m_busy && m_otpCooldownSeconds < 1 && isValidEmail(m_email) && m_agreementAccepted;
}

QString SyncSettingsViewModel::statusKey() const { return m_statusKey ? messageKey(*m_statusKey) : QString(); }

QString SyncSettingsViewModel::e2eeStatusKey() const
{
    // A locked state is worded as "off": the user sees encryption working only when it is
    // unlocked.
    switch (m_deps->e2ee.state().status) {
    case state::E2eeStatus::disabled:
        return u"e2eeDisabled"_s;
    case state::E2eeStatus::loadingContext:
        return u"e2eeLoading"_s;
    case state::E2eeStatus::locked:
        return u"e2eeOff"_s;
    case state::E2eeStatus::unlocked:
        return u"e2eeOn"_s;
    case state::E2eeStatus::error:
        return u"e2eeError"_s;
    }
    return {};
}

QString SyncSettingsViewModel::e2eeError() const { return m_deps->e2ee.state().errorMessage.value_or(QString()); }

bool SyncSettingsViewModel::e2eeUnlocked() const { return m_deps->e2ee.state().status == state::E2eeStatus::unlocked; }

QString SyncSettingsViewModel::syncStatusKey() const { return syncStatusMessageKey(m_deps->sync.state().status); }

QString SyncSettingsViewModel::syncStatusMessageKey(state::SyncStatus status)
{
    switch (status) {
    case state::SyncStatus::disabled:
        return u"syncStatusDisabled"_s;
    case state::SyncStatus::syncing:
        return u"syncStatusSyncing"_s;
    case state::SyncStatus::upToDate:
        return u"syncStatusUpToDate"_s;
    case state::SyncStatus::quotaExceeded:
        return u"syncStatusQuotaExceeded"_s;
    case state::SyncStatus::error:
        return u"syncStatusError"_s;
    }
    return {};
}

bool SyncSettingsViewModel::quotaExceeded() const
{
    return m_deps->sync.state().status == state::SyncStatus::quotaExceeded;
}

QString SyncSettingsViewModel::syncError() const { return m_deps->sync.state().errorMessage.value_or(QString()); }

bool SyncSettingsViewModel::progressShown() const { return isProgressShown(m_deps->sync.progress()); }

// A round that runs with no files to move in either direction shows no progress; one nonzero total
// is enough to show it.
bool SyncSettingsViewModel::isProgressShown(const state::SyncProgress &p)
{
    return p.running && (p.filesUpTotal > 0 || p.filesDownTotal > 0);
}

// File counts go out as numbers, byte counts as finished texts from formatBytes().
QVariantMap SyncSettingsViewModel::progress() const
{
    const state::SyncProgress &p = m_deps->sync.progress();
    return {{u"filesUp"_s, p.filesUp},
            {u"filesUpTotal"_s, p.filesUpTotal},
            {u"bytesUp"_s, formatBytes(p.bytesUp)},
            {u"filesDown"_s, p.filesDown},
            {u"filesDownTotal"_s, p.filesDownTotal},
            {u"bytesDown"_s, formatBytes(p.bytesDown)}};
}

bool SyncSettingsViewModel::linked() const { return !linkedVaultId().isEmpty(); }

// A missing storage, a missing link and an empty link id all give an empty string, which linked()
// takes as not linked.
QString SyncSettingsViewModel::linkedVaultId() const
{
    const auto storage = selectedStorage();
    return storage ? storage->linkedVaultId.value_or(QString()) : QString();
}

// False both without a link and when the loaded list lacks the vault; callers that care ask
// linkedVaultId() first.
bool SyncSettingsViewModel::linkedVaultFound() const
{
    const QString id = linkedVaultId();
    if (id.isEmpty())
        return false;
    for (const services::VaultInfo &vault : m_deps->vaults.state().vaults)
        if (vault.id == id)
            return true;
    return false;
}

// Stays empty for a linked vault that is not in the list, so an empty name does not prove the
// storage is unlinked.
QString SyncSettingsViewModel::linkedVaultName() const
{
    const QString id = linkedVaultId();
    for (const services::VaultInfo &vault : m_deps->vaults.state().vaults)
        if (!id.isEmpty() && vault.id == id)
            return vault.name;
    return {};
}

bool SyncSettingsViewModel::vaultsLoading() const { return m_deps->vaults.state().isLoading; }

// Copies id and name into maps that QML can read; the other vault data stays here.
QVariantList SyncSettingsViewModel::vaults() const
{
    QVariantList list;
    for (const services::VaultInfo &vault : m_deps->vaults.state().vaults)
        list.append(QVariantMap{{u"id"_s, vault.id}, {u"name"_s, vault.name}});
    return list;
}

// ---- Typed texts and flags ----

void SyncSettingsViewModel::setEmail(const QString &email)
{
    if (email == m_email)
        return;
    m_email = email;
    // The code field belongs to one address. The flag is only cleared here, never raised:
    // requesting a code or reopening the screen raises it.
    if (!m_deps->auth.hasPendingOtpForEmail(m_email))
        m_codeRequested = false;
    // The cooldown is asked for by address, so another address can have a different remaining
    // time.
    updateOtpCooldown();
    notify();
}

void SyncSettingsViewModel::setCode(const QString &code)
{
    if (code == m_code)
        return;
    m_code = code;
    notify();
}

void SyncSettingsViewModel::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    notify();
}

void SyncSettingsViewModel::setServiceAddress(const QString &address)
{
    if (address == m_serviceAddress)
        return;
    m_serviceAddress = address;
    notify();
}

// Compares the trimmed text, so blanks around the address do not count as an edit.
bool SyncSettingsViewModel::serviceAddressEdited() const { return m_serviceAddress.trimmed() != m_savedServiceAddress; }

void SyncSettingsViewModel::setAgreementAccepted(bool accepted)
{
    if (accepted == m_agreementAccepted)
        return;
    m_agreementAccepted = accepted;
    notify();
}

// Key and free text exclude each other: setting one clears the other, so the screen never has two
// messages to choose from. An empty key clears both.
void SyncSettingsViewModel::setStatus(std::optional<LocalMessageKey> key)
{
    m_statusKey = key;
    m_statusText.clear();
    notify();
}

void SyncSettingsViewModel::setStatusText(const QString &text)
{
    m_statusKey.reset();
    m_statusText = text;
    notify();
}

void SyncSettingsViewModel::clearStatus() { setStatus(std::nullopt); }

void SyncSettingsViewModel::setBusy(bool busy)
{
    m_busy = busy;
    notify();
}

// Reads the remaining time from the controller instead of counting down itself, so a late tick
// cannot make the display drift. Called for each event that may change it and by its own timer; it
// announces only a changed number.
void SyncSettingsViewModel::updateOtpCooldown()
{
    const int seconds = m_deps->auth.otpCooldownRemainingSeconds(m_email);
    if (seconds != m_otpCooldownSeconds) {
        m_otpCooldownSeconds = seconds;
        notify();
    }
    if (seconds < 1) {
        if (m_countdown) {
            // This may run inside the timer's own timeout: it is deleted once that has returned.
            m_countdown->stop();
            // release() hands the timer over to deleteLater() and leaves the pointer null, so the
            // next cooldown creates a new one.
            m_countdown.release()->deleteLater();
        }
        return;
    }
    // A countdown already running is kept; a second timer would double the ticks.
    if (!m_countdown) {
        m_countdown = m_deps->clock.createTimer();
        connect(m_countdown.get(), &platform::Timer::timeout, this, &SyncSettingsViewModel::updateOtpCooldown);
        m_countdown->start(std::chrono::seconds(1));
    }
}

// ---- Actions ----

void SyncSettingsViewModel::requestCode()
{
    platform::startDetached(requestCodeAsync(), lcAuth, "Code request failed:");
}
void SyncSettingsViewModel::verifyCode() { platform::startDetached(verifyCodeAsync(), lcAuth, "Login failed:"); }
void SyncSettingsViewModel::logout() { platform::startDetached(logoutAsync(), lcAuth, "Logout failed:"); }
void SyncSettingsViewModel::submitPassword()
{
    platform::startDetached(setPasswordAsync(), lcSync, "Setting the master password failed:");
}
void SyncSettingsViewModel::forgetPassword()
{
    // Runs the controller's task directly: the visible change arrives through its state signal,
    // with no status message set here.
    platform::startDetached(m_deps->e2ee.forgetPassword(), lcSync, "Forgetting the master password failed:");
}
void SyncSettingsViewModel::syncNow()
{
    // Without a linked vault there is nothing to sync with, and the request is ignored.
    if (linked())
        platform::startDetached(m_deps->sync.syncSelectedStorage(true), lcSync, "Sync failed:");
}
void SyncSettingsViewModel::createVault(const QString &name)
{
    const QString trimmed = name.trimmed();
    // A name of blanks only is ignored; otherwise the trimmed one is used.
    if (!trimmed.isEmpty())
        platform::startDetached(createVaultAsync(trimmed), lcSync, "Creating a server storage failed:");
}
void SyncSettingsViewModel::linkVault(const QString &vaultId)
{
    platform::startDetached(linkVaultAsync(vaultId), lcSync, "Linking failed:");
}
void SyncSettingsViewModel::unlink() { platform::startDetached(unlinkAsync(), lcSync, "Unlinking failed:"); }
void SyncSettingsViewModel::deleteVault(const QString &vaultId)
{
    platform::startDetached(deleteVaultAsync(vaultId), lcSync, "Deleting a server storage failed:");
}
void SyncSettingsViewModel::openTerms()
{
    platform::startDetached(openLegalLinkAsync(u"/consent.html"_s), lcApp, "Opening a page failed:");
}
void SyncSettingsViewModel::openPrivacy()
{
    platform::startDetached(openLegalLinkAsync(u"/privacy.html"_s), lcApp, "Opening a page failed:");
}

QCoro::Task<> SyncSettingsViewModel::requestCodeAsync()
{
    const QString address = state::AuthController::normalizeEmail(m_email);
    // The same address and agreement rules as for the button, checked again because this can be
    // called without it.
    if (!isValidEmail(address) || !m_agreementAccepted)
        co_return;
    QPointer<SyncSettingsViewModel> self(this);
    state::AuthController &auth = m_deps->auth;
    setBusy(true);
    clearStatus();
    // Carries the error text out of the catch block, so that members are touched only after the
    // check that this object still exists.
    std::optional<QString> failure;
    try {
        co_await auth.requestOtp(address);
    } catch (const std::exception &error) {
        failure = failureText(error);
    }
    if (!self)
        co_return;
    if (failure) {
        setStatusText(*failure);
    } else {
        // A code typed earlier belongs to the previous request.
        m_code.clear();
        m_codeRequested = true;
        setStatus(LocalMessageKey::authCodeRequested);
    }
    // Runs after failures as well, so any cooldown the controller then reports is shown.
    updateOtpCooldown();
    setBusy(false);
}

QCoro::Task<> SyncSettingsViewModel::verifyCodeAsync()
{
    const QString address = state::AuthController::normalizeEmail(m_email);
    const QString code = m_code.trimmed();
    // Six characters after trimming: " 123456 " is accepted, "123 456" has seven and is not. Their
    // kind is not tested here.
    if (!isValidEmail(address) || code.size() != 6)
        co_return;
    QPointer<SyncSettingsViewModel> self(this);
    state::AuthController &auth = m_deps->auth;
    state::VaultsController &vaults = m_deps->vaults;
    state::E2eeController &e2ee = m_deps->e2ee;
    setBusy(true);
    clearStatus();
    std::optional<QString> failure;
    try {
        // Login first, then the vaults and the encryption context, which are read for the account
        // just logged in. One try block covers the three steps, so an error in either refresh is
        // shown in place of the login message.
        co_await auth.verifyOtp(address, code);
        if (self)
            co_await vaults.refresh();
        if (self)
            co_await e2ee.refreshContext(true);
    } catch (const std::exception &error) {
        failure = failureText(error);
    }
    if (!self)
        co_return;
    if (failure)
        setStatusText(*failure);
    else
        setStatus(LocalMessageKey::authLoggedIn);
    setBusy(false);
}

// Goes back to the email step. The controller is not told, so its cooldown goes on and is shown
// again by updateOtpCooldown().
void SyncSettingsViewModel::cancelCodeVerification()
{
    m_codeRequested = false;
    m_code.clear();
    clearStatus();
    updateOtpCooldown();
}

QCoro::Task<> SyncSettingsViewModel::logoutAsync()
{
    QPointer<SyncSettingsViewModel> self(this);
    state::AuthController &auth = m_deps->auth;
    state::VaultsController &vaults = m_deps->vaults;
    setBusy(true);
    clearStatus();
    co_await auth.logout();
    if (!self)
        co_return;
    // The next login starts at the email step, without the old code.
    m_code.clear();
    m_codeRequested = false;
    updateOtpCooldown();
    // The vault list is fetched again after the logout, so it reflects the logged-out state before
    // the message appears.
    co_await vaults.refresh();
    if (!self)
        co_return;
    setBusy(false);
    setStatus(LocalMessageKey::authLoggedOut);
}

// Unlocks with the typed password, tests the keys against a linked vault, and only then reports
// success and syncs. The typed text is kept when either test fails, so it can be corrected.
QCoro::Task<> SyncSettingsViewModel::setPasswordAsync()
{
    QPointer<SyncSettingsViewModel> self(this);
    state::E2eeController &e2ee = m_deps->e2ee;
    state::SyncController &sync = m_deps->sync;
    const bool unlocked = co_await e2ee.unlockWithPassword(m_password, true);
    if (!self)
        co_return;
    if (!unlocked) {
        setStatus(LocalMessageKey::syncFailedToSetPassword);
        co_return;
    }
    // A storage that is linked already: the keys must open what its vault holds before the
    // sync round uses them (it would move past every event they cannot open).
    const QString vaultId = linkedVaultId();
    // Without a link there are no vault contents to test the keys on, and the password is accepted
    // once it unlocks.
    if (!vaultId.isEmpty()) {
        // Starts as true, so a check that throws is logged and the password stays; only a definite
        // "no" rejects it.
        bool opens = true;
        try {
            auto checking = state::keysOpenVault(m_deps->auth, m_deps->vaultRepository, e2ee, vaultId);
            opens = co_await std::move(checking);
        } catch (const std::exception &error) {
            qCWarning(lcSync).noquote() << "The master password could not be checked against the vault:"
                                        << failureText(error);
        }
        if (!self)
            co_return;
        if (!opens) {
            // Drops the keys that were just unlocked, so that no later round works with them.
            co_await e2ee.forgetPassword();
            if (self)
                setStatus(LocalMessageKey::syncPasswordOpensNothing);
            co_return;
        }
    }
    m_password.clear();
    // Set before the sync starts, so the message does not wait for the round to finish.
    setStatus(LocalMessageKey::syncPasswordSaved);
    co_await sync.syncSelectedStorage(true);
}

// The name is taken by value: a reference could outlive its string once the coroutine is
// suspended.
QCoro::Task<> SyncSettingsViewModel::createVaultAsync(QString name)
{
    QPointer<SyncSettingsViewModel> self(this);
    state::VaultsController &vaults = m_deps->vaults;
    state::SyncController &sync = m_deps->sync;
    m_creatingVault = true;
    notify();
    const std::optional<services::VaultInfo> created = co_await vaults.createVault(name);
    if (!self)
        co_return;
    // Read after the wait, as the selected storage may have changed while the vault was being
    // created.
    const std::optional<models::StorageInfo> storage = selectedStorage();
    // Links the new vault only to a storage that has no link yet, where an empty id counts as
    // none. In the other cases, including a failed creation, an existing link stays and the list
    // is just refreshed.
    if (!created || !storage || !storage->linkedVaultId.value_or(QString()).isEmpty())
        co_await vaults.refresh();
    else
        co_await sync.linkStorageToVault(*storage, created->id);
    if (!self)
        co_return;
    m_creatingVault = false;
    notify();
}

QCoro::Task<> SyncSettingsViewModel::linkVaultAsync(QString vaultId)
{
    // A copy from the moment of the request: selecting another storage during the check does not
    // change which one gets linked.
    const std::optional<models::StorageInfo> storage = selectedStorage();
    if (!storage || vaultId.isEmpty())
        co_return;
    QPointer<SyncSettingsViewModel> self(this);
    state::E2eeController &e2ee = m_deps->e2ee;
    state::SyncController &sync = m_deps->sync;
    // The same rule as in setPasswordAsync(): an error during the check does not stop the linking,
    // a definite "no" does.
    bool opens = true;
    try {
        auto checking = state::keysOpenVault(m_deps->auth, m_deps->vaultRepository, e2ee, vaultId);
        opens = co_await std::move(checking);
    } catch (const std::exception &error) {
        qCWarning(lcSync).noquote() << "The master password could not be checked against the vault:"
                                    << failureText(error);
    }
    if (!self)
        co_return;
    if (!opens) {
        // The password is forgotten and the storage stays unlinked, so the user can enter another
        // one and try again.
        co_await e2ee.forgetPassword();
        if (self)
            setStatus(LocalMessageKey::syncPasswordOpensNothing);
        co_return;
    }
    co_await sync.linkStorageToVault(*storage, vaultId);
}

QCoro::Task<> SyncSettingsViewModel::unlinkAsync()
{
    const std::optional<models::StorageInfo> storage = selectedStorage();
    if (!storage)
        co_return;
    QPointer<SyncSettingsViewModel> self(this);
    state::VaultsController &vaults = m_deps->vaults;
    co_await m_deps->sync.unlinkStorageFromVault(*storage);
    // Refreshed only while the screen exists; the unlinking itself is complete by then.
    if (self)
        co_await vaults.refresh();
}

QCoro::Task<> SyncSettingsViewModel::deleteVaultAsync(QString vaultId)
{
    QPointer<SyncSettingsViewModel> self(this);
    state::VaultsController &vaults = m_deps->vaults;
    state::SyncController &sync = m_deps->sync;
    co_await vaults.deleteVault(vaultId);
    if (!self)
        co_return;
    // Looks at the selection after the deletion. Only the selected storage is unlinked here;
    // another one linked to the same vault is handled by maybeAutoUnlinkMissingVault() when it
    // becomes selected.
    const std::optional<models::StorageInfo> storage = selectedStorage();
    if (storage && storage->linkedVaultId == vaultId)
        co_await sync.unlinkStorageFromVault(*storage);
    if (!self)
        co_return;
    co_await vaults.refresh();
}

QCoro::Task<> SyncSettingsViewModel::openLegalLinkAsync(QString path)
{
    QPointer<SyncSettingsViewModel> self(this);
    // A copy, so setPath() leaves the shared address unchanged. It replaces any path that address
    // had.
    QUrl url = m_deps->address.webUrl;
    url.setPath(path);
    const bool opened = co_await m_deps->urlLauncher.open(url);
    // Success shows no message, since the browser is the answer.
    if (!opened && self)
        setStatus(LocalMessageKey::couldNotOpenBrowser);
}

// ---- Automatic unlinking of a vanished vault ----

void SyncSettingsViewModel::maybeAutoUnlinkMissingVault()
{
    // Unlinks the selected storage when its vault no longer exists on the server. Runs at each
    // relevant state change, so it must be cheap and return early in the normal case.
    const std::optional<models::StorageInfo> storage = selectedStorage();
    if (!storage || m_autoUnlinkRunning || !loggedIn() || linkedVaultId().isEmpty())
        return;
    const state::VaultsState &vaults = m_deps->vaults.state();
    // Absence from the list proves something only when the list is complete. Before the first
    // load, during a reload or after an error, a vault that still exists could be missing, and its
    // storage would be unlinked by mistake.
    if (!vaults.hasLoaded || vaults.isLoading || vaults.errorMessage || linkedVaultFound())
        return;
    // Raised before the call is queued: further state changes in the meantime find it set and
    // queue no second unlink. The queued call carries its own copy of the storage, so a new
    // selection does not redirect it, and Qt drops the call if this object is destroyed first.
    m_autoUnlinkRunning = true;
    notify();
    // After the current frame: the rebuild that saw the vanished vault ends first.
    QMetaObject::invokeMethod(
        this,
        [this, storage = *storage] {
            platform::startDetached(autoUnlink(storage), lcSync, "Automatic unlink failed:");
        },
        Qt::QueuedConnection);
}

QCoro::Task<> SyncSettingsViewModel::autoUnlink(models::StorageInfo storage)
{
    QPointer<SyncSettingsViewModel> self(this);
    state::VaultsController &vaults = m_deps->vaults;
    state::SyncController &sync = m_deps->sync;
    co_await sync.unlinkStorageFromVault(storage);
    if (!self)
        co_return;
    co_await vaults.refresh();
    if (!self)
        co_return;
    // Lowered only after the refresh, so the state changes caused by the unlinking and the reload
    // do not start another round.
    m_autoUnlinkRunning = false;
    notify();
}

// ---- Service address ----

void SyncSettingsViewModel::loadServiceAddress()
{
    // The client's address is the reference for serviceAddressEdited(), and the field starts out
    // equal to it.
    m_savedServiceAddress = m_deps->client.baseUrl().toString();
    m_serviceAddress = m_savedServiceAddress;
}

void SyncSettingsViewModel::saveServiceAddress()
{
    // The address cannot change during a login: the session belongs to the service it was made
    // with.
    if (loggedIn())
        return;
    const QString typed = m_serviceAddress.trimmed();
    const QUrl url(typed);
    // The problem comes back as text ready to show; nothing has been stored or switched at this
    // point.
    if (const auto problem = services::serviceUrlProblem(url)) {
        setStatusText(*problem);
        return;
    }
    try {
        services::ServiceSettingsStore store(m_deps->settingsFolder);
        // Loads before saving, so that the other settings in the store are kept. Saving comes
        // before the switch below: if it throws, the client goes on using the old address.
        services::ServiceSettings settings = store.load();
        settings.baseUrl = typed;
        store.save(settings);
    } catch (const std::exception &error) {
        setStatusText(failureText(error));
        return;
    }
    // The next request (the next login) goes to the new address; a failure met at the old one
    // no longer applies.
    m_deps->client.setBaseUrl(url);
    m_deps->address.baseUrl = url;
    m_deps->auth.clearError();
    // Both take the trimmed text, so the field no longer counts as edited.
    m_savedServiceAddress = typed;
    m_serviceAddress = typed;
    setStatus(LocalMessageKey::syncServiceAddressSaved);
}

} // namespace ondrel::screens
