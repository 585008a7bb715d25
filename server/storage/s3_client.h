#pragma once

#include "signing/sigv4_presigner.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ondrel::server {

struct S3Config;

// Typed failure of a request to the bucket: the method, the HTTP status (0 when no answer came)
// and the store's or libcurl's reason. Never carries a URL (a pre-signed URL is a credential).
class S3Error : public std::runtime_error
{
public:
    S3Error(const std::string &what, long status) : std::runtime_error(what), m_status(status) {}
    long status() const { return m_status; }

private:
    long m_status;
};

// One bucket of an S3-compatible store, addressed path-style (ENDPOINT/BUCKET/KEY). Every URL,
// the ones handed to players and the ones of the service's own requests, is signed by one
// SigV4Presigner in the query string, always at the system's time: the store checks signatures
// against its own clock, not against the service's (tests move the service's clock).
// The service's own requests go through libcurl with connect and total time-outs; idle curl
// handles are kept for the next request, so their connections to the store are reused.
// Safe from any thread (a handle serves one request at a time).
class S3Client
{
public:
    struct Answer
    {
        long status = 0;
        std::uint64_t contentLength = 0; // of the object (HEAD) or of the body
        std::string body;                // at most the limit asked for
    };

    // `endpoint` and the keys as resolved by the configuration (server_config.h).
    explicit S3Client(const S3Config &config);
    ~S3Client();
    S3Client(const S3Client &) = delete;
    S3Client &operator=(const S3Client &) = delete;

    // A pre-signed URL of `method` on `key` ("" for the bucket itself), valid `expiresSeconds`
    // from `nowSeconds`.
    std::string presignedUrl(const std::string &method, const std::string &key, int expiresSeconds,
                             std::int64_t nowSeconds,
                             const std::vector<std::pair<std::string, std::string>> &query = {}) const;
    // The same at the system's time.
    std::string presignedUrl(const std::string &method, const std::string &key, int expiresSeconds) const;

    // Sends one signed request; keeps at most `bodyLimit` bytes of the answer's body. Throws
    // S3Error when no answer came (time-out, refused connection); any status is returned.
    Answer send(const std::string &method, const std::string &key,
                const std::vector<std::pair<std::string, std::string>> &query = {},
                const std::vector<std::string> &headers = {}, std::size_t bodyLimit = 0) const;

    // Makes sure the bucket exists: HEAD, then PUT when absent. Throws S3Error otherwise.
    void ensureBucket() const;

    const std::string &bucket() const { return m_bucket; }
    // "scheme://host[:port][/path]" without keys, for the log.
    const std::string &endpoint() const { return m_endpoint; }

    static constexpr long kConnectTimeoutMs = 5'000;
    static constexpr long kRequestTimeoutMs = 30'000;

private:
    std::string pathOf(const std::string &key) const;
    void *takeHandle() const; // a CURL handle, reset; never null (throws)
    void returnHandle(void *handle) const;

    mutable std::mutex m_idleMutex;
    mutable std::vector<void *> m_idle; // CURL handles between requests

    SigV4Presigner m_presigner;
    std::string m_endpoint;
    std::string m_scheme;
    std::string m_host;     // as clients send it in the Host header (default ports left out)
    std::string m_basePath; // "" or "/path"
    std::string m_bucket;
};

} // namespace ondrel::server
