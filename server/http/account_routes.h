#pragma once

namespace ondrel::server {

class HttpServer;
struct ServiceContext;

// GET /v1/crypto/context (authorised), GET /v1/info, POST /v1/app/events.
void registerAccountRoutes(HttpServer &http, ServiceContext &ctx);

} // namespace ondrel::server
