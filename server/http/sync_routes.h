#pragma once

namespace ondrel::server {

class HttpServer;
class SyncExchange;
struct ServiceContext;

// POST /v1/vaults/{id}/sync (with the optional "Idempotency-Key" header) and
// GET /v1/vaults/{id}/tracks/{track uid}/download-url.
void registerSyncRoutes(HttpServer &http, ServiceContext &ctx, const SyncExchange &exchange);

} // namespace ondrel::server
