#pragma once

#include "domain/auth_context.h"

#include <httplib.h>

namespace ondrel::server {

struct ServiceContext;
class MetadataTx;

// The login behind "Authorization: Bearer <access token>", or ApiError 401
// ("Authorization required.") for a missing, malformed, unknown, expired or revoked token.
AuthContext requireAuth(const httplib::Request &req, ServiceContext &ctx);
// The same inside a transaction the route already runs (one transaction per request).
AuthContext requireAuth(const httplib::Request &req, ServiceContext &ctx, MetadataTx &tx);

} // namespace ondrel::server
