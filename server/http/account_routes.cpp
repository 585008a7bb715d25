/*
 * Registers three small JSON endpoints on the server's router. The handlers hold the service
 * context by reference, so it must outlive the routes.
 */
#include "http/account_routes.h"

#include "domain/account_service.h"
#include "http/auth_middleware.h"
#include "http/http_server.h"
#include "http/json_io.h"
#include "http/service_context.h"
#include "server_config.h"
#include "util/crypto.h"

namespace ondrel::server {
using nlohmann::json;

void registerAccountRoutes(HttpServer &http, ServiceContext &ctx)
{
    auto &r = http.routes();
    r.Get("/v1/crypto/context", guarded([&ctx](const httplib::Request &req, httplib::Response &res) {
              // The salt is looked up for the login found here, not for an account named in the
              // request.
              const AuthContext auth = requireAuth(req, ctx);
              // Encoded because JSON strings cannot carry arbitrary bytes.
              sendJson(res, 200, json{{"salt", crypto::base64(ctx.accounts.cryptoSalt(auth))}});
          }));
    r.Get("/v1/info", guarded([&ctx](const httplib::Request &, httplib::Response &res) {
              sendJson(res, 200, json{{"latest_version", ctx.config.latestVersion}});
          }));
    r.Post("/v1/app/events", guarded([&ctx](const httplib::Request &req, httplib::Response &res) {
               const json body = readJsonObject(req, ctx.config);
               // No access token is required here, so the event is recorded without a login.
               ctx.accounts.recordAppEvent(requireString(body, "event", 64));
               sendJson(res, 200, json{{"ok", true}});
           }));
}

} // namespace ondrel::server
