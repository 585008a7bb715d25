#pragma once

#include "storage/sync_metadata.h"

namespace ondrel::server {

class SqlSession;

// SyncMetadata on the session of an open metadata store transaction (SQLite or PostgreSQL). Its
// tables are created by the schema steps in sqlite_migrations.cpp and pg_migrations.cpp and
// reference vaults(id) and accounts(id) with ON DELETE CASCADE.
class SqlSyncMetadata final : public SyncMetadata
{
public:
    explicit SqlSyncMetadata(SqlSession &db) : m_db(db) {}

    std::int64_t appendEvent(const std::string &vaultId, const std::string &deviceId, const std::string &type,
                             const std::string &payloadJson, std::int64_t now) override;
    std::int64_t latestEventId(const std::string &vaultId) override;
    std::vector<StoredEvent> eventsAfter(const std::string &vaultId, std::int64_t cursor, int limit) override;

    void upsertTrack(const std::string &vaultId, const VaultTrack &track, std::int64_t now) override;
    void removeTrack(const std::string &vaultId, const std::string &trackUid) override;
    std::optional<VaultTrack> track(const std::string &vaultId, const std::string &trackUid) override;
    std::vector<VaultTrack> tracksWithContent(const std::string &vaultId, const std::string &contentHash) override;

    std::optional<HeldContent> heldContent(const std::string &vaultId, const std::string &contentHash) override;
    void putHeldContent(const std::string &vaultId, const HeldContent &content, std::int64_t now) override;
    void removeHeldContent(const std::string &vaultId, const std::string &contentHash) override;

    void recordInventory(const std::string &vaultId, const std::string &deviceId,
                         const std::vector<std::string> &prefixes, bool complete, std::int64_t now) override;
    std::vector<std::string> devicesHolding(const std::string &vaultId, const std::string &contentHash,
                                            const std::string &exceptDevice, std::int64_t seenSince) override;

    void putUploadTask(const std::string &vaultId, const UploadTask &task, std::int64_t now) override;
    std::vector<UploadTask> uploadTasksOf(const std::string &vaultId, const std::string &deviceId, int limit) override;
    std::vector<UploadTask> uploadTasksFor(const std::string &vaultId, const std::string &contentHash) override;
    void removeUploadTasks(const std::string &vaultId, const std::string &contentHash) override;
    void removeUploadTask(const std::string &vaultId, const std::string &deviceId,
                          const std::string &contentHash) override;

    std::optional<IdempotentAnswer> idempotentAnswer(const std::string &vaultId, const std::string &key) override;
    void storeIdempotentAnswer(const std::string &vaultId, const std::string &key,
                               const IdempotentAnswer &answer) override;
    void purgeIdempotentAnswers(std::int64_t olderThan) override;

    QuotaUsage quotaUsage(const std::string &accountId, const std::string &day) override;
    void addQuotaUsage(const std::string &accountId, const std::string &day, const QuotaUsage &delta) override;

private:
    SqlSession &m_db;
};

// Length of the content-hash prefixes kept per device.
inline constexpr std::size_t kInventoryPrefixLength = 12;
// How stale an inventory row's last-seen time may grow before a repeated report rewrites it
// (far below the weeks after which an inventory counts as gone).
inline constexpr std::int64_t kInventoryRefreshMs = 5LL * 60 * 1000;

} // namespace ondrel::server
