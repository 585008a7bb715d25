#pragma once

#include "state/auth_state.h"

#include <QFuture>
#include <QPromise>
#include <QObject>

#include <QCoroTask>
#include <memory>
#include <optional>

namespace ondrel::platform {
class Clock;
}

namespace ondrel::services {
class AuthRepository;
class AuthSessionStore;
class SyncApiClient;
struct TokenPair;
} // namespace ondrel::services

namespace ondrel::state {

// The login to the sync service with e-mail codes and tokens. Owns the AuthState and the
// tokens; hands the access token to the sync service client whenever tokens are applied and
// takes it back when the session ends. Starts restoring the stored login when created.
//
// Every other part that talks to the service calls ensureAuthorized() first: it answers true
// while the access token is valid for more than 45 seconds and refreshes it otherwise;
// concurrent callers share one refresh request.
//
// Failures: requestOtp / verifyOtp pass the request's failure on (SyncApiException, or
// SecureStoreError from the secure store) and leave the state unchanged. A refresh refused
// with 401 ends the session; other refresh failures keep it and set errorMessage.
//
// UI thread only. Tokens are never logged.
class AuthController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kOtpCooldownSeconds = 60;
    static constexpr int kExpiryMarginSeconds = 45;

    AuthController(services::SyncApiClient &client, services::AuthRepository &repository,
                   services::AuthSessionStore &sessionStore, platform::Clock &clock, QObject *parent = nullptr);
    ~AuthController() override;

    const AuthState &state() const { return m_state; }

    // Sends a code to the address. Raises SyncApiException(429, "You can request a new code in
    // Ns.") without a request while the cooldown for that address runs.
    QCoro::Task<> requestOtp(QString email);
    // Logs in with a code; any address with a valid code logs in.
    QCoro::Task<> verifyOtp(QString email, QString code);
    bool hasPendingOtpForEmail(const QString &email) const;
    // Whole seconds until a new code may be requested for the address; 0 when it may be now.
    int otpCooldownRemainingSeconds(const QString &email) const;

    QCoro::Task<bool> ensureAuthorized();
    QCoro::Task<bool> refreshTokens();
    // Ends the login at the service (best effort) and locally.
    QCoro::Task<> logout();
    // Forgets the last failure's message (it named a service the user has since left).
    void clearError();

    // "windows" on Windows, "linux" here: the platform sent with a login.
    static QString platformName();
    // Trimmed and lower-cased.
    static QString normalizeEmail(const QString &email);

Q_SIGNALS:
    void stateChanged(const ondrel::state::AuthState &next, const ondrel::state::AuthState &previous);

private:
    QCoro::Task<> restore();
    QCoro::Task<> runRefresh(std::shared_ptr<QPromise<bool>> promise, quint64 serial, QString refreshToken);
    QCoro::Task<bool> refreshTokensInternal(QString refreshToken);
    void applyTokens(const services::TokenPair &pair, const QString &deviceUid, const std::optional<QString> &email);
    QCoro::Task<> clearSession();
    void setState(AuthState next);

    services::SyncApiClient &m_client;
    services::AuthRepository &m_repository;
    services::AuthSessionStore &m_sessionStore;
    platform::Clock &m_clock;
    AuthState m_state;
    // The refresh that is running, shared by every caller until it ends.
    std::optional<QFuture<bool>> m_runningRefresh;
    quint64 m_refreshSerial = 0;
};

} // namespace ondrel::state
