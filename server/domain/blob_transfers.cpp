/*
 * Checks transfers made through signed URLs and charges their bytes to the account named in the
 * grant. authorize comes first, because both admit methods take the account from the grant it
 * returns, and admitUpload its size limit too.
 */
#include "domain/blob_transfers.h"

#include "domain/api_error.h"
#include "storage/blob_store.h"
#include "storage/metadata_store.h"
#include "util/clock.h"

namespace ondrel::server {

BlobTransfers::BlobTransfers(MetadataStore &store, const Clock &clock, const UrlSigner &signer, QuotaConfig quotas)
    : m_store(store), m_clock(clock), m_signer(signer), m_quotas(quotas)
{}

BlobGrant BlobTransfers::authorize(const std::string &method, const std::string &objectKey,
                                   const std::multimap<std::string, std::string> &params) const
{
    std::optional<BlobGrant> grant;
    // A malformed key skips the signer and leaves the grant empty, so it gets the same 403 as a
    // bad signature.
    if (isValidObjectKey(objectKey))
        grant = m_signer.verify(method, objectKey, params, m_clock.nowSeconds());
    if (!grant)
        throw ApiError(403, "URL_REFUSED", "This URL is not valid for this request (expired or altered).");
    return *grant;
}

void BlobTransfers::admitUpload(const BlobGrant &grant, std::uint64_t bytes) const
{
    // Exactly maxBytes still passes. An oversized upload is refused before the transaction and
    // costs no quota.
    if (bytes > grant.maxBytes)
        throw ApiError(413, "PAYLOAD_TOO_LARGE", "The upload is larger than this URL allows.",
                       nlohmann::json{{"max_body_bytes", grant.maxBytes}});
    m_store.writeInOrder(grant.accountId, [&](MetadataTx &tx) {
        m_quotas.charge(tx.sync(), grant.accountId, QuotaKind::UploadBytes, bytes, m_clock.nowMs());
    });
}

void BlobTransfers::admitDownload(const BlobGrant &grant, std::uint64_t bytes) const
{
    m_store.writeInOrder(grant.accountId, [&](MetadataTx &tx) {
        m_quotas.charge(tx.sync(), grant.accountId, QuotaKind::EgressBytes, bytes, m_clock.nowMs());
    });
}

} // namespace ondrel::server
