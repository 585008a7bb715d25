/*
 * Fetches the crypto context and reports an unusable answer with the same exception type as a
 * failed request.
 */
#include "crypto_context_repository.h"

#include "services/sync/sync_api_client.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace ondrel::services {

QCoro::Task<crypto::CryptoContext> CryptoContextRepository::getContext()
{
    const Json answer = co_await m_client.getJson(QStringLiteral("/v1/crypto/context"), {}, true);
    // Passes through text to reach Qt's type; an answer that is no object becomes an empty one.
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(answer.dump())).object();
    crypto::CryptoContextReading reading = crypto::readCryptoContext(object);
    if (!reading.context)
        throw SyncApiException(reading.errorMessage, 500);
    co_return std::move(*reading.context);
}

} // namespace ondrel::services
