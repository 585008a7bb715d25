/*
 * Issues, rotates, checks and revokes login tokens, keeping families and token hashes in the
 * metadata store. A new login inserts a family and its first pair; a refresh finds the presented
 * token by hash, checks it and its family, and issues the next pair through the same helper in the
 * same transaction. Plain tokens leave in the returned pair, while the store receives hashes. The
 * only state changed in memory is the time of the last prune.
 */
#include "domain/token_service.h"

#include "domain/api_error.h"
#include "server_config.h"
#include "storage/metadata_store.h"
#include "util/clock.h"
#include "util/crypto.h"
#include "util/log.h"

namespace ondrel::server {
namespace {
// Bounds what gets hashed and looked up. Issued tokens stay far below it: a three-character prefix
// and 32 bytes in base64url, about 46 characters.
constexpr std::size_t kMaxTokenLength = 200;

std::string newToken(const char *prefix) { return prefix + crypto::base64Url(crypto::randomBytes(32)); }
} // namespace

TokenService::TokenService(MetadataStore &store, const Clock &clock, const LoginPolicy &policy)
    : m_store(store), m_clock(clock), m_policy(policy)
{}

// No salt goes in, so the same token gives the same hash and the hash can serve as the lookup key.
std::string TokenService::tokenHash(const std::string &token) { return crypto::toHex(crypto::sha256(token)); }

TokenPair TokenService::issueInFamily(MetadataTx &tx, const std::string &familyId, std::int64_t nowMs)
{
    TokenPair pair;
    pair.accessToken = newToken("oa_");
    pair.refreshToken = newToken("or_");
    pair.accessExpiresIn = m_policy.accessTokenTtlSeconds;
    pair.refreshExpiresIn = m_policy.refreshTokenTtlSeconds;
    // Lifetimes are in seconds and the clock in milliseconds: a lifetime of 900 adds 900,000 to
    // nowMs.
    tx.accounts().insertAccessToken(
        AccessTokenRecord{tokenHash(pair.accessToken), familyId, nowMs + pair.accessExpiresIn * 1000});
    tx.accounts().insertRefreshToken(
        RefreshTokenRecord{tokenHash(pair.refreshToken), familyId, nowMs + pair.refreshExpiresIn * 1000, std::nullopt});
    return pair;
}

TokenPair TokenService::issueForNewLogin(MetadataTx &tx, const std::string &accountId, const std::string &deviceUid,
                                         const std::string &platform)
{
    const std::int64_t now = m_clock.nowMs();
    TokenFamilyRecord family{crypto::randomUuid(), accountId, deviceUid, platform, now, std::nullopt};
    tx.accounts().insertTokenFamily(family);
    return issueInFamily(tx, family.id, now);
}

TokenPair TokenService::refresh(const std::string &refreshToken)
{
    if (refreshToken.empty() || refreshToken.size() > kMaxTokenLength)
        throw ApiError::unauthorized("Invalid refresh token.");
    const std::string hash = tokenHash(refreshToken);
    bool reused = false;
    // Refusals leave the lambda as an empty result and are thrown after the write returns, so
    // revoking a reused token's family does not depend on how the store treats an exception.
    auto pair = m_store.write([&](MetadataTx &tx) -> std::optional<TokenPair> {
        reused = false; // the store may run this transaction again after a conflict
        const std::int64_t now = m_clock.nowMs();
        auto stored = tx.accounts().findRefreshToken(hash);
        if (!stored)
            return std::nullopt;
        auto family = tx.accounts().findTokenFamily(stored->familyId);
        if (!family || family->revokedAtMs)
            return std::nullopt;
        // Comes before the expiry check, so a used token ends its login even when it has also
        // expired.
        if (stored->usedAtMs) {
            tx.accounts().revokeTokenFamily(family->id, now);
            reused = true;
            return std::nullopt;
        }
        if (stored->expiresAtMs <= now)
            return std::nullopt;
        tx.accounts().markRefreshTokenUsed(hash, now);
        pruneIfDue(tx, now);
        return issueInFamily(tx, family->id, now);
    });
    // Logged outside the transaction, so a rerun after a conflict does not repeat the warning.
    if (reused)
        logWarning(logcat::Auth, "a refresh token was used twice; its login was ended");
    if (!pair)
        throw ApiError::unauthorized("Invalid refresh token.");
    return *pair;
}

void TokenService::logout(const std::string &refreshToken)
{
    if (refreshToken.empty() || refreshToken.size() > kMaxTokenLength)
        return;
    const std::string hash = tokenHash(refreshToken);
    m_store.write([&](MetadataTx &tx) {
        // Neither use nor expiry is checked: an old refresh token still ends its login if its
        // record exists.
        if (auto stored = tx.accounts().findRefreshToken(hash))
            tx.accounts().revokeTokenFamily(stored->familyId, m_clock.nowMs());
    });
}

void TokenService::pruneIfDue(MetadataTx &tx, std::int64_t nowMs)
{
    const std::int64_t last = m_lastPruneMs.load();
    // Skips at a difference of 59,999 ms and prunes at 60,000. If the clock was set back, nowMs <
    // last and the prune runs at once instead of waiting for the clock to catch up.
    if (nowMs >= last && nowMs - last < 60'000)
        return;
    // Rate-limit windows are at most an hour long; keep two.
    tx.accounts().pruneExpired(nowMs, nowMs - 2 * 3'600'000);
    m_lastPruneMs = nowMs;
}

std::optional<AuthContext> TokenService::authenticate(MetadataTx &tx, const std::string &accessToken)
{
    if (accessToken.empty() || accessToken.size() > kMaxTokenLength)
        return std::nullopt;
    auto grant = tx.accounts().findValidAccessToken(tokenHash(accessToken), m_clock.nowMs());
    if (!grant)
        return std::nullopt;
    return AuthContext{grant->accountId, grant->deviceUid, grant->familyId};
}

std::optional<AuthContext> TokenService::authenticate(const std::string &accessToken)
{
    // Opens a read transaction of its own; a caller already inside one uses the other overload.
    return m_store.read([&](MetadataTx &tx) { return authenticate(tx, accessToken); });
}

} // namespace ondrel::server
