/*
 * Declares account storage that works entirely through a borrowed SQL session. The object keeps no
 * cache or other state of its own, so results reflect what the session sees at the time of each
 * call.
 */
#pragma once

#include "storage/account_repository.h"

namespace ondrel::server {

// A forward declaration is enough here because only a reference is stored.
class SqlSession;

// AccountRepository on the open transaction of an SQL session (SQLite or PostgreSQL).
class SqlAccountRepository final : public AccountRepository
{
public:
    explicit SqlAccountRepository(SqlSession &db) : m_db(db) {}

    std::optional<AccountRecord> findAccountByEmail(const std::string &email) override;
    std::optional<AccountRecord> findAccountById(const std::string &id) override;
    void insertAccount(const AccountRecord &account) override;

    std::optional<LoginCodeRecord> latestLoginCode(const std::string &email) override;
    void replaceLoginCode(const LoginCodeRecord &code) override;
    // The id is that of a record returned by latestLoginCode().
    void setLoginCodeAttempts(std::int64_t codeId, int attempts) override;
    void deleteLoginCodes(const std::string &email) override;

    int countRateEvents(const std::string &kind, const std::string &key, std::int64_t sinceMs) override;
    void addRateEvent(const std::string &kind, const std::string &key, std::int64_t atMs) override;

    void insertTokenFamily(const TokenFamilyRecord &family) override;
    std::optional<TokenFamilyRecord> findTokenFamily(const std::string &id) override;
    void revokeTokenFamily(const std::string &id, std::int64_t atMs) override;
    void insertRefreshToken(const RefreshTokenRecord &token) override;
    std::optional<RefreshTokenRecord> findRefreshToken(const std::string &hash) override;
    void markRefreshTokenUsed(const std::string &hash, std::int64_t atMs) override;
    void insertAccessToken(const AccessTokenRecord &token) override;
    std::optional<AccessGrant> findValidAccessToken(const std::string &hash, std::int64_t nowMs) override;

    void pruneExpired(std::int64_t nowMs, std::int64_t rateEventsBeforeMs) override;
    void countAppEvent(const std::string &day, const std::string &event) override;

private:
    // Not owned: the session must outlive this object. SqlMetadataTx gives the same session to its
    // other repositories, so their writes share one transaction.
    SqlSession &m_db;
};

} // namespace ondrel::server
