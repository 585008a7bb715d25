#pragma once

#include "domain/auth_context.h"
#include "storage/vault_repository.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ondrel::server {

class Clock;
class MetadataStore;
class MetadataTx;

// Told when a vault goes. `inTransaction` runs inside the deleting transaction (rows that are
// not removed by foreign keys); `afterCommit` runs once the deletion is committed (files such as
// blobs, which a rollback could not bring back). Either may be empty.
struct VaultDeletionHook
{
    std::function<void(MetadataTx &, const std::string &vaultId)> inTransaction;
    std::function<void(const std::string &vaultId)> afterCommit;
};

// The account's vaults. Every access by id goes through `requireOwnedVault`, which answers 404
// for a vault that does not exist and for one of another account alike.
class VaultService
{
public:
    VaultService(MetadataStore &store, const Clock &clock);

    // Register at start, before serving (not thread-safe against running requests).
    void addDeletionHook(VaultDeletionHook hook);

    std::vector<VaultRecord> list(const AuthContext &auth);
    // name: 1..200 characters after trimming; syncMode: "merge_all" (default) or "primary_device"
    // (the creating device becomes the primary device). 400 otherwise.
    VaultRecord create(const AuthContext &auth, const std::string &name, const std::optional<std::string> &syncMode);
    void remove(const AuthContext &auth, const std::string &vaultId);

    // Inside any transaction: the vault when it belongs to the account, else 404 "VAULT_NOT_FOUND".
    static VaultRecord requireOwnedVault(MetadataTx &tx, const std::string &accountId, const std::string &vaultId);

private:
    MetadataStore &m_store;
    const Clock &m_clock;
    std::vector<VaultDeletionHook> m_hooks;
};

} // namespace ondrel::server
