#pragma once

#include "signing/blob_url_issuer.h"

namespace ondrel::server {

class S3Client;

// SigV4 pre-signed GET and PUT URLs straight to the bucket, so blob bytes never pass through the
// service. They are signed at the system's time whatever `now` says: the store checks them
// against its own clock. The size of an upload is not bounded by the URL; the service checks it
// when the upload is reported. Safe from any thread.
class S3BlobUrls final : public BlobUrlIssuer
{
public:
    S3BlobUrls(const S3Client &client, std::int64_t lifetimeSeconds);

    std::string downloadUrl(const std::string &accountId, const std::string &objectKey,
                            std::int64_t now) const override;
    std::string uploadUrl(const std::string &accountId, const std::string &objectKey, std::uint64_t maxBytes,
                          std::int64_t now) const override;
    std::int64_t lifetimeSeconds() const override { return m_lifetime; }

private:
    const S3Client &m_client;
    std::int64_t m_lifetime;
};

} // namespace ondrel::server
