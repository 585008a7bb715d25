#pragma once

#include "signing/blob_url_issuer.h"
#include "signing/url_signer.h"

#include <cstdint>
#include <functional>
#include <string>

namespace ondrel::server {

// Makes the pre-signed URLs of blobs served by the service itself: the service's public base
// URL, "/v1/blobs/", the object key and the signed query. Safe from any thread once serving.
class BlobUrls final : public BlobUrlIssuer
{
public:
    // `publicBaseUrl` is asked for each URL: the service knows its port only once bound.
    BlobUrls(const UrlSigner &signer, std::function<std::string()> publicBaseUrl, std::int64_t lifetimeSeconds);

    std::string downloadUrl(const std::string &accountId, const std::string &objectKey,
                            std::int64_t now) const override;
    std::string uploadUrl(const std::string &accountId, const std::string &objectKey, std::uint64_t maxBytes,
                          std::int64_t now) const override;
    std::int64_t lifetimeSeconds() const override { return m_lifetime; }

    // The route prefix under which blob transfers are served.
    static constexpr const char *kPathPrefix = "/v1/blobs/";

private:
    std::string base() const;

    const UrlSigner &m_signer;
    std::function<std::string()> m_base;
    std::int64_t m_lifetime;
};

} // namespace ondrel::server
