#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ondrel::server {

class SyncMetadata;

// Stored first answers of keyed sync requests: the same key with the same body is answered
// again from the store without applying anything twice; the same key with another body is
// refused with 422 "IDEMPOTENCY_KEY_REUSED". Answers are kept for 24 hours; only successful
// answers are stored (a refused request applied nothing and may simply be sent again).
// Runs inside the request's transaction.
class Idempotency
{
public:
    static constexpr std::int64_t kKeepMs = 24LL * 3600 * 1000;

    // SHA-256 of the request body, hexadecimal.
    static std::string bodyHash(const std::string &body);
    // Keys are 1..128 printable ASCII characters (400 otherwise).
    static void requireValidKey(const std::string &key);

    // The stored answer to replay; none when the key is new (or its answer expired).
    // Throws the 422 ApiError for another body.
    static std::optional<std::string> replay(SyncMetadata &store, const std::string &vaultId, const std::string &key,
                                             const std::string &bodyHash, std::int64_t nowMs);
    static void remember(SyncMetadata &store, const std::string &vaultId, const std::string &key,
                         const std::string &bodyHash, const std::string &answerJson, std::int64_t nowMs);
};

} // namespace ondrel::server
