#pragma once

#include "services/sync/sync_api_exception.h"

#include <QString>

#include <QCoroTask>

namespace ondrel::services {

class SyncApiClient;

// The answer of a login or a token refresh.
struct TokenPair
{
    QString accessToken;
    QString refreshToken;
    qint64 accessExpiresIn = 0; // whole seconds

    bool operator==(const TokenPair &) const = default;

    // Reads a token answer: a missing or null token is an empty text, any other type than a
    // string is a failure (std::runtime_error); a lifetime that is missing or not a number is
    // 0, a real number is truncated.
    static TokenPair fromJson(const Json &answer);
};

// The four account requests of the sync service, all POSTs with a JSON body and without
// authorisation. Failures arrive as SyncApiException. UI thread only.
class AuthRepository
{
public:
    explicit AuthRepository(SyncApiClient &client) : m_client(client) {}

    QCoro::Task<> requestEmailOtp(QString email);
    // Sends the platform the player runs on along with the code.
    QCoro::Task<TokenPair> verifyEmailOtp(QString email, QString code, QString deviceUid);
    QCoro::Task<TokenPair> refresh(QString refreshToken);
    QCoro::Task<> logout(QString refreshToken);

private:
    SyncApiClient &m_client;
};

} // namespace ondrel::services
