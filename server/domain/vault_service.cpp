/*
 * Lists, creates and deletes an account's vaults, each through a transaction on the metadata
 * store. Deletion checks ownership, runs the registered hooks and removes the row in one write,
 * then runs the clean-up hooks after the commit. The hook list is shared by all requests without a
 * lock, so it has to be complete before serving starts.
 */
#include "domain/vault_service.h"

#include "domain/api_error.h"
#include "domain/text_rules.h"
#include "storage/metadata_store.h"
#include "util/clock.h"
#include "util/crypto.h"
#include "util/log.h"

namespace ondrel::server {

VaultService::VaultService(MetadataStore &store, const Clock &clock) : m_store(store), m_clock(clock) {}

void VaultService::addDeletionHook(VaultDeletionHook hook) { m_hooks.push_back(std::move(hook)); }

VaultRecord VaultService::requireOwnedVault(MetadataTx &tx, const std::string &accountId, const std::string &vaultId)
{
    // A malformed id skips the lookup and gets the same 404 as an unknown one.
    if (crypto::isUuid(vaultId)) {
        auto vault = tx.vaults().findVault(vaultId);
        if (vault && vault->accountId == accountId)
            return *vault;
    }
    throw ApiError::notFound("Vault not found.", "VAULT_NOT_FOUND");
}

std::vector<VaultRecord> VaultService::list(const AuthContext &auth)
{
    return m_store.read([&](MetadataTx &tx) { return tx.vaults().listVaults(auth.accountId); });
}

VaultRecord VaultService::create(const AuthContext &auth, const std::string &rawName,
                                 const std::optional<std::string> &syncMode)
{
    const std::string name = trimmed(rawName);
    // Counts code points, not bytes: 200 two-byte letters pass at 400 bytes. A name of spaces
    // alone was trimmed to length 0 and is refused below.
    const auto length = utf8Length(name);
    if (!length)
        throw ApiError::badRequest("\"name\" must be valid UTF-8.", "INVALID_NAME");
    if (*length < 1 || *length > 200 || hasControlCharacters(name))
        throw ApiError::badRequest("\"name\" must have 1 to 200 characters.", "INVALID_NAME");
    // Only an absent mode takes the default; an empty string that was sent is refused.
    const std::string mode = syncMode.value_or("merge_all");
    if (mode != "merge_all" && mode != "primary_device")
        throw ApiError::badRequest("\"sync_mode\" must be \"merge_all\" or \"primary_device\".", "INVALID_SYNC_MODE");

    VaultRecord vault;
    vault.id = crypto::randomUuid();
    vault.accountId = auth.accountId;
    vault.name = name;
    vault.syncMode = mode;
    if (mode == "primary_device")
        vault.primaryDeviceId = auth.deviceUid;
    m_store.write([&](MetadataTx &tx) {
        // One clock reading fills both stamps, and the record is captured by reference, so the
        // caller gets back the times that were stored.
        vault.createdAtMs = vault.updatedAtMs = m_clock.nowMs();
        tx.vaults().insertVault(vault);
    });
    return vault;
}

void VaultService::remove(const AuthContext &auth, const std::string &vaultId)
{
    m_store.write([&](MetadataTx &tx) {
        // Throws before any hook runs, so a foreign vault's rows stay untouched.
        requireOwnedVault(tx, auth.accountId, vaultId);
        for (const auto &hook : m_hooks) {
            if (hook.inTransaction)
                hook.inTransaction(tx, vaultId);
        }
        tx.vaults().deleteVault(vaultId);
    });
    for (const auto &hook : m_hooks) {
        if (!hook.afterCommit)
            continue;
        // The vault is already gone here, so a failing hook is logged and the remaining hooks
        // still run.
        try {
            hook.afterCommit(vaultId);
        } catch (const std::exception &e) {
            logError(logcat::Vaults, std::string("cleaning up a deleted vault failed: ") + e.what());
        }
    }
}

} // namespace ondrel::server
