#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ondrel::server {

struct VaultRecord
{
    std::string id; // random UUID
    std::string accountId;
    std::string name;
    std::string syncMode;        // "merge_all" or "primary_device"
    std::string primaryDeviceId; // empty when none
    std::int64_t createdAtMs = 0;
    std::int64_t updatedAtMs = 0;

    bool operator==(const VaultRecord &) const = default;
};

// The vaults table. Used only inside a transaction of the MetadataStore.
class VaultRepository
{
public:
    virtual ~VaultRepository() = default;

    // The account's vaults, newest first.
    virtual std::vector<VaultRecord> listVaults(const std::string &accountId) = 0;
    virtual std::optional<VaultRecord> findVault(const std::string &id) = 0;
    virtual void insertVault(const VaultRecord &vault) = 0;
    // Deletes the vault row; rows of other tables that reference the vault are removed with it
    // (in SQLite by ON DELETE CASCADE foreign keys).
    virtual void deleteVault(const std::string &id) = 0;
};

} // namespace ondrel::server
