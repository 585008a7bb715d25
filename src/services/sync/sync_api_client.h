#pragma once

#include "services/sync/reply_timeouts.h"
#include "services/sync/sync_api_exception.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <QCoroTask>
#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace ondrel::platform {
class Clock;
}

namespace ondrel::services {

// The one HTTP/JSON client of the sync service. Every repository sends its requests through
// getJson / postJson / deleteJson; each answers the decoded JSON object of the response body
// (an empty body answers an empty object) or raises SyncApiException:
//  - a request that requires authorisation while no access token is held fails at once with
//    status 401 "Authorization required." and sends nothing;
//  - a base URL that breaks the service address rule (https://, or http:// to this computer
//    only) fails every request at once, without status, before anything is sent;
//  - an error status carries the status, the decoded body, the body's "error" (else
//    "message") text as message and its "code" (else "error_code") as code;
//  - a connection failure or time-out carries no status and the transport's message.
// The client neither retries nor refreshes tokens.
//
// Time-outs: connecting (until the connection is up) 10 s; sending the request body and
// receiving the answer 20 s each without any progress. Timers come from the injected clock.
//
// UI thread only; several requests may be in flight. The access token is read when a request
// starts. It is never logged. Redirects are followed only within the same origin, so the
// token never travels to another host.
class SyncApiClient
{
public:
    using Timeouts = ReplyTimeouts::Limits;

    SyncApiClient(QUrl baseUrl, platform::Clock &clock);
    SyncApiClient(QUrl baseUrl, platform::Clock &clock, Timeouts timeouts);
    ~SyncApiClient();
    SyncApiClient(const SyncApiClient &) = delete;
    SyncApiClient &operator=(const SyncApiClient &) = delete;

    QUrl baseUrl() const { return m_baseUrl; }
    // A new service address for the requests that start from now on (the settings screen
    // changes it while logged out; it applies to the next login).
    void setBaseUrl(QUrl baseUrl);

    // Written by the login controller when it applies tokens; none when the session ends.
    std::optional<QString> accessToken() const { return m_accessToken; }
    void setAccessToken(std::optional<QString> token) { m_accessToken = std::move(token); }

    QCoro::Task<Json> getJson(QString path, QMap<QString, QString> query = {}, bool requiresAuth = false);
    QCoro::Task<Json> postJson(QString path, std::optional<Json> data = std::nullopt,
                               QMap<QByteArray, QByteArray> headers = {}, bool requiresAuth = false);
    // Always requires authorisation.
    QCoro::Task<Json> deleteJson(QString path);

private:
    // Throws SyncApiException when the request may not be sent.
    void ensureSendable(bool requiresAuth) const;
    QNetworkRequest request(const QString &path, const QMap<QString, QString> &query, bool requiresAuth,
                            const QMap<QByteArray, QByteArray> &headers) const;
    QCoro::Task<Json> requestJson(QNetworkReply *reply, qint64 bodySize);

    QUrl m_baseUrl;
    std::optional<QString> m_baseUrlProblem;
    platform::Clock &m_clock;
    Timeouts m_timeouts;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::optional<QString> m_accessToken;
};

} // namespace ondrel::services
