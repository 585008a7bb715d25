/*
 * Runs the login: a code is requested and verified, the resulting token pair is stored and
 * applied, and the access token is renewed from the refresh token when it nears its end. Each
 * change copies m_state, edits the copy and hands it to setState, which announces real
 * differences. Coroutines guard themselves with a QPointer, because the controller may be
 * destroyed while they wait. Concurrent refreshes share one future, and a refresh answer is
 * applied only if the refresh token it was asked for is still the current one.
 */
#include "auth_controller.h"

#include "config/log_categories.h"
#include "platform/clock.h"
#include "platform/platform_name.h"
#include "services/sync/auth_session_store.h"
#include "services/sync/auth_repository.h"
#include "services/sync/sync_api_client.h"
#include "services/sync/sync_api_exception.h"

#include <QPointer>

#include <QCoroFuture>

namespace ondrel::state {

using services::SyncApiException;
using services::TokenPair;

AuthController::AuthController(services::SyncApiClient &client, services::AuthRepository &repository,
                               services::AuthSessionStore &sessionStore, platform::Clock &clock, QObject *parent)
    : QObject(parent), m_client(client), m_repository(repository), m_sessionStore(sessionStore), m_clock(clock)
{
    // Not awaited: the constructor returns while the status may still be `loading`, and listeners
    // learn the result from stateChanged.
    restore();
}

AuthController::~AuthController() = default;

QString AuthController::platformName() { return platform::platformName(); }

QString AuthController::normalizeEmail(const QString &email) { return email.trimmed().toLower(); }

void AuthController::setState(AuthState next)
{
    if (next == m_state)
        return;
    // m_state is replaced before the signal, so a slot that calls state() sees the new value.
    AuthState previous = std::exchange(m_state, std::move(next));
    Q_EMIT stateChanged(m_state, previous);
}

QCoro::Task<> AuthController::restore()
{
    QPointer<AuthController> self(this);
    std::exception_ptr failure;
    try {
        const services::AuthSessionSnapshot snapshot = co_await m_sessionStore.load();
        if (!self)
            co_return;
        // A stored refresh token alone is not a login. The state first becomes loggedOut with the
        // token in it, and only a successful refresh below turns it into loggedIn.
        AuthState next = m_state;
        next.status = AuthStatus::loggedOut;
        next.deviceUid = snapshot.deviceUid;
        next.email = snapshot.email;
        next.refreshToken = snapshot.refreshToken;
        setState(std::move(next));
        if (snapshot.refreshToken && !snapshot.refreshToken->isEmpty())
            co_await refreshTokens();
    } catch (const std::exception &e) {
        failure = std::current_exception();
        qCWarning(lcAuth).noquote() << "Restoring the login failed:" << e.what();
    }
    // Reached when reading the store or the refresh itself threw. The emptied deviceUid makes
    // verifyOtp ask the store for one again.
    if (failure && self) {
        AuthState next = m_state;
        next.status = AuthStatus::loggedOut;
        next.deviceUid.clear();
        setState(std::move(next));
    }
}

QCoro::Task<> AuthController::requestOtp(QString email)
{
    const QString address = normalizeEmail(email);
    // Refused locally with the same exception type and a 429 status, so callers need no separate
    // handling. Twelve seconds after a code was sent, the message names 48s.
    if (const int remaining = otpCooldownRemainingSeconds(address); remaining > 0)
        throw SyncApiException(QStringLiteral("You can request a new code in %1s.").arg(remaining), 429);
    QPointer<AuthController> self(this);
    co_await m_repository.requestEmailOtp(address);
    if (!self)
        co_return;
    // Copied after the wait, not before it, so that changes made to m_state meanwhile are kept.
    // The cooldown counts from this moment; a request that failed never gets here and starts none.
    AuthState next = m_state;
    next.otpEmail = address;
    next.otpRequestedAt = m_clock.nowUtc();
    next.errorMessage.reset();
    setState(std::move(next));
}

QCoro::Task<> AuthController::verifyOtp(QString email, QString code)
{
    const QString address = normalizeEmail(email);
    const QString trimmedCode = code.trimmed();
    QPointer<AuthController> self(this);
    QString deviceUid = m_state.deviceUid;
    if (deviceUid.isEmpty())
        deviceUid = co_await m_sessionStore.getOrCreateDeviceUid();
    const TokenPair pair = co_await m_repository.verifyEmailOtp(address, trimmedCode, deviceUid);
    // Stored before it is applied: if the store fails, the exception leaves here and the user is
    // not shown as logged in with a token that was never saved.
    co_await m_sessionStore.saveLogin(address, pair.refreshToken);
    if (!self)
        co_return;
    applyTokens(pair, deviceUid, address);
}

bool AuthController::hasPendingOtpForEmail(const QString &email) const
{
    const QString address = normalizeEmail(email);
    return !address.isEmpty() && m_state.otpEmail == address && m_state.otpRequestedAt.has_value();
}

int AuthController::otpCooldownRemainingSeconds(const QString &email) const
{
    const QString address = normalizeEmail(email);
    if (address.isEmpty() || m_state.otpEmail != address || !m_state.otpRequestedAt)
        return 0;
    // Whole seconds, rounded towards zero: 12.9 s elapsed count as 12 and leave 48, 59.9 s leave
    // 1, and 60 s leave 0. With the clock set back 30 s, elapsed is -30 and the computed 90 is
    // capped at 60.
    const qint64 elapsed = (m_clock.nowMs() - m_state.otpRequestedAt->toMSecsSinceEpoch()) / 1000;
    if (elapsed > kOtpCooldownSeconds - 1)
        return 0;
    // A clock set back since the request never makes the wait longer than the cooldown.
    return static_cast<int>(std::min<qint64>(kOtpCooldownSeconds - elapsed, kOtpCooldownSeconds));
}

QCoro::Task<bool> AuthController::ensureAuthorized()
{
    if (m_state.status != AuthStatus::loggedIn)
        co_return false;
    // The comparison is strict: with 46 seconds left the token is used, with exactly 45 it is
    // refreshed. A missing expiry also leads to a refresh.
    if (m_state.accessExpiresAt && *m_state.accessExpiresAt > m_clock.nowUtc().addSecs(kExpiryMarginSeconds))
        co_return true;
    co_return co_await refreshTokens();
}

QCoro::Task<bool> AuthController::refreshTokens()
{
    // Without a refresh token the login cannot be renewed, so whatever is left of the session is
    // cleared as well.
    if (!m_state.refreshToken || m_state.refreshToken->isEmpty()) {
        co_await clearSession();
        co_return false;
    }
    QFuture<bool> running;
    if (m_runningRefresh) {
        running = *m_runningRefresh;
    } else {
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        running = promise->future();
        // Stored before runRefresh starts. If that call finishes at once, its reset must come
        // after this assignment, or an ended future would stay here and be handed to later
        // callers.
        m_runningRefresh = running;
        // May finish before it returns (a request refused before sending): `running` is kept.
        runRefresh(promise, ++m_refreshSerial, *m_state.refreshToken);
    }
    co_return co_await running;
}

// Holds its own share of the promise, so callers waiting on the future are answered even when the
// controller is destroyed during the request.
QCoro::Task<> AuthController::runRefresh(std::shared_ptr<QPromise<bool>> promise, quint64 serial, QString refreshToken)
{
    QPointer<AuthController> self(this);
    try {
        const bool refreshed = co_await refreshTokensInternal(refreshToken);
        promise->addResult(refreshed);
    } catch (...) {
        promise->setException(std::current_exception());
    }
    // Reset before finish(), so that a caller resuming from the future and asking again starts a
    // new refresh instead of joining the ended one. The serial ensures a run clears only its own
    // entry.
    if (self && m_refreshSerial == serial)
        m_runningRefresh.reset();
    promise->finish();
}

QCoro::Task<bool> AuthController::refreshTokensInternal(QString refreshToken)
{
    QPointer<AuthController> self(this);
    // The session may end or be replaced while the request runs; its answer then belongs to
    // no one and changes nothing.
    const auto sessionUnchanged = [&] { return self && m_state.refreshToken == refreshToken; };
    std::optional<SyncApiException> refused;
    try {
        const TokenPair pair = co_await m_repository.refresh(refreshToken);
        // Checked before the store is written; otherwise an answer arriving after a logout would
        // put a login back into the store. The check is repeated below because the write suspends
        // too.
        if (!sessionUnchanged())
            co_return false;
        co_await m_sessionStore.updateRefreshToken(pair.refreshToken);
        if (!sessionUnchanged())
            co_return false;
        applyTokens(pair, m_state.deviceUid, m_state.email);
        co_return true;
    } catch (const SyncApiException &e) {
        // Copied out because co_await is not allowed inside a catch handler, and clearSession()
        // has to be awaited. Other exception types pass through to runRefresh, which hands them to
        // the waiting callers.
        refused = e;
    }
    // A refusal of an old token must not end a login that has replaced it during the request.
    if (!sessionUnchanged())
        co_return false;
    if (refused->statusCode() == 401) {
        qCInfo(lcAuth) << "The service refused the refresh token; the login ends";
        co_await clearSession();
        co_return false;
    }
    qCInfo(lcAuth).noquote() << "Token refresh failed:" << refused->toString();
    AuthState next = m_state;
    next.errorMessage = refused->message();
    setState(std::move(next));
    co_return false;
}

void AuthController::clearError()
{
    AuthState next = m_state;
    next.errorMessage.reset();
    setState(std::move(next));
}

void AuthController::applyTokens(const TokenPair &pair, const QString &deviceUid, const std::optional<QString> &email)
{
    // The client gets the token before stateChanged is emitted, so a listener that sends a request
    // from its slot already uses the new one.
    m_client.setAccessToken(pair.accessToken);
    AuthState next = m_state;
    next.status = AuthStatus::loggedIn;
    next.email = email;
    next.deviceUid = deviceUid;
    next.accessToken = pair.accessToken;
    next.refreshToken = pair.refreshToken;
    // With a lifetime of 900 seconds, ensureAuthorized() starts refreshing after 855, once the
    // 45-second margin is reached.
    next.accessExpiresAt = m_clock.nowUtc().addSecs(pair.accessExpiresIn);
    next.errorMessage.reset();
    // Clearing the code request also ends its cooldown: otpCooldownRemainingSeconds() returns 0
    // from here on.
    next.otpEmail.reset();
    next.otpRequestedAt.reset();
    setState(std::move(next));
}

QCoro::Task<> AuthController::logout()
{
    QPointer<AuthController> self(this);
    // The service is told first, because clearSession() drops the refresh token this request
    // needs.
    if (m_state.refreshToken && !m_state.refreshToken->isEmpty()) {
        try {
            co_await m_repository.logout(*m_state.refreshToken);
        } catch (const std::exception &e) {
            qCInfo(lcAuth).noquote() << "Logout request failed (the local login ends anyway):" << e.what();
        } catch (...) {
        }
    }
    if (self)
        co_await clearSession();
}

QCoro::Task<> AuthController::clearSession()
{
    QPointer<AuthController> self(this);
    std::exception_ptr storeFailure;
    try {
        co_await m_sessionStore.clearAuth();
    } catch (const std::exception &e) {
        storeFailure = std::current_exception();
        qCWarning(lcAuth).noquote() << "The stored login could not be removed:" << e.what();
    }
    if (!self)
        co_return;
    // The session ends in memory whatever the store did; its failure is still reported.
    m_client.setAccessToken(std::nullopt);
    // The e-mail and deviceUid stay in the state, so the next verifyOtp reuses the same device id.
    AuthState next = m_state;
    next.status = AuthStatus::loggedOut;
    next.accessToken.reset();
    next.refreshToken.reset();
    next.accessExpiresAt.reset();
    next.errorMessage.reset();
    next.otpEmail.reset();
    next.otpRequestedAt.reset();
    setState(std::move(next));
    // Thrown last, when memory and client are already cleared, so a caller that sees the failure
    // still finds the session ended.
    if (storeFailure)
        std::rethrow_exception(storeFailure);
}

} // namespace ondrel::state
