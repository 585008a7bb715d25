/*
 * Maps account, login code, rate limit and token records to SQL rows, with one prepared statement
 * for nearly each operation. Access and refresh tokens are stored by hash and belong to a token
 * family, whose revocation cuts off its access tokens. Lookups return nullopt when no row matches,
 * and except for findValidAccessToken() they do not filter by expiry or revocation, so callers
 * must check those fields. Nothing here commits; the work belongs to the session's transaction.
 */
#include "storage/sql_account_repository.h"

#include "storage/sql_session.h"

namespace ondrel::server {
namespace {
// Reads columns by position, so each SELECT passed here must list id, email, salt, created_at_ms
// in that order.
AccountRecord accountFrom(const SqlQuery &q) { return AccountRecord{q.text(0), q.text(1), q.blob(2), q.int64(3)}; }
} // namespace

// The address is compared as given, with no normalisation here, so callers must use the same form
// as when inserting.
std::optional<AccountRecord> SqlAccountRepository::findAccountByEmail(const std::string &email)
{
    auto q = m_db.prepare("SELECT id, email, salt, created_at_ms FROM accounts WHERE email = ?");
    q->bind(1, email);
    if (!q->step())
        return std::nullopt;
    return accountFrom(*q);
}

std::optional<AccountRecord> SqlAccountRepository::findAccountById(const std::string &id)
{
    auto q = m_db.prepare("SELECT id, email, salt, created_at_ms FROM accounts WHERE id = ?");
    q->bind(1, id);
    if (!q->step())
        return std::nullopt;
    return accountFrom(*q);
}

void SqlAccountRepository::insertAccount(const AccountRecord &a)
{
    auto q = m_db.prepare("INSERT INTO accounts (id, email, salt, created_at_ms) VALUES (?, ?, ?, ?)");
    q->bind(1, a.id).bind(2, a.email).bindBlob(3, a.salt).bind(4, a.createdAtMs).run();
}

std::optional<LoginCodeRecord> SqlAccountRepository::latestLoginCode(const std::string &email)
{
    // The highest id is the newest code. An expired code, or one with many attempts, is returned
    // as well.
    auto q = m_db.prepare("SELECT id, email, code_hash, created_at_ms, expires_at_ms, attempts FROM login_codes "
                          "WHERE email = ? ORDER BY id DESC LIMIT 1");
    q->bind(1, email);
    if (!q->step())
        return std::nullopt;
    return LoginCodeRecord{q->int64(0), q->text(1),  q->text(2),
                           q->int64(3), q->int64(4), static_cast<int>(q->int64(5))};
}

void SqlAccountRepository::replaceLoginCode(const LoginCodeRecord &c)
{
    // Deleting first leaves the new code as the only one for this address, so an older code stops
    // being found. The id in the record is not used; the INSERT leaves it to the database.
    deleteLoginCodes(c.email);
    auto q = m_db.prepare("INSERT INTO login_codes (email, code_hash, created_at_ms, expires_at_ms, attempts) "
                          "VALUES (?, ?, ?, ?, ?)");
    q->bind(1, c.email).bind(2, c.codeHash).bind(3, c.createdAtMs).bind(4, c.expiresAtMs).bind(5, c.attempts).run();
}

// Stores the given number rather than adding to it, so the caller works out the new count.
void SqlAccountRepository::setLoginCodeAttempts(std::int64_t codeId, int attempts)
{
    auto q = m_db.prepare("UPDATE login_codes SET attempts = ? WHERE id = ?");
    q->bind(1, attempts).bind(2, codeId).run();
}

void SqlAccountRepository::deleteLoginCodes(const std::string &email)
{
    auto q = m_db.prepare("DELETE FROM login_codes WHERE email = ?");
    q->bind(1, email).run();
}

int SqlAccountRepository::countRateEvents(const std::string &kind, const std::string &key, std::int64_t sinceMs)
{
    // The lower bound is inclusive: with sinceMs 1000, an event at exactly 1000 counts.
    auto q = m_db.prepare("SELECT COUNT(*) FROM rate_events WHERE kind = ? AND key = ? AND at_ms >= ?");
    q->bind(1, kind).bind(2, key).bind(3, sinceMs);
    return q->step() ? static_cast<int>(q->int64(0)) : 0;
}

void SqlAccountRepository::addRateEvent(const std::string &kind, const std::string &key, std::int64_t atMs)
{
    auto q = m_db.prepare("INSERT INTO rate_events (kind, key, at_ms) VALUES (?, ?, ?)");
    q->bind(1, kind).bind(2, key).bind(3, atMs).run();
}

void SqlAccountRepository::insertTokenFamily(const TokenFamilyRecord &f)
{
    auto q = m_db.prepare("INSERT INTO token_families (id, account_id, device_uid, platform, created_at_ms, "
                          "revoked_at_ms) VALUES (?, ?, ?, ?, ?, ?)");
    q->bind(1, f.id).bind(2, f.accountId).bind(3, f.deviceUid).bind(4, f.platform).bind(5, f.createdAtMs);
    // An empty optional is bound as NULL, which is how a family that is not revoked is stored.
    q->bind(6, f.revokedAtMs).run();
}

std::optional<TokenFamilyRecord> SqlAccountRepository::findTokenFamily(const std::string &id)
{
    auto q = m_db.prepare("SELECT id, account_id, device_uid, platform, created_at_ms, revoked_at_ms "
                          "FROM token_families WHERE id = ?");
    q->bind(1, id);
    if (!q->step())
        return std::nullopt;
    return TokenFamilyRecord{q->text(0), q->text(1), q->text(2), q->text(3), q->int64(4), q->optionalInt64(5)};
}

void SqlAccountRepository::revokeTokenFamily(const std::string &id, std::int64_t atMs)
{
    // COALESCE keeps the first revocation time: a family revoked at 1000 and again at 2000 still
    // says 1000.
    auto q = m_db.prepare("UPDATE token_families SET revoked_at_ms = COALESCE(revoked_at_ms, ?) WHERE id = ?");
    q->bind(1, atMs).bind(2, id).run();
    // Refresh tokens stay, so one presented later can still be traced to its revoked family.
    auto d = m_db.prepare("DELETE FROM access_tokens WHERE family_id = ?");
    d->bind(1, id).run();
}

void SqlAccountRepository::insertRefreshToken(const RefreshTokenRecord &t)
{
    auto q =
        m_db.prepare("INSERT INTO refresh_tokens (hash, family_id, expires_at_ms, used_at_ms) VALUES (?, ?, ?, ?)");
    q->bind(1, t.hash).bind(2, t.familyId).bind(3, t.expiresAtMs).bind(4, t.usedAtMs).run();
}

std::optional<RefreshTokenRecord> SqlAccountRepository::findRefreshToken(const std::string &hash)
{
    // Used tokens are found too, with used_at_ms set, which lets the caller tell a reused token
    // from an unknown one.
    auto q = m_db.prepare("SELECT hash, family_id, expires_at_ms, used_at_ms FROM refresh_tokens WHERE hash = ?");
    q->bind(1, hash);
    if (!q->step())
        return std::nullopt;
    return RefreshTokenRecord{q->text(0), q->text(1), q->int64(2), q->optionalInt64(3)};
}

void SqlAccountRepository::markRefreshTokenUsed(const std::string &hash, std::int64_t atMs)
{
    auto q = m_db.prepare("UPDATE refresh_tokens SET used_at_ms = ? WHERE hash = ?");
    q->bind(1, atMs).bind(2, hash).run();
}

void SqlAccountRepository::insertAccessToken(const AccessTokenRecord &t)
{
    auto q = m_db.prepare("INSERT INTO access_tokens (hash, family_id, expires_at_ms) VALUES (?, ?, ?)");
    q->bind(1, t.hash).bind(2, t.familyId).bind(3, t.expiresAtMs).run();
}

std::optional<AccessGrant> SqlAccountRepository::findValidAccessToken(const std::string &hash, std::int64_t nowMs)
{
    // Expiry is exclusive: a token expiring at 5000 is valid at 4999 and no longer at 5000. The
    // join refuses tokens of a revoked family even if their rows were still present.
    auto q = m_db.prepare("SELECT f.account_id, f.device_uid, f.id, a.expires_at_ms FROM access_tokens a "
                          "JOIN token_families f ON f.id = a.family_id "
                          "WHERE a.hash = ? AND a.expires_at_ms > ? AND f.revoked_at_ms IS NULL");
    q->bind(1, hash).bind(2, nowMs);
    if (!q->step())
        return std::nullopt;
    return AccessGrant{q->text(0), q->text(1), q->text(2), q->int64(3)};
}

// Expiry uses the same boundary as findValidAccessToken(), so no access token that is still valid
// is deleted. The cut-off for rate events must not be later than the start of a window still being
// counted, or countRateEvents() would count too few. A family without refresh tokens is deleted as
// well, so a new family needs its first one before this runs.
void SqlAccountRepository::pruneExpired(std::int64_t nowMs, std::int64_t rateEventsBeforeMs)
{
    m_db.prepare("DELETE FROM login_codes WHERE expires_at_ms <= ?")->bind(1, nowMs).run();
    m_db.prepare("DELETE FROM access_tokens WHERE expires_at_ms <= ?")->bind(1, nowMs).run();
    m_db.prepare("DELETE FROM rate_events WHERE at_ms < ?")->bind(1, rateEventsBeforeMs).run();
    // A family whose every refresh token has expired can never be used again.
    m_db.prepare("DELETE FROM token_families WHERE NOT EXISTS (SELECT 1 FROM refresh_tokens r "
                 "WHERE r.family_id = token_families.id AND r.expires_at_ms > ?)")
        ->bind(1, nowMs)
        .run();
}

void SqlAccountRepository::countAppEvent(const std::string &day, const std::string &event)
{
    // The first event of a day inserts 1, and the next one turns it into 2. Adding inside the
    // statement avoids a separate read, and the table name in front of count marks the stored
    // value as opposed to the proposed one.
    auto q = m_db.prepare("INSERT INTO app_event_counts (day, event, count) VALUES (?, ?, 1) "
                          "ON CONFLICT(day, event) DO UPDATE SET count = app_event_counts.count + 1");
    q->bind(1, day).bind(2, event).run();
}

} // namespace ondrel::server
