/*
 * Signs and sends HTTP requests to one bucket through libcurl. The constructor splits the endpoint
 * once into scheme, host and base path, and both the URLs given out and those used by send() are
 * built from these parts, so signature and request agree on host and path. send() borrows a curl
 * handle from a mutex-guarded pool, performs one blocking request and gives the handle back even
 * when it throws. HTTP error statuses come back as ordinary answers, and ensureBucket() relies on
 * that to tell an absent bucket from an unusable one.
 */
#include "storage/s3_client.h"

#include "server_config.h"

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace ondrel::server {
namespace {

struct Sink
{
    std::string *body;
    std::size_t limit;
};

std::size_t keepUpTo(char *data, std::size_t size, std::size_t count, void *user)
{
    auto *sink = static_cast<Sink *>(user);
    const std::size_t bytes = size * count;
    // With a limit of 4096 and 4000 bytes held, a chunk of 1000 adds 96. A limit of 0 keeps
    // nothing.
    if (sink->body->size() < sink->limit)
        sink->body->append(data, std::min(bytes, sink->limit - sink->body->size()));
    // The full chunk is reported as consumed even when cut, because libcurl takes a smaller count
    // as a write error and aborts the transfer.
    return bytes;
}

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::int64_t systemSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

S3Client::S3Client(const S3Config &config)
    : m_presigner({config.accessKeyId, config.secretAccessKey}, config.region), m_endpoint(config.endpoint),
      m_bucket(config.bucket)
{
    initCurlOnce();
    const auto schemeEnd = m_endpoint.find("://");
    m_scheme = m_endpoint.substr(0, schemeEnd);
    const std::string rest = m_endpoint.substr(schemeEnd + 3);
    const auto slash = rest.find('/');
    m_host = rest.substr(0, slash);
    m_basePath = slash == std::string::npos ? std::string() : rest.substr(slash);
    // Clients leave a scheme's default port out of the Host header, and the signature covers it.
    const std::string defaultPort = m_scheme == "https" ? ":443" : ":80";
    // The colon is part of the comparison, so "store:8443" keeps its port under https while
    // "store:443" becomes "store".
    if (m_host.size() > defaultPort.size()
        && m_host.compare(m_host.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0)
        m_host.resize(m_host.size() - defaultPort.size());
}

S3Client::~S3Client()
{
    for (void *handle : m_idle)
        curl_easy_cleanup(handle);
}

void *S3Client::takeHandle() const
{
    {
        std::lock_guard lock(m_idleMutex);
        if (!m_idle.empty()) {
            // The handle returned last is taken first. The reset matters because the old options
            // still point at the previous request's sink and header list, and a leftover NOBODY or
            // CUSTOMREQUEST would change the next request.
            void *handle = m_idle.back();
            m_idle.pop_back();
            curl_easy_reset(handle); // keeps its open connections
            return handle;
        }
    }
    CURL *handle = curl_easy_init();
    if (!handle)
        throw S3Error("S3: curl_easy_init failed", 0);
    return handle;
}

void S3Client::returnHandle(void *handle) const
{
    std::lock_guard lock(m_idleMutex);
    m_idle.push_back(handle);
}

std::string S3Client::pathOf(const std::string &key) const
{
    return m_basePath + "/" + m_bucket + (key.empty() ? std::string() : "/" + key);
}

std::string S3Client::presignedUrl(const std::string &method, const std::string &key, int expiresSeconds,
                                   std::int64_t nowSeconds,
                                   const std::vector<std::pair<std::string, std::string>> &query) const
{
    PresignRequest request;
    request.method = method;
    request.host = m_host;
    request.path = pathOf(key);
    request.nowSeconds = nowSeconds;
    request.expiresSeconds = expiresSeconds;
    request.query = query;
    return m_presigner.presignedUrl(m_scheme, request);
}

std::string S3Client::presignedUrl(const std::string &method, const std::string &key, int expiresSeconds) const
{
    return presignedUrl(method, key, expiresSeconds, systemSeconds());
}

S3Client::Answer S3Client::send(const std::string &method, const std::string &key,
                                const std::vector<std::pair<std::string, std::string>> &query,
                                const std::vector<std::string> &headers, std::size_t bodyLimit) const
{
    // Short-lived: the request is sent at once.
    const std::string url = presignedUrl(method, key, 300, systemSeconds(), query);
    // Declared before the header list, so it is destroyed after it: the handle goes back to the
    // pool only once this request is finished with it.
    const auto lease = std::unique_ptr<void, std::function<void(void *)>>(
        takeHandle(), [this](void *handle) { returnHandle(handle); });
    CURL *c = lease.get();
    Answer answer;
    Sink sink{&answer.body, bodyLimit};
    curl_slist *list = nullptr;
    for (const auto &header : headers)
        list = curl_slist_append(list, header.c_str());
    // libcurl does not copy header lists, so this one has to live until the transfer ends.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(list, &curl_slist_free_all);

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for time-outs, which is needed in a multi-threaded process.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kRequestTimeoutMs);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &keepUpTo);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    if (headerList)
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    if (method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (method == "PUT") {
        // An empty body (bucket creation).
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, 0L);
    } else if (method != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK)
        throw S3Error("S3 " + method + " failed: " + curl_easy_strerror(rc), 0);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_off_t length = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // libcurl reports -1 for an unknown length, so 0 here means either empty or not stated.
    answer.contentLength = length > 0 ? std::uint64_t(length) : 0;
    return answer;
}

void S3Client::ensureBucket() const
{
    const auto head = send("HEAD", "");
    if (head.status == 200)
        return;
    // Only a 404 leads to creation. Another status, such as 403, says nothing about absence and is
    // passed on in the exception.
    if (head.status != 404)
        throw S3Error("the bucket " + m_bucket + " cannot be used: HTTP " + std::to_string(head.status), head.status);
    const auto made = send("PUT", "", {}, {}, 4096);
    if (made.status != 200)
        throw S3Error("the bucket " + m_bucket + " cannot be created: HTTP " + std::to_string(made.status),
                      made.status);
}

} // namespace ondrel::server
