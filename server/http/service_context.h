#pragma once

#include <filesystem>

namespace ondrel::server {

class AccountService;
class Clock;
class HttpServer;
class LoginService;
class MetadataStore;
class TokenService;
class VaultService;
struct ServerConfig;

// What route files get: the long-lived parts of the service, built once by ServerApp
// (server_app.cpp) and alive until it stops. Thread-safe as documented by each class.
//
// Adding a route area: write http/foo_routes.{h,cpp} with
// `void registerFooRoutes(HttpServer &http, ServiceContext &ctx, <your own services>&)`, wrap
// each handler in `guarded(...)` (http/json_io.h), call `requireAuth(req, ctx)`
// (http/auth_middleware.h) for authorised routes, and call it from ServerApp::registerRoutes.
// The domain's clock is `ctx.clock`; a transaction is `ctx.store.write([&](MetadataTx &tx) {...})`.
struct ServiceContext
{
    const ServerConfig &config;
    const std::filesystem::path &dataDir;
    MetadataStore &store;
    const Clock &clock;
    TokenService &tokens;
    LoginService &login;
    AccountService &accounts;
    VaultService &vaults;
};

} // namespace ondrel::server
