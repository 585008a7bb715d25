#pragma once

#include "storage/metadata_store.h"
#include "storage/sql_account_repository.h"
#include "storage/sql_sync_metadata.h"
#include "storage/sql_vault_repository.h"

namespace ondrel::server {

// The repositories of one transaction on one SQL session: the same for every engine.
class SqlMetadataTx final : public MetadataTx
{
public:
    explicit SqlMetadataTx(SqlSession &db) : m_accounts(db), m_vaults(db), m_sync(db) {}

    AccountRepository &accounts() override { return m_accounts; }
    VaultRepository &vaults() override { return m_vaults; }
    SyncMetadata &sync() override { return m_sync; }

private:
    SqlAccountRepository m_accounts;
    SqlVaultRepository m_vaults;
    SqlSyncMetadata m_sync;
};

} // namespace ondrel::server
