/*
 * Stores vault records in SQLite, using statements built directly on one connection. Each method's
 * statement is a local and is finalized on return, so no cursor stays open between calls.
 * Transactions are left to the caller.
 */
#include "storage/sqlite_vault_repository.h"

#include "storage/sqlite_connection.h"

namespace ondrel::server {
namespace {
// Positions 0 to 6 are what vaultFrom reads, so a column added or moved here must change there
// too.
constexpr const char *kColumns = "id, account_id, name, sync_mode, COALESCE(primary_device_id, ''), created_at_ms, "
                                 "updated_at_ms";

VaultRecord vaultFrom(const SqliteStatement &q)
{
    return VaultRecord{q.text(0), q.text(1), q.text(2), q.text(3), q.text(4), q.int64(5), q.int64(6)};
}
} // namespace

std::vector<VaultRecord> SqliteVaultRepository::listVaults(const std::string &accountId)
{
    // rowid breaks ties: of two vaults created in the same millisecond, the one with the higher
    // rowid, normally the later insert, is listed first.
    SqliteStatement q(m_db, std::string("SELECT ") + kColumns
                                + " FROM vaults WHERE account_id = ? ORDER BY created_at_ms DESC, rowid DESC");
    q.bind(1, accountId);
    std::vector<VaultRecord> out;
    while (q.step())
        out.push_back(vaultFrom(q));
    return out;
}

std::optional<VaultRecord> SqliteVaultRepository::findVault(const std::string &id)
{
    SqliteStatement q(m_db, std::string("SELECT ") + kColumns + " FROM vaults WHERE id = ?");
    q.bind(1, id);
    if (!q.step())
        return std::nullopt;
    return vaultFrom(q);
}

void SqliteVaultRepository::insertVault(const VaultRecord &v)
{
    SqliteStatement q(m_db, "INSERT INTO vaults (id, account_id, name, sync_mode, primary_device_id, created_at_ms, "
                            "updated_at_ms) VALUES (?, ?, ?, ?, ?, ?, ?)");
    q.bind(1, v.id).bind(2, v.accountId).bind(3, v.name).bind(4, v.syncMode);
    // NULL stands for no primary device in the table, an empty string in the record; COALESCE maps
    // it back on reading.
    if (v.primaryDeviceId.empty())
        q.bindNull(5);
    else
        q.bind(5, v.primaryDeviceId);
    q.bind(6, v.createdAtMs).bind(7, v.updatedAtMs).run();
}

void SqliteVaultRepository::deleteVault(const std::string &id)
{
    SqliteStatement q(m_db, "DELETE FROM vaults WHERE id = ?");
    q.bind(1, id).run();
}

} // namespace ondrel::server
