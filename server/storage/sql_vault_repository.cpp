/*
 * Reads and writes vault rows through prepared statements on an SQL session, so the same code
 * serves SQLite and PostgreSQL. Both readers share one column list and one row mapper. Nothing
 * here begins or commits, so the caller's transaction decides whether a change lasts.
 */
#include "storage/sql_vault_repository.h"

#include "storage/sql_session.h"

namespace ondrel::server {
namespace {
// vaultFrom reads these columns by position, so their order must match its indexes 0 to 6.
// COALESCE turns a NULL primary device into an empty string.
constexpr const char *kColumns = "id, account_id, name, sync_mode, COALESCE(primary_device_id, ''), created_at_ms, "
                                 "updated_at_ms";

VaultRecord vaultFrom(const SqlQuery &q)
{
    return VaultRecord{q.text(0), q.text(1), q.text(2), q.text(3), q.text(4), q.int64(5), q.int64(6)};
}
} // namespace

std::vector<VaultRecord> SqlVaultRepository::listVaults(const std::string &accountId)
{
    // Vaults made in the same millisecond: the newer insert first (PostgreSQL has no rowid; its
    // schema keeps the insertion order in row_order).
    const char *insertionOrder = m_db.dialect() == SqlDialect::Postgres ? "row_order" : "rowid";
    auto q =
        m_db.prepare(std::string("SELECT ") + kColumns
                     + " FROM vaults WHERE account_id = ? ORDER BY created_at_ms DESC, " + insertionOrder + " DESC");
    q->bind(1, accountId);
    std::vector<VaultRecord> out;
    while (q->step())
        out.push_back(vaultFrom(*q));
    return out;
}

std::optional<VaultRecord> SqlVaultRepository::findVault(const std::string &id)
{
    auto q = m_db.prepare(std::string("SELECT ") + kColumns + " FROM vaults WHERE id = ?");
    q->bind(1, id);
    if (!q->step())
        return std::nullopt;
    return vaultFrom(*q);
}

void SqlVaultRepository::insertVault(const VaultRecord &v)
{
    auto q = m_db.prepare("INSERT INTO vaults (id, account_id, name, sync_mode, primary_device_id, created_at_ms, "
                          "updated_at_ms) VALUES (?, ?, ?, ?, ?, ?, ?)");
    q->bind(1, v.id).bind(2, v.accountId).bind(3, v.name).bind(4, v.syncMode);
    // An empty primary device is stored as NULL, which COALESCE in kColumns hands back as empty.
    if (v.primaryDeviceId.empty())
        q->bindNull(5);
    else
        q->bind(5, v.primaryDeviceId);
    q->bind(6, v.createdAtMs).bind(7, v.updatedAtMs).run();
}

void SqlVaultRepository::deleteVault(const std::string &id)
{
    // Rows that reference the vault go too, through ON DELETE CASCADE; an unknown id deletes
    // nothing and raises no error.
    auto q = m_db.prepare("DELETE FROM vaults WHERE id = ?");
    q->bind(1, id).run();
}

} // namespace ondrel::server
