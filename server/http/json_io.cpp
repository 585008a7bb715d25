/*
 * Turns request bodies into checked JSON and results or errors into JSON answers. The readers
 * report bad input by throwing ApiError, which guarded() catches around the handler and passes to
 * sendError, so a handler can read its members in sequence without checking for failure. Handlers
 * that use the readers therefore belong inside guarded().
 */
#include "http/json_io.h"

#include "server_config.h"
#include "storage/metadata_store.h"
#include "util/log.h"

namespace ondrel::server {
using nlohmann::json;

// Counts open brackets outside strings: "[[1]]" reaches depth 2, so it passes a limit of 2 and
// exceeds 1. It does not check that brackets match; that is left to the parser.
bool jsonNestingExceeds(std::string_view text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets behind it are not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

json readJsonObject(const httplib::Request &req, std::int64_t maxBytes, int maxDepth)
{
    if (static_cast<std::int64_t>(req.body.size()) > maxBytes)
        throw ApiError(413, "PAYLOAD_TOO_LARGE", "Request body is too large.", json{{"max_body_bytes", maxBytes}});
    if (req.body.empty())
        throw ApiError::badRequest("Request body must be a JSON object.", "INVALID_JSON");
    // Checked before parsing, so the depth is bounded before a tree of values is built from the
    // text.
    if (jsonNestingExceeds(req.body, maxDepth))
        throw ApiError::badRequest("Request body is nested too deeply.", "INVALID_JSON");
    // Without exceptions a malformed text comes back as a discarded value, which is answered with
    // 400; a parse exception would end as a 500 in guarded().
    json body = json::parse(req.body, nullptr, /*allow_exceptions=*/false);
    if (body.is_discarded())
        throw ApiError::badRequest("Request body is not valid JSON.", "INVALID_JSON");
    if (!body.is_object())
        throw ApiError::badRequest("Request body must be a JSON object.", "INVALID_JSON");
    return body;
}

json readJsonObject(const httplib::Request &req, const ServerConfig &config)
{
    return readJsonObject(req, config.maxJsonBodyBytes, config.maxJsonDepth);
}

std::optional<std::string> optionalString(const json &object, const char *member, std::size_t maxBytes)
{
    const auto it = object.find(member);
    // A member set to null counts as absent, while an empty string is a value and therefore also
    // satisfies requireString.
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw ApiError::badRequest(std::string("\"") + member + "\" must be a string.");
    std::string value = it->get<std::string>();
    // The limit counts bytes, not characters: "é" in UTF-8 takes two.
    if (value.size() > maxBytes)
        throw ApiError::badRequest(std::string("\"") + member + "\" is too long.");
    return value;
}

std::string requireString(const json &object, const char *member, std::size_t maxBytes)
{
    auto value = optionalString(object, member, maxBytes);
    if (!value)
        throw ApiError::badRequest(std::string("\"") + member + "\" is required.");
    return *value;
}

void sendJson(httplib::Response &res, int status, const json &body)
{
    res.status = status;
    // Invalid UTF-8 in a string is replaced instead of making dump throw. This matters most for
    // sendError, which runs inside catch blocks where a second exception would escape guarded().
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void sendError(httplib::Response &res, const ApiError &error)
{
    // The member is looked up with contains() first because at() throws when it is absent.
    if (error.status() == 429 && error.extra().contains("retry_after_seconds")
        && error.extra().at("retry_after_seconds").is_number_integer())
        res.set_header("Retry-After", std::to_string(error.extra().at("retry_after_seconds").get<std::int64_t>()));
    sendJson(res, error.status(), error.body());
}

httplib::Server::Handler guarded(std::function<void(const httplib::Request &, httplib::Response &)> handler)
{
    // Clauses are tried in order, so the general one has to stay last. An answer the handler had
    // begun gets its status and body replaced by the error's.
    return [handler = std::move(handler)](const httplib::Request &req, httplib::Response &res) {
        try {
            handler(req, res);
        } catch (const ApiError &e) {
            sendError(res, e);
        } catch (const StoreBusyError &e) {
            logWarning(logcat::Store, std::string("busy: ") + e.what());
            sendError(res,
                      ApiError(503, "BUSY", "The service is busy, please retry.", json{{"retry_after_seconds", 1}}));
        } catch (const std::exception &e) {
            logError(logcat::Http, req.method + " " + req.path + " failed: " + e.what());
            sendError(res, ApiError(500, "INTERNAL", "Internal server error."));
        }
    };
}

std::string clientAddress(const httplib::Request &req, const ServerConfig &config)
{
    if (config.trustForwardedFor) {
        const std::string forwarded = req.get_header_value("X-Forwarded-For");
        if (!forwarded.empty()) {
            // Takes the text after the last comma, or the whole value without one, and trims
            // spaces: "a, b " gives "b".
            std::string last =
                forwarded.substr(forwarded.rfind(',') == std::string::npos ? 0 : forwarded.rfind(',') + 1);
            const auto b = last.find_first_not_of(' ');
            const auto e = last.find_last_not_of(' ');
            // When nothing but spaces follows the last comma, the socket's address below is used.
            if (b != std::string::npos)
                return last.substr(b, e - b + 1);
        }
    }
    return req.remote_addr;
}

} // namespace ondrel::server
