#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ondrel::server {

// Keys of an S3-compatible store. The secret never leaves this object except as an HMAC key.
struct SigV4Credentials
{
    std::string accessKeyId;
    std::string secretAccessKey;
};

// One request to pre-sign: `path` is the object's path as the store sees it (path-style:
// "/bucket/key"), not yet encoded; `host` is the Host header as the client will send it
// ("s3.example.org" or "127.0.0.1:7480").
struct PresignRequest
{
    std::string method; // "GET", "PUT", "HEAD", "DELETE"
    std::string host;
    std::string path;
    std::int64_t nowSeconds = 0; // unix seconds: the signing time
    int expiresSeconds = 3600;   // 1 .. 604800
    // Further query parameters (names and values not yet encoded), signed with the others:
    // "list-type", "prefix", ... of a bucket listing.
    std::vector<std::pair<std::string, std::string>> query;
};

// AWS Signature Version 4 in the query string ("pre-signed URLs"), with only the Host header
// signed and an unsigned payload, as S3 and compatible stores (Ceph RGW, MinIO) accept them.
// Immutable after construction; safe to use from any thread.
class SigV4Presigner
{
public:
    SigV4Presigner(SigV4Credentials credentials, std::string region, std::string service = "s3");

    // The query string (without '?'), ending in "X-Amz-Signature=<64 hex digits>".
    std::string presignedQuery(const PresignRequest &request) const;
    // scheme + "://" + host + encoded path + "?" + presignedQuery.
    std::string presignedUrl(const std::string &scheme, const PresignRequest &request) const;

    // The steps, exposed for tests against the published examples.
    std::string canonicalRequest(const PresignRequest &request) const;
    std::string stringToSign(const PresignRequest &request) const;

    // S3's path encoding: every byte but the unreserved characters and '/' percent-encoded.
    static std::string encodePath(const std::string &path);

private:
    // Sorted, encoded query parameters without the signature.
    std::vector<std::pair<std::string, std::string>> queryParameters(const PresignRequest &request) const;
    std::string credentialScope(const std::string &day) const;

    SigV4Credentials m_credentials;
    std::string m_region;
    std::string m_service;
};

} // namespace ondrel::server
