/*
 * Streams blobs between HTTP connections and the blob store in pieces. Both directions first
 * authorize the key and the URL's parameters and then ask for admission with the size; an upload
 * takes that size from its Content-Length, a download from the opened object. An upload is written
 * piece by piece and committed after its last byte, while a download is read by a provider that
 * runs after the handler has returned.
 */
#include "http/blob_routes.h"

#include "domain/blob_transfers.h"
#include "http/buffered_httplib_server.h"
#include "http/http_server.h"
#include "http/json_io.h"
#include "signing/blob_urls.h"
#include "storage/blob_store.h"
#include "util/log.h"

#include <memory>
#include <vector>

namespace ondrel::server {
namespace {

constexpr std::size_t kChunkBytes = 256 * 1024;

std::uint64_t requireContentLength(const httplib::Request &req)
{
    // Admission and receiving both need the size beforehand, which a chunked body does not give.
    if (req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos
        || !req.has_header("Content-Length"))
        throw ApiError(411, "LENGTH_REQUIRED", "Send the upload with a Content-Length.");
    const std::string text = req.get_header_value("Content-Length");
    std::uint64_t value = 0;
    // Nineteen digits reach at most 9,999,999,999,999,999,999, below the 64-bit maximum of about
    // 1.8e19, so the sum below cannot overflow.
    if (text.empty() || text.size() > 19)
        throw ApiError::badRequest("Invalid Content-Length.");
    for (char c : text) {
        if (c < '0' || c > '9')
            throw ApiError::badRequest("Invalid Content-Length.");
        value = value * 10 + std::uint64_t(c - '0');
    }
    return value;
}

} // namespace

void registerBlobRoutes(HttpServer &http, BlobStore &blobs, const BlobTransfers &transfers)
{
    http.allowLargeBodiesUnder("PUT", BlobUrls::kPathPrefix);
    // The group takes the whole rest of the path, slashes included, as the object key.
    const std::string pattern = std::string(BlobUrls::kPathPrefix) + "(.+)";
    auto &r = http.routes();

    // A content-reader handler, so httplib leaves the body alone; it is read here in large
    // pieces straight from the connection, once the URL, the size and the quota allow it.
    r.Put(pattern, [&blobs, &transfers](const httplib::Request &req, httplib::Response &res,
                                        const httplib::ContentReader &) {
        // Declared outside the guarded call so that it can still be checked after a refusal has
        // been turned into an answer.
        bool bodyRead = false;
        guarded([&](const httplib::Request &, httplib::Response &) {
            const std::string key = req.matches[1].str();
            const BlobGrant grant = transfers.authorize("PUT", key, req.params);
            const std::uint64_t length = requireContentLength(req);
            // Runs before the writer is created, so a refused upload never starts an object.
            transfers.admitUpload(grant, length);
            auto writer = blobs.create(key);
            std::string failure;
            const bool received = BufferedHttplibServer::receiveBody(length, [&](const char *data, std::size_t size) {
                // A write error is kept as text and stops the receiving through the return value,
                // so no exception passes through the receive loop.
                try {
                    writer->write(data, size);
                    return true;
                } catch (const std::exception &e) {
                    failure = e.what();
                    return false;
                }
            });
            // Checked before `received`, which is false in this case too; otherwise a storage
            // failure would be reported as an upload cut short by the client.
            if (!failure.empty())
                throw std::runtime_error(failure);
            if (!received)
                throw ApiError::badRequest("The upload ended before its Content-Length."); // nothing is stored
            // Set before the commit: the body is fully consumed by now, so the connection can
            // serve another request even if the commit throws.
            bodyRead = true;
            writer->commit();
            sendJson(res, 200, nlohmann::json{{"object_key", key}, {"size_bytes", length}});
        })(req, res);
        // Refused before or while its body was read: what is left of the body is no request.
        if (!bodyRead)
            BufferedHttplibServer::endConnectionAfterAnswer(res);
    });

    r.Get(pattern, guarded([&blobs, &transfers](const httplib::Request &req, httplib::Response &res) {
              const std::string key = req.matches[1].str();
              const BlobGrant grant = transfers.authorize("GET", key, req.params);
              // Shared because the provider outlives this handler and httplib stores it as a
              // copyable function; its copies use one reader and one buffer.
              std::shared_ptr<BlobReader> reader = blobs.open(key);
              if (!reader)
                  throw ApiError::notFound("No such object.", "OBJECT_NOT_FOUND");
              transfers.admitDownload(grant, reader->size());
              res.set_content_provider(
                  reader->size(), "application/octet-stream",
                  [reader, buffer = std::make_shared<std::vector<char>>(kChunkBytes)](
                      std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                      try {
                          // httplib calls again with a higher offset until the size is reached:
                          // 600 KiB go out as 256, 256 and 88 when each read fills its piece.
                          const auto n = reader->read(offset, buffer->data(), std::min(length, buffer->size()));
                          return n > 0 && sink.write(buffer->data(), n);
                      } catch (const std::exception &e) {
                          // The status and headers have already gone out, so an error answer is no
                          // longer possible; returning false aborts the transfer.
                          logError(logcat::Blobs, std::string("reading a blob failed: ") + e.what());
                          return false;
                      }
                  });
          }));
}

} // namespace ondrel::server
