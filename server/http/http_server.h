#pragma once

#include "http/buffered_httplib_server.h"

#include <httplib.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ondrel::server {

struct ServerConfig;

// The service's HTTP front: a cpp-httplib server tuned for many keep-alive clients
// (TCP_NODELAY, sized thread pool, read/write time-outs, keep-alive limits, sockets read in
// large pieces: see BufferedHttplibServer), with JSON bodies
// for every error it produces itself (404 route, 413 body, 411 chunked JSON).
//
// Routes register on `routes()` (patterns are regular expressions; path parameters arrive in
// `req.matches`) wrapped in `guarded(...)` from http/json_io.h. Bodies of ordinary routes are
// limited before they are read (Content-Length above the JSON limit → 413, chunked → 411);
// a route that streams large bodies (uploads) registers its method and path prefix with
// `allowLargeBodiesUnder` and uses a content-reader handler. Other methods under that prefix
// keep the JSON limit (httplib would read their bodies into memory).
class HttpServer
{
public:
    explicit HttpServer(const ServerConfig &config);
    ~HttpServer();

    httplib::Server &routes() { return m_server; }
    void allowLargeBodiesUnder(std::string method, std::string pathPrefix);

    // Binds the configured address; returns the bound port (throws std::runtime_error).
    int bind();
    // Serves until stop(); returns when the pool has finished its requests.
    void serve();
    // Safe from any thread (the signal thread): stops accepting and lets `serve` return.
    void stop();

private:
    bool largeBodyAllowed(const httplib::Request &req) const;

    const ServerConfig &m_config;
    BufferedHttplibServer m_server;
    std::vector<std::pair<std::string, std::string>> m_largeBodyRoutes; // method, path prefix
};

} // namespace ondrel::server
