#pragma once

#include "storage/vault_repository.h"

namespace ondrel::server {

class SqlSession;

// VaultRepository on the open transaction of an SQL session (SQLite or PostgreSQL).
class SqlVaultRepository final : public VaultRepository
{
public:
    explicit SqlVaultRepository(SqlSession &db) : m_db(db) {}

    std::vector<VaultRecord> listVaults(const std::string &accountId) override;
    std::optional<VaultRecord> findVault(const std::string &id) override;
    void insertVault(const VaultRecord &vault) override;
    void deleteVault(const std::string &id) override;

private:
    SqlSession &m_db;
};

} // namespace ondrel::server
