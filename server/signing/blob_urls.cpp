/*
 * Builds pre-signed URLs for the service's own blob routes from the public address, the path
 * prefix, the object key and a query that UrlSigner makes from a grant.
 */
#include "signing/blob_urls.h"

namespace ondrel::server {

BlobUrls::BlobUrls(const UrlSigner &signer, std::function<std::string()> publicBaseUrl, std::int64_t lifetimeSeconds)
    : m_signer(signer), m_base(std::move(publicBaseUrl)), m_lifetime(lifetimeSeconds)
{}

// Asks the callback each time, so a port known only after bind() is picked up.
std::string BlobUrls::base() const
{
    std::string url = m_base();
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

std::string BlobUrls::downloadUrl(const std::string &accountId, const std::string &objectKey, std::int64_t now) const
{
    // A download has no upload limit, hence 0. With a lifetime of 3600, now = 1000 gives expiry
    // 4600.
    const BlobGrant grant{"GET", objectKey, accountId, 0, now + m_lifetime};
    return base() + kPathPrefix + objectKey + "?" + m_signer.signQuery(grant);
}

std::string BlobUrls::uploadUrl(const std::string &accountId, const std::string &objectKey, std::uint64_t maxBytes,
                                std::int64_t now) const
{
    const BlobGrant grant{"PUT", objectKey, accountId, maxBytes, now + m_lifetime};
    return base() + kPathPrefix + objectKey + "?" + m_signer.signQuery(grant);
}

} // namespace ondrel::server
