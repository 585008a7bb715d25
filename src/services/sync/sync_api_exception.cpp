/*
 * Builds the error's text once, on construction, so that what() can return a pointer into storage
 * the exception owns.
 */
#include "sync_api_exception.h"

namespace ondrel::services {

// m_text comes last because toString() reads the status and message initialised before it.
SyncApiException::SyncApiException(QString message, std::optional<int> statusCode, std::optional<Json> body,
                                   std::optional<QString> code)
    : m_statusCode(statusCode), m_message(std::move(message)), m_body(std::move(body)), m_code(std::move(code)),
      m_text(toString().toStdString())
{}

QString SyncApiException::toString() const
{
    if (!m_statusCode)
        return m_message;
    return QLatin1Char('[') + QString::number(*m_statusCode) + QStringLiteral("] ") + m_message;
}

} // namespace ondrel::services
