#pragma once

#include "domain/quotas.h"
#include "signing/url_signer.h"

#include <cstdint>
#include <map>
#include <string>

namespace ondrel::server {

class Clock;
class MetadataStore;

// The rules of transfers through pre-signed URLs: which requests a URL allows and what they
// cost. Each check that writes runs in its own short transaction. Thread-safe.
class BlobTransfers
{
public:
    BlobTransfers(MetadataStore &store, const Clock &clock, const UrlSigner &signer, QuotaConfig quotas);

    // The grant carried by a request's query; 403 "URL_REFUSED" for a key that names no object,
    // a signature that does not match, another method or an expired URL.
    BlobGrant authorize(const std::string &method, const std::string &objectKey,
                        const std::multimap<std::string, std::string> &params) const;

    // An upload of `bytes`: 413 above the grant's size, 429 past the day's upload quota;
    // otherwise the bytes are charged to the grant's account.
    void admitUpload(const BlobGrant &grant, std::uint64_t bytes) const;
    // A download of `bytes`: 429 past the day's egress quota; otherwise charged.
    void admitDownload(const BlobGrant &grant, std::uint64_t bytes) const;

private:
    MetadataStore &m_store;
    const Clock &m_clock;
    const UrlSigner &m_signer;
    Quotas m_quotas;
};

} // namespace ondrel::server
