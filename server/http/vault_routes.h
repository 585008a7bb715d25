#pragma once

#include "storage/vault_repository.h"

#include <nlohmann/json.hpp>

namespace ondrel::server {

class HttpServer;
struct ServiceContext;

// GET /v1/vaults, POST /v1/vaults, DELETE /v1/vaults/{id}.
void registerVaultRoutes(HttpServer &http, ServiceContext &ctx);

// A vault as the service sends it.
nlohmann::json vaultJson(const VaultRecord &vault);

} // namespace ondrel::server
