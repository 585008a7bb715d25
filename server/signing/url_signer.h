#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace ondrel::server {

// What a pre-signed URL allows: one method on one object, up to a size, until a time,
// charged to one account's daily quotas.
struct BlobGrant
{
    std::string method; // "GET" or "PUT"
    std::string objectKey;
    std::string accountId;
    std::uint64_t maxBytes = 0; // PUT: the largest body accepted; GET: 0
    std::int64_t expiresAt = 0; // unix seconds

    bool operator==(const BlobGrant &) const = default;
};

// Signs and checks pre-signed blob URLs with HMAC-SHA-256 under the service's URL key.
// Immutable after construction; safe to use from any thread.
class UrlSigner
{
public:
    // `key`: the service's secret URL key (loadOrCreateSecretKey, util/secret_key_file.h).
    explicit UrlSigner(std::string key);

    // The query string (without '?') that carries `grant` and its signature.
    std::string signQuery(const BlobGrant &grant) const;

    // The grant carried by the query parameters of a request for `objectKey` with `method`,
    // or none when the signature does not match, the method differs or it expired at `now`.
    std::optional<BlobGrant> verify(const std::string &method, const std::string &objectKey,
                                    const std::multimap<std::string, std::string> &params, std::int64_t now) const;

private:
    std::string signature(const BlobGrant &grant) const;

    std::string m_key;
};

// Percent-encodes everything outside the unreserved URL characters.
std::string urlEncode(const std::string &text);

} // namespace ondrel::server
