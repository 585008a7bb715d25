#pragma once

namespace ondrel::server {

class HttpServer;
struct ServiceContext;

// POST /v1/auth/email/request, /v1/auth/email/verify, /v1/auth/refresh, /v1/auth/logout.
void registerAuthRoutes(HttpServer &http, ServiceContext &ctx);

} // namespace ondrel::server
