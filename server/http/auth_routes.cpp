/*
 * Registers the login endpoints and maps JSON bodies onto the login and token services. Requesting
 * and verifying a code go to the login service, refresh and logout to the token service. Verify
 * and refresh share one answer format. The handlers keep a reference to the context, which must
 * outlive the routes.
 */
#include "http/auth_routes.h"

#include "domain/login_service.h"
#include "domain/token_service.h"
#include "http/http_server.h"
#include "http/json_io.h"
#include "http/service_context.h"
#include "server_config.h"

namespace ondrel::server {
namespace {
using nlohmann::json;

// Wider than the 254 bytes normalizeEmail accepts, which leaves room for white space that trimming
// removes.
constexpr std::size_t kMaxEmail = 320;
constexpr std::size_t kMaxCode = 64;
// Wider than the token service's own limit of 200: a token of 300 characters gets past this bound,
// then refresh answers 401 and logout does nothing.
constexpr std::size_t kMaxToken = 512;

json tokenAnswer(const TokenPair &pair)
{
    return json{{"access_token", pair.accessToken},
                {"refresh_token", pair.refreshToken},
                {"token_type", "Bearer"},
                {"access_expires_in", pair.accessExpiresIn},
                {"refresh_expires_in", pair.refreshExpiresIn}};
}
} // namespace

void registerAuthRoutes(HttpServer &http, ServiceContext &ctx)
{
    auto &r = http.routes();
    r.Post("/v1/auth/email/request", guarded([&ctx](const httplib::Request &req, httplib::Response &res) {
               const json body = readJsonObject(req, ctx.config);
               ctx.login.requestCode(requireString(body, "email", kMaxEmail), clientAddress(req, ctx.config));
               // The wait is the configured cool-down, not the time remaining for this address.
               sendJson(res, 200, json{{"ok", true}, {"retry_after_seconds", ctx.config.login.requestCooldownSeconds}});
           }));
    r.Post("/v1/auth/email/verify", guarded([&ctx](const httplib::Request &req, httplib::Response &res) {
               const json body = readJsonObject(req, ctx.config);
               // A missing platform is passed on as an empty string.
               const auto pair = ctx.login.verifyCode(
                   requireString(body, "email", kMaxEmail), requireString(body, "code", kMaxCode),
                   requireString(body, "device_uid", 64), optionalString(body, "platform", 64).value_or(""),
                   clientAddress(req, ctx.config));
               sendJson(res, 200, tokenAnswer(pair));
           }));
    r.Post("/v1/auth/refresh", guarded([&ctx](const httplib::Request &req, httplib::Response &res) {
               const json body = readJsonObject(req, ctx.config);
               sendJson(res, 200, tokenAnswer(ctx.tokens.refresh(requireString(body, "refresh_token", kMaxToken))));
           }));
    r.Post("/v1/auth/logout", guarded([&ctx](const httplib::Request &req, httplib::Response &res) {
               const json body = readJsonObject(req, ctx.config);
               // An unknown token is no error, so the answer does not tell whether a login was
               // ended.
               ctx.tokens.logout(requireString(body, "refresh_token", kMaxToken));
               sendJson(res, 200, json{{"ok", true}});
           }));
}

} // namespace ondrel::server
