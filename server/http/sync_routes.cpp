/*
 * Connects two vault URLs to SyncExchange, checking authorization before anything else is read
 * from the request. The handlers keep references to the context and the exchange, so both must
 * outlive the server's routes.
 */
#include "http/sync_routes.h"

#include "domain/sync_exchange.h"
#include "http/auth_middleware.h"
#include "http/http_server.h"
#include "http/json_io.h"
#include "http/service_context.h"

namespace ondrel::server {

void registerSyncRoutes(HttpServer &http, ServiceContext &ctx, const SyncExchange &exchange)
{
    auto &r = http.routes();
    r.Post(R"(/v1/vaults/([^/]+)/sync)",
           guarded([&ctx, &exchange](const httplib::Request &req, httplib::Response &res) {
               const AuthContext auth = requireAuth(req, ctx);
               const auto body = readJsonObject(req, ctx.config);
               res.status = 200;
               // sync() gets the raw body beside the parsed one and returns finished JSON text,
               // which is sent unchanged; sendJson would serialise it again as a string.
               res.set_content(
                   exchange.sync(auth, req.matches[1].str(), req.get_header_value("Idempotency-Key"), req.body, body),
                   "application/json");
           }));
    r.Get(R"(/v1/vaults/([^/]+)/tracks/([^/]+)/download-url)",
          guarded([&ctx, &exchange](const httplib::Request &req, httplib::Response &res) {
              const AuthContext auth = requireAuth(req, ctx);
              sendJson(res, 200, exchange.trackDownloadUrl(auth, req.matches[1].str(), req.matches[2].str()));
          }));
}

} // namespace ondrel::server
