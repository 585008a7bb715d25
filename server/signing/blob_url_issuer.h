#pragma once

#include <cstdint>
#include <string>

namespace ondrel::server {

// Hands out the pre-signed URLs players move blobs with: the service's own blob routes
// (BlobUrls) or an S3-compatible bucket (S3BlobUrls), as configured. Safe from any thread.
class BlobUrlIssuer
{
public:
    virtual ~BlobUrlIssuer() = default;
    // `now`: the service's time in unix seconds (an issuer whose URLs are checked by another
    // party's clock may sign at that clock's time instead).
    virtual std::string downloadUrl(const std::string &accountId, const std::string &objectKey,
                                    std::int64_t now) const = 0;
    // An upload of at most `maxBytes` (an issuer that cannot bound the size leaves it to the
    // verification of the reported upload).
    virtual std::string uploadUrl(const std::string &accountId, const std::string &objectKey, std::uint64_t maxBytes,
                                  std::int64_t now) const = 0;
    virtual std::int64_t lifetimeSeconds() const = 0;
};

} // namespace ondrel::server
