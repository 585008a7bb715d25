/*
 * Carries a BlobGrant through a URL query: signQuery() writes its fields with an HMAC over them,
 * and verify() rebuilds the grant from a request, recomputes the HMAC and compares. The object key
 * is signed but not written to the query; verify() takes it from the request, so a query moved to
 * another object no longer matches.
 */
#include "signing/url_signer.h"

#include "util/crypto.h"

#include <stdexcept>

namespace ondrel::server {
namespace {

std::optional<std::uint64_t> parseUnsigned(const std::string &text)
{
    // Nineteen digits reach at most 9999999999999999999, below the 64-bit limit of
    // 18446744073709551615, so the loop cannot overflow.
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    return value;
}

const std::string *single(const std::multimap<std::string, std::string> &params, const char *name)
{
    // A repeated parameter counts as missing, so there is never a choice between two values.
    if (params.count(name) != 1)
        return nullptr;
    return &params.find(name)->second;
}

} // namespace

UrlSigner::UrlSigner(std::string key) : m_key(std::move(key))
{
    if (m_key.size() < 16)
        throw std::invalid_argument("URL signing key is too short");
}

std::string UrlSigner::signature(const BlobGrant &grant) const
{
    const std::string message = "ondrel-blob-v1\n" + grant.method + "\n" + grant.objectKey + "\n" + grant.accountId
                                + "\n" + std::to_string(grant.maxBytes) + "\n" + std::to_string(grant.expiresAt);
    return crypto::toHex(crypto::hmacSha256(m_key, message));
}

std::string UrlSigner::signQuery(const BlobGrant &grant) const
{
    return "m=" + grant.method + "&a=" + urlEncode(grant.accountId) + "&n=" + std::to_string(grant.maxBytes)
           + "&e=" + std::to_string(grant.expiresAt) + "&s=" + signature(grant);
}

std::optional<BlobGrant> UrlSigner::verify(const std::string &method, const std::string &objectKey,
                                           const std::multimap<std::string, std::string> &params,
                                           std::int64_t now) const
{
    const auto *m = single(params, "m");
    const auto *a = single(params, "a");
    const auto *n = single(params, "n");
    const auto *e = single(params, "e");
    const auto *s = single(params, "s");
    if (!m || !a || !n || !e || !s)
        return std::nullopt;
    const auto maxBytes = parseUnsigned(*n);
    const auto expiresAt = parseUnsigned(*e);
    // Nineteen digits can still exceed INT64_MAX, so the bound is checked before the cast to a
    // signed time.
    if (!maxBytes || !expiresAt || *expiresAt > std::uint64_t(INT64_MAX))
        return std::nullopt;
    BlobGrant grant{*m, objectKey, *a, *maxBytes, std::int64_t(*expiresAt)};
    const std::string expected = signature(grant);
    if (!crypto::constantTimeEquals(*s, expected))
        return std::nullopt;
    // The last second still counts: a grant expiring at 1000 passes when `now` is 1000 and is
    // refused at 1001.
    if (grant.method != method || grant.expiresAt < now)
        return std::nullopt;
    return grant;
}

std::string urlEncode(const std::string &text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char would index outside `digits`; byte 0xC3 becomes "%C3".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xf];
        }
    }
    return out;
}

} // namespace ondrel::server
