/*
 * Delegates both kinds of URL to an S3Client held by reference, which must outlive this object;
 * the account id is ignored, so nothing passed on ties a URL to an account.
 */
#include "signing/s3_blob_urls.h"

#include "storage/s3_client.h"

namespace ondrel::server {

S3BlobUrls::S3BlobUrls(const S3Client &client, std::int64_t lifetimeSeconds)
    : m_client(client), m_lifetime(lifetimeSeconds)
{}

std::string S3BlobUrls::downloadUrl(const std::string &, const std::string &objectKey, std::int64_t) const
{
    return m_client.presignedUrl("GET", objectKey, int(m_lifetime));
}

std::string S3BlobUrls::uploadUrl(const std::string &, const std::string &objectKey, std::uint64_t, std::int64_t) const
{
    return m_client.presignedUrl("PUT", objectKey, int(m_lifetime));
}

} // namespace ondrel::server
