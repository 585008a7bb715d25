#pragma once

#include "domain/api_error.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ondrel::server {

struct ServerConfig;

// Reading request bodies and writing answers, the same way on every route.

// The request body as a JSON object. 413 when it is larger than `maxBytes`; 400 with a clear
// text for an empty or malformed body, nesting deeper than `maxDepth`, or a value that is not
// an object. Never throws anything but ApiError.
nlohmann::json readJsonObject(const httplib::Request &req, std::int64_t maxBytes, int maxDepth);
nlohmann::json readJsonObject(const httplib::Request &req, const ServerConfig &config);

// Member readers for request objects: 400 "<member> must be a string" and the like.
std::string requireString(const nlohmann::json &object, const char *member, std::size_t maxBytes);
std::optional<std::string> optionalString(const nlohmann::json &object, const char *member, std::size_t maxBytes);

// True when `text` nests arrays/objects deeper than `maxDepth` (scanned without recursion).
bool jsonNestingExceeds(std::string_view text, int maxDepth);

void sendJson(httplib::Response &res, int status, const nlohmann::json &body);
void sendError(httplib::Response &res, const ApiError &error);

// Wraps a route handler: ApiError → its status and body; StoreBusyError → 503; anything else →
// 500 {"error": "Internal server error.", "code": "INTERNAL"} with the details in the log only.
httplib::Server::Handler guarded(std::function<void(const httplib::Request &, httplib::Response &)> handler);

// The client's address: the socket peer, or with `trust_forwarded_for` the last address of
// X-Forwarded-For (the one the trusted proxy added).
std::string clientAddress(const httplib::Request &req, const ServerConfig &config);

} // namespace ondrel::server
