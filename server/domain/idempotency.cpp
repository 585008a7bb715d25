/*
 * Stores and replays answers per vault and key. bodyHash gives the fingerprint that remember saves
 * and replay later compares, so both must be given the hash of the same raw body.
 */
#include "domain/idempotency.h"

#include "domain/api_error.h"
#include "storage/sync_metadata.h"
#include "util/crypto.h"

namespace ondrel::server {

std::string Idempotency::bodyHash(const std::string &body) { return crypto::toHex(crypto::sha256(body)); }

void Idempotency::requireValidKey(const std::string &key)
{
    bool valid = !key.empty() && key.size() <= 128;
    // The range 0x21 to 0x7e leaves out the space, control characters and all bytes beyond ASCII.
    for (unsigned char c : key)
        valid = valid && c >= 0x21 && c <= 0x7e;
    if (!valid)
        throw ApiError::badRequest("Idempotency-Key must be 1 to 128 printable characters.");
}

std::optional<std::string> Idempotency::replay(SyncMetadata &store, const std::string &vaultId, const std::string &key,
                                               const std::string &bodyHash, std::int64_t nowMs)
{
    const auto stored = store.idempotentAnswer(vaultId, key);
    // Age is tested before the body hash, so an expired key may return with another body. An
    // answer exactly 24 hours old still replays.
    if (!stored || stored->createdAtMs < nowMs - kKeepMs)
        return std::nullopt;
    if (stored->requestHash != bodyHash)
        throw ApiError(422, "IDEMPOTENCY_KEY_REUSED",
                       "This Idempotency-Key was already used with another request body.");
    return stored->body;
}

void Idempotency::remember(SyncMetadata &store, const std::string &vaultId, const std::string &key,
                           const std::string &bodyHash, const std::string &answerJson, std::int64_t nowMs)
{
    store.purgeIdempotentAnswers(nowMs - kKeepMs);
    store.storeIdempotentAnswer(vaultId, key, {bodyHash, 200, answerJson, nowMs});
}

} // namespace ondrel::server
