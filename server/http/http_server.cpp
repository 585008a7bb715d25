/*
 * Sets up the httplib server once, in the constructor, and then only binds, serves and stops it.
 * Each request first passes the pre-routing handler, which edits Accept-Encoding and refuses
 * bodies over the JSON limit before they are read; then httplib routes it, and the error and
 * exception handlers fill in answers that no route produced. Routes and large-body prefixes are to
 * be registered before serve(), because request threads read the prefix list without a lock. The
 * configuration is held by reference and must outlive the server.
 */
#include "http/http_server.h"

#include "http/json_io.h"
#include "server_config.h"
#include "util/log.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace ondrel::server {
using nlohmann::json;

namespace {
// Returns the text and puts the matching code in `code`. A status without its own case falls back
// by range: 502 gives INTERNAL, 418 gives ERROR.
const char *defaultErrorText(int status, std::string &code)
{
    switch (status) {
    case 400:
        code = "INVALID_REQUEST";
        return "Bad request.";
    case 401:
        code = "UNAUTHORIZED";
        return "Authorization required.";
    case 404:
        code = "NOT_FOUND";
        return "Not found.";
    case 405:
        code = "METHOD_NOT_ALLOWED";
        return "Method not allowed.";
    case 411:
        code = "LENGTH_REQUIRED";
        return "A Content-Length is required.";
    case 413:
        code = "PAYLOAD_TOO_LARGE";
        return "Request body is too large.";
    case 414:
        code = "URI_TOO_LONG";
        return "Request line is too long.";
    case 416:
        code = "RANGE_NOT_SATISFIABLE";
        return "Range not satisfiable.";
    case 429:
        code = "RATE_LIMITED";
        return "Too many requests.";
    case 503:
        code = "BUSY";
        return "The service is busy, please retry.";
    default:
        code = status >= 500 ? "INTERNAL" : "ERROR";
        return status >= 500 ? "Internal server error." : "Request failed.";
    }
}
// httplib compresses answers with brotli at its fixed top quality whenever a client accepts it,
// which costs far more CPU per answer than the bytes it saves on dynamic JSON: answers are
// offered gzip (or nothing) instead, by dropping "br" from the request's Accept-Encoding.
void offerNoBrotli(httplib::Request &req)
{
    // A cheap first test: headers without the letters "br" stay untouched. The letters may also be
    // part of another name, so the loop below compares whole names.
    const auto found = req.headers.find("Accept-Encoding");
    if (found == req.headers.end() || found->second.find("br") == std::string::npos)
        return;
    std::string kept;
    std::size_t start = 0;
    const std::string &offered = found->second;
    // The last token has no comma after it, so `comma` is clamped to the end and `start` then
    // passes it, which ends the loop. "gzip, br;q=0.9, deflate" becomes "gzip, deflate".
    while (start <= offered.size()) {
        const std::size_t comma = std::min(offered.find(',', start), offered.size());
        std::string token = offered.substr(start, comma - start);
        // For a token of blanks only, find_first_not_of gives npos and the erase empties it, so it
        // is dropped below.
        token.erase(0, token.find_first_not_of(" \t"));
        // The name is compared without its weight, but the whole token is kept: "gzip;q=0.8" stays
        // as it was sent.
        const std::string name = token.substr(0, token.find(';'));
        if (!token.empty() && name.find_first_not_of(" \t") != std::string::npos
            && name.substr(0, name.find_last_not_of(" \t") + 1) != "br")
            kept += (kept.empty() ? "" : ", ") + token;
        start = comma + 1;
    }
    // Assigned only now because `offered` refers to this same string; changing it inside the loop
    // would shift the text being scanned.
    found->second = kept;
}

} // namespace

HttpServer::HttpServer(const ServerConfig &config) : m_config(config)
{
    const int threads = config.effectiveThreads();
    // Called by httplib when it starts listening, and httplib deletes the pool it gets. The thread
    // count is captured by value, so the factory does not depend on this constructor's locals.
    m_server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    m_server.set_tcp_nodelay(true);
    m_server.set_keep_alive_max_count(static_cast<std::size_t>(config.keepAliveMaxCount));
    m_server.set_keep_alive_timeout(config.keepAliveTimeoutSeconds);
    m_server.set_read_timeout(config.readTimeoutSeconds, 0);
    m_server.set_write_timeout(config.writeTimeoutSeconds, 0);
    // The global cap covers the largest upload (an encrypted track: size + 35 bytes of framing);
    // ordinary routes are held to the JSON limit by the pre-routing check below.
    const auto largest = std::max<std::int64_t>(config.maxJsonBodyBytes, config.maxTrackSizeBytes + 4096);
    // The larger of the two limits is used, so a JSON limit set above the track size is not cut
    // short by the global cap.
    m_server.set_payload_max_length(static_cast<std::size_t>(largest));

    m_server.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        offerNoBrotli(const_cast<httplib::Request &>(req)); // httplib's own request object, not const
        // Registered upload routes skip both checks below, the one for chunked bodies included;
        // for them only the global cap set above remains.
        if (largeBodyAllowed(req))
            return httplib::Server::HandlerResponse::Unhandled;
        // Each refusal below answers before the body is read: the connection ends with it.
        const auto refuse = [&res](const ApiError &error) {
            sendError(res, error);
            BufferedHttplibServer::endConnectionAfterAnswer(res);
            return httplib::Server::HandlerResponse::Handled;
        };
        // A chunked body does not announce its size, so there is nothing to hold against the JSON
        // limit before reading it.
        if (req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos)
            return refuse(ApiError(411, "LENGTH_REQUIRED", "Send the request body with a Content-Length."));
        const std::string length = req.get_header_value("Content-Length");
        if (!length.empty()) {
            // Stays -1 when stoll throws, for text that is no number or one too large for 64 bits,
            // so these get the same 400 as a negative length.
            std::int64_t n = -1;
            try {
                n = std::stoll(length);
            } catch (const std::exception &) {
            }
            if (n < 0)
                return refuse(ApiError::badRequest("Invalid Content-Length."));
            // A body of exactly maxJsonBodyBytes passes, the same boundary as in readJsonObject.
            if (n > m_config.maxJsonBodyBytes)
                return refuse(ApiError(413, "PAYLOAD_TOO_LARGE", "Request body is too large.",
                                       json{{"max_body_bytes", m_config.maxJsonBodyBytes}}));
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // Errors httplib produces itself (unknown route, oversized body, bad request line) get the
    // same JSON body as ours; answers that already carry a body are left alone.
    m_server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &res) {
            // Answers written by sendError already have a body and keep their own code and extra
            // members.
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            std::string code;
            const char *text = defaultErrorText(res.status, code);
            res.set_content(json{{"error", text}, {"code", code}}.dump(), "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }));

    // Takes what escapes a route: exceptions from handlers not wrapped in guarded(), and thrown
    // values that are no std::exception, which guarded() lets through.
    m_server.set_exception_handler([](const httplib::Request &req, httplib::Response &res, std::exception_ptr ep) {
        std::string what = "unknown";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
        }
        // The exception's text goes to the log only; the client gets a fixed message.
        logError(logcat::Http, req.method + " " + req.path + " failed: " + what);
        sendError(res, ApiError(500, "INTERNAL", "Internal server error."));
    });

    if (config.accessLog) {
        m_server.set_logger([](const httplib::Request &req, const httplib::Response &res) {
            // The path only: query strings carry URL signatures.
            logInfo(logcat::Http, req.method + " " + req.path + " " + std::to_string(res.status));
        });
    }

    // Needs no authorization and asks no other part of the service, so "ok" means only that a
    // server thread is answering.
    m_server.Get("/healthz", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("{\"status\":\"ok\"}", "application/json");
    });
}

HttpServer::~HttpServer() = default;

void HttpServer::allowLargeBodiesUnder(std::string method, std::string pathPrefix)
{
    m_largeBodyRoutes.emplace_back(std::move(method), std::move(pathPrefix));
}

bool HttpServer::largeBodyAllowed(const httplib::Request &req) const
{
    for (const auto &[method, prefix] : m_largeBodyRoutes) {
        // rfind with position 0 tests just the start of the path. The prefix is plain text, not a
        // pattern, and does not stop at a slash: "/a/up" also admits "/a/upload".
        if (req.method == method && req.path.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

int HttpServer::bind()
{
    int port = m_config.listenPort;
    // Port 0 lets the system pick a free port. The configuration keeps its 0, so the return value
    // is the way to learn the real port.
    if (port == 0) {
        port = m_server.bind_to_any_port(m_config.listenHost);
        if (port < 0)
            throw std::runtime_error("cannot listen on " + m_config.listenHost);
    } else if (!m_server.bind_to_port(m_config.listenHost, port)) {
        throw std::runtime_error("cannot listen on " + m_config.listenHost + ":" + std::to_string(port));
    }
    return port;
}

// Needs a successful bind() first, as it listens on the socket that call opened, and it blocks the
// calling thread.
void HttpServer::serve() { m_server.listen_after_bind(); }

void HttpServer::stop() { m_server.stop(); }

} // namespace ondrel::server
