#pragma once

#include "services/crypto/crypto_context.h"

#include <QCoroTask>

namespace ondrel::services {

class SyncApiClient;

// The account's crypto context (its salt): GET "/v1/crypto/context" with authorisation.
// Raises SyncApiException: the request's own failure, or status 500 with "Crypto context is
// missing salt." / "Crypto context salt has invalid format." for an answer without a usable
// salt. UI thread only.
class CryptoContextRepository
{
public:
    explicit CryptoContextRepository(SyncApiClient &client) : m_client(client) {}

    QCoro::Task<crypto::CryptoContext> getContext();

private:
    SyncApiClient &m_client;
};

} // namespace ondrel::services
