/*
 * Turns calls for the sync service into HTTP requests and their replies into JSON objects or
 * exceptions. Each public call first runs ensureSendable(), then builds the request from the base
 * URL and the current token, hands it to the shared network manager and awaits requestJson(). That
 * last step owns the reply, watches it with ReplyTimeouts and sorts the outcome into an object or
 * a SyncApiException. Since these are coroutines, the exceptions reach the caller when it awaits
 * the task.
 */
#include "sync_api_client.h"

#include "platform/clock.h"
#include "services/sync/reply_timeouts.h"
#include "services/sync/service_address.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoroNetworkReply>

namespace ondrel::services {

namespace {

const QString kAuthorizationRequired = QStringLiteral("Authorization required.");
const QString kNetworkRequestFailed = QStringLiteral("Network request failed");

// The coroutine can resume inside the reply's finished() signal, where Qt forbids deleting the
// reply directly, so deletion waits for the event loop.
struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

// The body of a failed response: JSON when it parses, the text as a JSON string otherwise,
// none when empty.
std::optional<Json> decodeErrorBody(const QByteArray &bytes)
{
    if (bytes.trimmed().isEmpty())
        return std::nullopt;
    // The last argument turns parser exceptions off; a failed parse yields a discarded value
    // instead.
    Json body = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (body.is_discarded())
        return Json(bytes.toStdString());
    return body;
}

// A member that is present but not a string counts as missing, which lets the caller fall back to
// another name.
std::optional<QString> textMember(const Json &object, const char *name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QString> errorCode(const Json &object)
{
    // A null "code" is treated like a missing one, so "error_code" gets its turn. A numeric code
    // is kept in its JSON form: 17 becomes "17".
    auto it = object.find("code");
    if (it == object.end() || it->is_null())
        it = object.find("error_code");
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

} // namespace

SyncApiClient::SyncApiClient(QUrl baseUrl, platform::Clock &clock)
    : SyncApiClient(std::move(baseUrl), clock, Timeouts{})
{}

// m_baseUrlProblem is computed from m_baseUrl, not from the moved-out parameter, so m_baseUrl must
// stay declared before it.
SyncApiClient::SyncApiClient(QUrl baseUrl, platform::Clock &clock, Timeouts timeouts)
    : m_baseUrl(std::move(baseUrl)), m_baseUrlProblem(serviceUrlProblem(m_baseUrl)), m_clock(clock),
      m_timeouts(timeouts), m_network(std::make_unique<QNetworkAccessManager>())
{
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

SyncApiClient::~SyncApiClient() = default;

void SyncApiClient::setBaseUrl(QUrl baseUrl)
{
    m_baseUrl = std::move(baseUrl);
    // The stored verdict belongs to the stored URL; ensureSendable() looks only at the verdict, so
    // both have to change together.
    m_baseUrlProblem = serviceUrlProblem(m_baseUrl);
}

void SyncApiClient::ensureSendable(bool requiresAuth) const
{
    // The address is checked before the token, so a refused address is reported without a status
    // even when the token is missing too.
    if (m_baseUrlProblem)
        throw SyncApiException(*m_baseUrlProblem);
    if (requiresAuth && (!m_accessToken || m_accessToken->isEmpty()))
        throw SyncApiException(kAuthorizationRequired, 401);
}

QNetworkRequest SyncApiClient::request(const QString &path, const QMap<QString, QString> &query, bool requiresAuth,
                                       const QMap<QByteArray, QByteArray> &headers) const
{
    QUrl url = m_baseUrl;
    QString fullPath = url.path();
    // Trailing slashes of the base path go away so that the join has exactly one: "/api/" and
    // "/v1/sync" give "/api/v1/sync".
    while (fullPath.endsWith(QLatin1Char('/')))
        fullPath.chop(1);
    if (!path.startsWith(QLatin1Char('/')))
        fullPath += QLatin1Char('/');
    // Paths arrive percent-encoded where a piece needs it (an id holding "/" or "%"): those
    // escapes are kept, anything else that a URL may not hold is encoded here.
    url.setPath(fullPath + path, QUrl::TolerantMode);
    if (!query.isEmpty()) {
        QByteArray encoded;
        for (auto it = query.cbegin(); it != query.cend(); ++it) {
            if (!encoded.isEmpty())
                encoded += '&';
            // Keys and values are encoded one by one, so a "&" or "=" inside a value cannot split
            // the query: "a&b" is sent as "a%26b".
            encoded += QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value());
        }
        url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    } else {
        // Drops a query that the base URL itself may carry; the branch above replaces it likewise.
        url.setQuery(QString());
    }

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    // Caller headers come after Accept and can replace it, but come before Authorization, which
    // therefore wins when a token is attached.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key(), it.value());
    if (requiresAuth && m_accessToken && !m_accessToken->isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_accessToken->toUtf8());
    // The client's own timers bound each phase; Qt's overall transfer time-out stays off.
    request.setTransferTimeout(0);
    return request;
}

QCoro::Task<Json> SyncApiClient::getJson(QString path, QMap<QString, QString> query, bool requiresAuth)
{
    ensureSendable(requiresAuth);
    co_return co_await requestJson(m_network->get(request(path, query, requiresAuth, {})), 0);
}

QCoro::Task<Json> SyncApiClient::postJson(QString path, std::optional<Json> data, QMap<QByteArray, QByteArray> headers,
                                          bool requiresAuth)
{
    ensureSendable(requiresAuth);
    QNetworkRequest req = request(path, {}, requiresAuth, headers);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Without data the body is empty, whereas data that holds a JSON null is sent as the text
    // "null".
    const QByteArray body = data ? QByteArray::fromStdString(data->dump()) : QByteArray();
    co_return co_await requestJson(m_network->post(req, body), body.size());
}

QCoro::Task<Json> SyncApiClient::deleteJson(QString path)
{
    ensureSendable(true);
    co_return co_await requestJson(m_network->deleteResource(request(path, {}, true, {})), 0);
}

QCoro::Task<Json> SyncApiClient::requestJson(QNetworkReply *sent, qint64 bodySize)
{
    // Declared before the watcher, so it is destroyed after it and the watcher's pointer stays
    // valid throughout.
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(sent);
    const ReplyTimeouts timeouts(*reply, bodySize, m_clock, m_timeouts, QStringLiteral("the sync service"));
    if (!reply->isFinished())
        co_await reply.get();

    // Comes before the reply's own error is read, because the abort leaves a generic cancellation
    // error there that would hide the time-out message.
    if (const auto expired = timeouts.expired())
        throw SyncApiException(*expired);

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const std::optional<int> status = statusAttribute.isValid() && statusAttribute.toInt() > 0
                                          ? std::optional<int>(statusAttribute.toInt())
                                          : std::nullopt;
    const QByteArray bytes = reply->readAll();

    // Success needs both a clean transport and a 2xx status. A connection lost in the middle of a
    // 200 answer goes to the error path and still carries status 200.
    if (reply->error() == QNetworkReply::NoError && status && *status >= 200 && *status < 300) {
        if (bytes.trimmed().isEmpty())
            co_return Json::object();
        Json body = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        // Valid JSON of another kind, such as a list, is refused as well.
        if (body.is_discarded() || !body.is_object())
            throw SyncApiException(
                QStringLiteral("The sync service answered with something other than a JSON object."));
        co_return body;
    }

    std::optional<Json> body = status ? decodeErrorBody(bytes) : std::nullopt;
    std::optional<QString> message;
    std::optional<QString> code;
    if (body && body->is_object()) {
        message = textMember(*body, "error");
        if (!message)
            message = textMember(*body, "message");
        code = errorCode(*body);
    }
    // The transport's text is used only when the body gave no message. Status 403 with
    // {"error":"Full","code":17} raises "[403] Full" with code "17".
    if (!message) {
        const QString transport = reply->errorString();
        message = transport.isEmpty() ? kNetworkRequestFailed : transport;
    }
    throw SyncApiException(*message, status, std::move(body), std::move(code));
}

} // namespace ondrel::services
