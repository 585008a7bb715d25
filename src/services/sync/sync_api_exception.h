#pragma once

#include <QString>

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace ondrel::services {

// JSON values exchanged with the sync service; objects keep their member order.
using Json = nlohmann::ordered_json;

// The one error of requests to the sync service: a failed HTTP status (with the decoded
// error body and the service's error code), a connection failure or time-out (no status),
// or an error raised locally by the application (no status, e.g. "Authorization required."
// has status 401 and nothing was sent).
//
// Its text form (what()/toString()) is "[" status "] " message when a status is present,
// the message alone otherwise. Immutable; any thread.
class SyncApiException : public std::exception
{
public:
    explicit SyncApiException(QString message, std::optional<int> statusCode = std::nullopt,
                              std::optional<Json> body = std::nullopt, std::optional<QString> code = std::nullopt);

    std::optional<int> statusCode() const { return m_statusCode; }
    QString message() const { return m_message; }
    // The decoded error body as received (a JSON object as a rule; a text that is not JSON
    // is kept as a JSON string). None when no response arrived.
    const std::optional<Json> &body() const { return m_body; }
    // The service's error code from the body ("code", else "error_code", as text).
    std::optional<QString> code() const { return m_code; }

    QString toString() const;
    const char *what() const noexcept override { return m_text.c_str(); }

private:
    std::optional<int> m_statusCode;
    QString m_message;
    std::optional<Json> m_body;
    std::optional<QString> m_code;
    std::string m_text;
};

} // namespace ondrel::services
