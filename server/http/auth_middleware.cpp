/*
 * Turns the Authorization header into the login behind it. Both overloads extract the token the
 * same way and throw when it is absent or refused; they differ in whether the token lookup opens
 * its own transaction or joins the caller's.
 */
#include "http/auth_middleware.h"

#include "domain/api_error.h"
#include "domain/token_service.h"
#include "http/service_context.h"

namespace ondrel::server {
namespace {
std::string bearerToken(const httplib::Request &req)
{
    const std::string header = req.get_header_value("Authorization");
    // The scheme and its space take seven characters, so a header this short holds no token.
    if (header.size() <= 7)
        return {};
    std::string scheme = header.substr(0, 7);
    // The cast matters: std::tolower is undefined for negative char values.
    for (char &c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "bearer ")
        return {};
    std::string token = header.substr(7);
    // "Bearer   abc " yields "abc"; if nothing but spaces follows the scheme, the result is empty
    // and counts as missing.
    while (!token.empty() && token.front() == ' ')
        token.erase(token.begin());
    while (!token.empty() && token.back() == ' ')
        token.pop_back();
    return token;
}
} // namespace

AuthContext requireAuth(const httplib::Request &req, ServiceContext &ctx)
{
    const std::string token = bearerToken(req);
    if (token.empty())
        throw ApiError::unauthorized();
    auto auth = ctx.tokens.authenticate(token);
    if (!auth)
        throw ApiError::unauthorized("Invalid or expired access token.");
    return *auth;
}

AuthContext requireAuth(const httplib::Request &req, ServiceContext &ctx, MetadataTx &tx)
{
    const std::string token = bearerToken(req);
    if (token.empty())
        throw ApiError::unauthorized();
    auto auth = ctx.tokens.authenticate(tx, token);
    if (!auth)
        throw ApiError::unauthorized("Invalid or expired access token.");
    return *auth;
}

} // namespace ondrel::server
