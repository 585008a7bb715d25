/*
 * Signs a request in its query string by a chain of steps: the request becomes a canonical text,
 * the hash of that text goes into the string to sign, and a key derived from the secret signs the
 * result. The steps each work out the date and parameters anew from the same PresignRequest, so
 * the signed text and the URL sent agree only while both use queryParameters() and encodePath().
 */
#include "signing/sigv4_presigner.h"

#include "signing/url_signer.h"
#include "util/crypto.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace ondrel::server {
namespace {

constexpr const char *kAlgorithm = "AWS4-HMAC-SHA256";

// "20130524T000000Z"
std::string amzDate(std::int64_t unixSeconds)
{
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    if (!::gmtime_r(&t, &tm))
        throw std::runtime_error("cannot format the signing time");
    // Sixteen characters and the terminating NUL: 1369353600 gives the example above, and callers
    // cut its first eight characters, "20130524", as the day.
    char text[17];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
    return text;
}

// Joins the pairs as they stand, so names and values must already be percent-encoded.
std::string joinQuery(const std::vector<std::pair<std::string, std::string>> &params)
{
    std::string out;
    for (const auto &[name, value] : params) {
        if (!out.empty())
            out += '&';
        out += name + "=" + value;
    }
    return out;
}

} // namespace

SigV4Presigner::SigV4Presigner(SigV4Credentials credentials, std::string region, std::string service)
    : m_credentials(std::move(credentials)), m_region(std::move(region)), m_service(std::move(service))
{}

std::string SigV4Presigner::encodePath(const std::string &path)
{
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        // Each segment is encoded on its own to keep the slashes literal: "/bucket/a b" becomes
        // "/bucket/a%20b". Empty segments stay, so "//" is not collapsed.
        out += urlEncode(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return out;
        out += '/';
        start = slash + 1;
    }
}

std::string SigV4Presigner::credentialScope(const std::string &day) const
{
    return day + "/" + m_region + "/" + m_service + "/aws4_request";
}

std::vector<std::pair<std::string, std::string>> SigV4Presigner::queryParameters(const PresignRequest &request) const
{
    if (request.expiresSeconds < 1 || request.expiresSeconds > 604800)
        throw std::invalid_argument("a pre-signed URL lasts 1 second to 7 days");
    const std::string date = amzDate(request.nowSeconds);
    std::vector<std::pair<std::string, std::string>> params = {
        {"X-Amz-Algorithm", kAlgorithm},
        {"X-Amz-Credential", urlEncode(m_credentials.accessKeyId + "/" + credentialScope(date.substr(0, 8)))},
        {"X-Amz-Date", date},
        {"X-Amz-Expires", std::to_string(request.expiresSeconds)},
        {"X-Amz-SignedHeaders", "host"},
    };
    for (const auto &[name, value] : request.query)
        params.emplace_back(urlEncode(name), urlEncode(value));
    // Sorted after encoding, as SigV4 orders the encoded names. Upper case sorts first in ASCII,
    // so "prefix" lands after the "X-Amz-" parameters.
    std::sort(params.begin(), params.end());
    return params;
}

std::string SigV4Presigner::canonicalRequest(const PresignRequest &request) const
{
    // The empty line after the host ends the header block; the "host" that follows is the signed
    // header list and must match X-Amz-SignedHeaders.
    return request.method + "\n" + encodePath(request.path) + "\n" + joinQuery(queryParameters(request)) + "\n"
           + "host:" + request.host + "\n\n" + "host\n" + "UNSIGNED-PAYLOAD";
}

std::string SigV4Presigner::stringToSign(const PresignRequest &request) const
{
    const std::string date = amzDate(request.nowSeconds);
    return std::string(kAlgorithm) + "\n" + date + "\n" + credentialScope(date.substr(0, 8)) + "\n"
           + crypto::toHex(crypto::sha256(canonicalRequest(request)));
}

std::string SigV4Presigner::presignedQuery(const PresignRequest &request) const
{
    const std::string day = amzDate(request.nowSeconds).substr(0, 8);
    // Day, region and service enter the key in the same order as in credentialScope(); the store
    // derives its key likewise, so any difference makes the signatures disagree.
    std::string key = crypto::hmacSha256("AWS4" + m_credentials.secretAccessKey, day);
    key = crypto::hmacSha256(key, m_region);
    key = crypto::hmacSha256(key, m_service);
    key = crypto::hmacSha256(key, "aws4_request");
    const std::string signature = crypto::toHex(crypto::hmacSha256(key, stringToSign(request)));
    // Appended after the sorted parameters, since the signature cannot cover itself.
    return joinQuery(queryParameters(request)) + "&X-Amz-Signature=" + signature;
}

std::string SigV4Presigner::presignedUrl(const std::string &scheme, const PresignRequest &request) const
{
    return scheme + "://" + request.host + encodePath(request.path) + "?" + presignedQuery(request);
}

} // namespace ondrel::server
