/*
 * Lists, creates and deletes vaults over HTTP. Each handler authorises the request first, passes
 * the result to the vault service and answers in JSON; errors leave as exceptions for guarded() to
 * answer. The handlers hold the context by reference, so it must outlive the routes.
 */
#include "http/vault_routes.h"

#include "domain/vault_service.h"
#include "http/auth_middleware.h"
#include "http/http_server.h"
#include "http/json_io.h"
#include "http/service_context.h"
#include "util/clock.h"

namespace ondrel::server {
using nlohmann::json;

json vaultJson(const VaultRecord &v)
{
    // An empty primary device id is sent as null, so clients can tell "none" from an id. Both
    // branches are wrapped in json because the conditional needs one common type.
    return json{{"id", v.id},
                {"name", v.name},
                {"sync_mode", v.syncMode},
                {"primary_device_id", v.primaryDeviceId.empty() ? json(nullptr) : json(v.primaryDeviceId)},
                {"created_at", isoUtcFromMs(v.createdAtMs)},
                {"updated_at", isoUtcFromMs(v.updatedAtMs)}};
}

void registerVaultRoutes(HttpServer &http, ServiceContext &ctx)
{
    auto &r = http.routes();
    r.Get("/v1/vaults", guarded([&ctx](const httplib::Request &req, httplib::Response &res) {
              const AuthContext auth = requireAuth(req, ctx);
              // Created as an array explicitly: a default json value is null, and an account
              // without vaults should get [].
              json list = json::array();
              for (const auto &v : ctx.vaults.list(auth))
                  list.push_back(vaultJson(v));
              sendJson(res, 200, json{{"vaults", std::move(list)}});
          }));
    r.Post("/v1/vaults", guarded([&ctx](const httplib::Request &req, httplib::Response &res) {
               const AuthContext auth = requireAuth(req, ctx);
               const json body = readJsonObject(req, ctx.config);
               const auto vault =
                   ctx.vaults.create(auth, requireString(body, "name", 4096), optionalString(body, "sync_mode", 64));
               sendJson(res, 201, vaultJson(vault));
           }));
    r.Delete(R"(/v1/vaults/([^/]+))", guarded([&ctx](const httplib::Request &req, httplib::Response &res) {
                 const AuthContext auth = requireAuth(req, ctx);
                 // The 200 below is reached only when remove() returns without throwing.
                 ctx.vaults.remove(auth, req.matches[1].str());
                 sendJson(res, 200, json{{"deleted", true}});
             }));
}

} // namespace ondrel::server
