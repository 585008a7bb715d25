#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ondrel::server {

struct AccountRecord
{
    std::string id;    // random UUID
    std::string email; // normalised (trimmed, lower case)
    std::string salt;  // 16 raw bytes, the account's encryption salt
    std::int64_t createdAtMs = 0;

    bool operator==(const AccountRecord &) const = default;
};

struct LoginCodeRecord
{
    std::int64_t id = 0;
    std::string email;
    std::string codeHash; // HMAC-SHA-256 of the code under the service's code key, hex
    std::int64_t createdAtMs = 0;
    std::int64_t expiresAtMs = 0;
    int attempts = 0; // wrong tries so far

    bool operator==(const LoginCodeRecord &) const = default;
};

// A login of one device; every refresh token rotated from that login belongs to it, so that a
// reused refresh token can end the whole login.
struct TokenFamilyRecord
{
    std::string id;
    std::string accountId;
    std::string deviceUid;
    std::string platform;
    std::int64_t createdAtMs = 0;
    std::optional<std::int64_t> revokedAtMs;

    bool operator==(const TokenFamilyRecord &) const = default;
};

struct RefreshTokenRecord
{
    std::string hash; // SHA-256 of the token, hex; the token itself is never stored
    std::string familyId;
    std::int64_t expiresAtMs = 0;
    std::optional<std::int64_t> usedAtMs;

    bool operator==(const RefreshTokenRecord &) const = default;
};

struct AccessTokenRecord
{
    std::string hash; // SHA-256 of the token, hex
    std::string familyId;
    std::int64_t expiresAtMs = 0;

    bool operator==(const AccessTokenRecord &) const = default;
};

// What a valid access token stands for (its family not revoked).
struct AccessGrant
{
    std::string accountId;
    std::string deviceUid;
    std::string familyId;
    std::int64_t expiresAtMs = 0;
};

// Accounts, login codes, rate-limit events and tokens. Used only inside a transaction of the
// MetadataStore (see metadata_store.h); implementations throw StoreError on failure.
class AccountRepository
{
public:
    virtual ~AccountRepository() = default;

    virtual std::optional<AccountRecord> findAccountByEmail(const std::string &email) = 0;
    virtual std::optional<AccountRecord> findAccountById(const std::string &id) = 0;
    virtual void insertAccount(const AccountRecord &account) = 0;

    // The newest code of the address, if any.
    virtual std::optional<LoginCodeRecord> latestLoginCode(const std::string &email) = 0;
    // Removes the address's earlier codes and stores this one.
    virtual void replaceLoginCode(const LoginCodeRecord &code) = 0;
    virtual void setLoginCodeAttempts(std::int64_t codeId, int attempts) = 0;
    virtual void deleteLoginCodes(const std::string &email) = 0;

    // Sliding-window limits: events of `kind` for `key` at or after `sinceMs`.
    virtual int countRateEvents(const std::string &kind, const std::string &key, std::int64_t sinceMs) = 0;
    virtual void addRateEvent(const std::string &kind, const std::string &key, std::int64_t atMs) = 0;

    virtual void insertTokenFamily(const TokenFamilyRecord &family) = 0;
    virtual std::optional<TokenFamilyRecord> findTokenFamily(const std::string &id) = 0;
    // Marks the family revoked and deletes its access tokens.
    virtual void revokeTokenFamily(const std::string &id, std::int64_t atMs) = 0;
    virtual void insertRefreshToken(const RefreshTokenRecord &token) = 0;
    virtual std::optional<RefreshTokenRecord> findRefreshToken(const std::string &hash) = 0;
    virtual void markRefreshTokenUsed(const std::string &hash, std::int64_t atMs) = 0;
    virtual void insertAccessToken(const AccessTokenRecord &token) = 0;
    // The grant of an access token that exists, is not expired at `nowMs` and whose family is
    // not revoked.
    virtual std::optional<AccessGrant> findValidAccessToken(const std::string &hash, std::int64_t nowMs) = 0;

    // Housekeeping: expired codes, rate events and tokens older than `beforeMs`.
    virtual void pruneExpired(std::int64_t nowMs, std::int64_t rateEventsBeforeMs) = 0;

    virtual void countAppEvent(const std::string &day, const std::string &event) = 0;
};

} // namespace ondrel::server
