#pragma once

#include "storage/vault_repository.h"

namespace ondrel::server {

class SqliteConnection;

// VaultRepository on the open transaction of a SqliteConnection.
class SqliteVaultRepository final : public VaultRepository
{
public:
    explicit SqliteVaultRepository(SqliteConnection &db) : m_db(db) {}

    std::vector<VaultRecord> listVaults(const std::string &accountId) override;
    std::optional<VaultRecord> findVault(const std::string &id) override;
    void insertVault(const VaultRecord &vault) override;
    void deleteVault(const std::string &id) override;

private:
    SqliteConnection &m_db;
};

} // namespace ondrel::server
