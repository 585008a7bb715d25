#pragma once

#include "domain/auth_context.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace ondrel::server {

class Clock;
class MetadataStore;
class MetadataTx;
struct LoginPolicy;

struct TokenPair
{
    std::string accessToken;
    std::string refreshToken;
    std::int64_t accessExpiresIn = 0;  // seconds
    std::int64_t refreshExpiresIn = 0; // seconds
};

// Access tokens (short-lived) and rotating refresh tokens (long-lived), both random and stored
// only as SHA-256 hashes. Every login starts a token family; each refresh marks the presented
// refresh token used and issues the next one in the same family. A refresh token presented a
// second time means it was copied: the whole family is revoked (every access and refresh token
// of that login stops working). Logout revokes the family too. Thread-safe.
class TokenService
{
public:
    TokenService(MetadataStore &store, const Clock &clock, const LoginPolicy &policy);

    // Starts a login of `deviceUid` on `accountId` inside the caller's transaction.
    TokenPair issueForNewLogin(MetadataTx &tx, const std::string &accountId, const std::string &deviceUid,
                               const std::string &platform);
    // One transaction; 401 ApiError for an unknown, expired, revoked or reused token.
    TokenPair refresh(const std::string &refreshToken);
    // One transaction; an unknown token is not an error (nothing to end).
    void logout(const std::string &refreshToken);
    // The login behind a bearer access token, or none.
    std::optional<AuthContext> authenticate(MetadataTx &tx, const std::string &accessToken);
    std::optional<AuthContext> authenticate(const std::string &accessToken);

    // Deletes expired codes, tokens, ended logins and old rate-limit events, at most once a
    // minute per process (inside the caller's write transaction).
    void pruneIfDue(MetadataTx &tx, std::int64_t nowMs);

    // The stored form of a token.
    static std::string tokenHash(const std::string &token);

private:
    TokenPair issueInFamily(MetadataTx &tx, const std::string &familyId, std::int64_t nowMs);

    MetadataStore &m_store;
    const Clock &m_clock;
    const LoginPolicy &m_policy;
    std::atomic<std::int64_t> m_lastPruneMs{0};
};

} // namespace ondrel::server
