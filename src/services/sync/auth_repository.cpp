/*
 * Sends the sign-in, token refresh and sign-out requests through the API client. Signing in takes
 * two calls: requestEmailOtp() for the address, then verifyEmailOtp() with the code, which yields
 * a token pair; refresh() exchanges a refresh token for another pair. Nothing is stored here, so
 * callers keep the tokens.
 */
#include "auth_repository.h"

#include "platform/platform_name.h"
#include "services/sync/sync_api_client.h"

#include <cmath>
#include <limits>

namespace ondrel::services {

namespace {

std::string utf8(const QString &text) { return text.toStdString(); }

// A missing or null token gives an empty string, while a value of another type throws.
QString tokenMember(const Json &answer, const char *name)
{
    const auto it = answer.find(name);
    if (it == answer.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw std::runtime_error(std::string("The token answer's \"") + name + "\" is not a string.");
    return QString::fromStdString(it->get<std::string>());
}

// Lenient, unlike tokenMember(): a missing or non-numeric value counts as 0 instead of throwing.
// Fractions are cut toward zero, so 3599.9 gives 3599.
qint64 secondsMember(const Json &answer, const char *name)
{
    const auto it = answer.find(name);
    if (it == answer.end() || !it->is_number())
        return 0;
    if (it->is_number_integer())
        return it->get<qint64>();
    const double value = std::trunc(it->get<double>());
    if (!std::isfinite(value))
        return 0;
    // Converting a double outside the range of qint64 is undefined behaviour, so the value is
    // limited first: 1e300 becomes 1e15.
    return static_cast<qint64>(std::clamp(value, -1e15, 1e15));
}

Json refreshTokenBody(const QString &refreshToken)
{
    Json body = Json::object();
    body["refresh_token"] = utf8(refreshToken);
    return body;
}

} // namespace

// Absent tokens do not throw, so a caller has to check for empty ones.
TokenPair TokenPair::fromJson(const Json &answer)
{
    return {tokenMember(answer, "access_token"), tokenMember(answer, "refresh_token"),
            secondsMember(answer, "access_expires_in")};
}

// The text is taken by value, as in the other requests here: the coroutine then owns its copy,
// where a reference could dangle after a suspension.
QCoro::Task<> AuthRepository::requestEmailOtp(QString email)
{
    Json body = Json::object();
    body["email"] = utf8(email);
    co_await m_client.postJson(QStringLiteral("/v1/auth/email/request"), std::move(body));
}

QCoro::Task<TokenPair> AuthRepository::verifyEmailOtp(QString email, QString code, QString deviceUid)
{
    // Members one by one: GCC 12 cannot keep initializer lists alive across co_await.
    Json body = Json::object();
    body["email"] = utf8(email);
    body["code"] = utf8(code);
    body["device_uid"] = utf8(deviceUid);
    body["platform"] = utf8(platform::platformName());
    const Json answer = co_await m_client.postJson(QStringLiteral("/v1/auth/email/verify"), std::move(body));
    co_return TokenPair::fromJson(answer);
}

QCoro::Task<TokenPair> AuthRepository::refresh(QString refreshToken)
{
    const Json answer = co_await m_client.postJson(QStringLiteral("/v1/auth/refresh"), refreshTokenBody(refreshToken));
    co_return TokenPair::fromJson(answer);
}

QCoro::Task<> AuthRepository::logout(QString refreshToken)
{
    co_await m_client.postJson(QStringLiteral("/v1/auth/logout"), refreshTokenBody(refreshToken));
}

} // namespace ondrel::services
