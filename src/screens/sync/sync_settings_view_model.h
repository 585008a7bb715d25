#pragma once

#include "models/storage_info.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <memory>
#include <optional>

namespace ondrel::platform {
class Clock;
class Timer;
class UrlLauncher;
} // namespace ondrel::platform
namespace ondrel::services {
class SettingsFolder;
class SyncApiClient;
class VaultRepository;
struct ServiceAddress;
} // namespace ondrel::services
namespace ondrel::state {
enum class SyncStatus;
struct SyncProgress;
class AuthController;
class ProviderContainer;
class E2eeController;
class StorageController;
class SyncController;
class VaultsController;
} // namespace ondrel::state

namespace ondrel::screens {

// The account and sync settings screen's state and rules: the e-mail and code steps of the
// login with the code-request countdown, logout, the master password, sync now, creating,
// linking, unlinking and deleting server storages, the automatic unlink of a vault that
// vanished, the service address while logged out, and the running attempt's progress.
//
// Holds only what the user types and a few flags; everything else is read from the
// controllers, which it calls for every action. Lives as long as the screen: an action that
// awaits stops at its next step when the screen has been closed meanwhile (the view-model is
// gone), and changes nothing more ("while shown"). The countdown runs on the injected clock.
// UI thread only.
class SyncSettingsViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // Storage and login.
    Q_PROPERTY(bool hasStorage READ hasStorage NOTIFY changed)
    Q_PROPERTY(QString storageName READ storageName NOTIFY changed)
    Q_PROPERTY(bool loggedIn READ loggedIn NOTIFY changed)
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY changed)
    Q_PROPERTY(QString authError READ authError NOTIFY changed)
    // Typed texts.
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(QString serviceAddress READ serviceAddress WRITE setServiceAddress NOTIFY changed)
    // Flags.
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool codeRequested READ codeRequested NOTIFY changed)
    Q_PROPERTY(bool agreementAccepted READ agreementAccepted WRITE setAgreementAccepted NOTIFY changed)
    Q_PROPERTY(bool creatingVault READ creatingVault NOTIFY changed)
    Q_PROPERTY(bool autoUnlinkRunning READ autoUnlinkRunning NOTIFY changed)
    Q_PROPERTY(int otpCooldownSeconds READ otpCooldownSeconds NOTIFY changed)
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY changed)
    Q_PROPERTY(bool showOtpField READ showOtpField NOTIFY changed)
    Q_PROPERTY(bool emailInvalid READ emailInvalid NOTIFY changed)
    Q_PROPERTY(bool canSendCode READ canSendCode NOTIFY changed)
    Q_PROPERTY(bool serviceAddressEdited READ serviceAddressEdited NOTIFY changed)
    // The status line: a message key of the table, or a free text (one clears the other).
    Q_PROPERTY(QString statusKey READ statusKey NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // Encryption.
    Q_PROPERTY(QString e2eeStatusKey READ e2eeStatusKey NOTIFY changed)
    Q_PROPERTY(QString e2eeError READ e2eeError NOTIFY changed)
    Q_PROPERTY(bool e2eeUnlocked READ e2eeUnlocked NOTIFY changed)
    // Sync.
    Q_PROPERTY(QString syncStatusKey READ syncStatusKey NOTIFY changed)
    Q_PROPERTY(bool quotaExceeded READ quotaExceeded NOTIFY changed)
    Q_PROPERTY(QString syncError READ syncError NOTIFY changed)
    Q_PROPERTY(bool progressShown READ progressShown NOTIFY changed)
    Q_PROPERTY(QVariantMap progress READ progress NOTIFY changed)
    // Vaults.
    Q_PROPERTY(bool linked READ linked NOTIFY changed)
    Q_PROPERTY(bool linkedVaultFound READ linkedVaultFound NOTIFY changed)
    Q_PROPERTY(QString linkedVaultName READ linkedVaultName NOTIFY changed)
    Q_PROPERTY(QString linkedVaultId READ linkedVaultId NOTIFY changed)
    Q_PROPERTY(bool vaultsLoading READ vaultsLoading NOTIFY changed)
    Q_PROPERTY(QVariantList vaults READ vaults NOTIFY changed)
public:
    // The one line of feedback under the account section, as a message key of the table.
    enum class LocalMessageKey {
        authCodeRequested,
        authLoggedIn,
        authLoggedOut,
        couldNotOpenBrowser,
        syncPasswordSaved,
        syncFailedToSetPassword,
        syncPasswordOpensNothing,
        syncServiceAddressSaved,
    };

    struct Dependencies
    {
        state::AuthController &auth;
        state::E2eeController &e2ee;
        state::SyncController &sync;
        state::VaultsController &vaults;
        state::StorageController &storages;
        services::VaultRepository &vaultRepository;
        services::SyncApiClient &client;
        services::ServiceAddress &address;
        services::SettingsFolder &settingsFolder;
        platform::UrlLauncher &urlLauncher;
        platform::Clock &clock;

        // Each one as the container provides it.
        static Dependencies from(state::ProviderContainer &container);
    };

    // For QML: takes its dependencies from the engine's container in classBegin().
    explicit SyncSettingsViewModel(QObject *parent = nullptr);
    SyncSettingsViewModel(const Dependencies &deps, QObject *parent = nullptr);
    ~SyncSettingsViewModel() override;

    void classBegin() override;
    void componentComplete() override {}

    // Trimmed and lower-cased, not empty, and the whole of "^[^\s@]+@[^\s@]+\.[^\s@]+$".
    static bool isValidEmail(const QString &email);
    // "MM:SS" of whole minutes and the remaining seconds, each at least two digits.
    static QString formatSeconds(int seconds);
    // "12.3 MB": bytes in the largest unit of 1024 that keeps the number at least 1.
    static QString formatBytes(qint64 bytes);
    // The message table's key of an encryption or sync status.
    static QString messageKey(LocalMessageKey key);
    // The message table's key of a sync status ("syncStatusUpToDate", ...).
    static QString syncStatusMessageKey(state::SyncStatus status);
    // A running attempt that knows of at least one file to move.
    static bool isProgressShown(const state::SyncProgress &progress);

    bool hasStorage() const;
    QString storageName() const;
    bool loggedIn() const;
    QString accountEmail() const;
    QString authError() const;

    QString email() const { return m_email; }
    // The e-mail field changed (handleEmailChanged).
    void setEmail(const QString &email);
    QString code() const { return m_code; }
    void setCode(const QString &code);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    QString serviceAddress() const { return m_serviceAddress; }
    void setServiceAddress(const QString &address);
    // The typed service address differs from the one saved.
    bool serviceAddressEdited() const;

    bool busy() const { return m_busy; }
    bool codeRequested() const { return m_codeRequested; }
    bool agreementAccepted() const { return m_agreementAccepted; }
    void setAgreementAccepted(bool accepted);
    bool creatingVault() const { return m_creatingVault; }
    bool autoUnlinkRunning() const { return m_autoUnlinkRunning; }
    int otpCooldownSeconds() const { return m_otpCooldownSeconds; }
    QString countdownText() const { return formatSeconds(m_otpCooldownSeconds); }
    bool showOtpField() const;
    bool emailInvalid() const;
    bool canSendCode() const;
    bool timerRunning() const { return m_countdown != nullptr; }

    QString statusKey() const;
    QString statusText() const { return m_statusText; }
    std::optional<LocalMessageKey> statusMessage() const { return m_statusKey; }

    QString e2eeStatusKey() const;
    QString e2eeError() const;
    bool e2eeUnlocked() const;

    QString syncStatusKey() const;
    bool quotaExceeded() const;
    QString syncError() const;
    bool progressShown() const;
    // {"filesUp", "filesUpTotal", "bytesUp", "filesDown", "filesDownTotal", "bytesDown"}, the
    // byte counts as formatBytes texts.
    QVariantMap progress() const;

    bool linked() const;
    bool linkedVaultFound() const;
    QString linkedVaultName() const;
    QString linkedVaultId() const;
    bool vaultsLoading() const;
    // {"id", "name"} per vault, in list order.
    QVariantList vaults() const;

    // Actions. Each runs on without being awaited; the tasks are public for tests.
    Q_INVOKABLE void requestCode();
    Q_INVOKABLE void verifyCode();
    Q_INVOKABLE void cancelCodeVerification();
    Q_INVOKABLE void logout();
    Q_INVOKABLE void submitPassword();
    Q_INVOKABLE void forgetPassword();
    Q_INVOKABLE void syncNow();
    // `name` is the create dialog's text: trimmed, and nothing happens when it is empty.
    Q_INVOKABLE void createVault(const QString &name);
    Q_INVOKABLE void linkVault(const QString &vaultId);
    Q_INVOKABLE void unlink();
    // Called once the user confirmed the delete dialog.
    Q_INVOKABLE void deleteVault(const QString &vaultId);
    Q_INVOKABLE void openTerms();
    Q_INVOKABLE void openPrivacy();
    // Saves the typed service address for the next login (only while logged out).
    Q_INVOKABLE void saveServiceAddress();

    QCoro::Task<> requestCodeAsync();
    QCoro::Task<> verifyCodeAsync();
    QCoro::Task<> logoutAsync();
    QCoro::Task<> setPasswordAsync();
    QCoro::Task<> createVaultAsync(QString name);
    QCoro::Task<> linkVaultAsync(QString vaultId);
    QCoro::Task<> unlinkAsync();
    QCoro::Task<> deleteVaultAsync(QString vaultId);
    QCoro::Task<> openLegalLinkAsync(QString path);
    // The first refresh of the vault list and then of the encryption context (not forced).
    QCoro::Task<> refreshOnOpen();

    // Asks the login for the cooldown of the typed address and starts or drops the countdown.
    void updateOtpCooldown();

Q_SIGNALS:
    void changed();

private:
    void bind(const Dependencies &deps);
    void setStatus(std::optional<LocalMessageKey> key);
    void setStatusText(const QString &text);
    void clearStatus();
    void setBusy(bool busy);
    void notify();
    std::optional<models::StorageInfo> selectedStorage() const;
    void maybeAutoUnlinkMissingVault();
    QCoro::Task<> autoUnlink(models::StorageInfo storage);
    void loadServiceAddress();

    std::optional<Dependencies> m_deps;
    QString m_email;
    QString m_code;
    QString m_password;
    QString m_serviceAddress;
    QString m_savedServiceAddress;
    bool m_busy = false;
    bool m_codeRequested = false;
    bool m_agreementAccepted = false;
    bool m_creatingVault = false;
    bool m_autoUnlinkRunning = false;
    int m_otpCooldownSeconds = 0;
    std::unique_ptr<platform::Timer> m_countdown;
    std::optional<LocalMessageKey> m_statusKey;
    QString m_statusText;
};

} // namespace ondrel::screens
