#pragma once

#include "domain/quotas.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ondrel::server {

struct StoredEvent
{
    std::int64_t id = 0;
    std::string deviceId;
    std::string type;
    std::string payloadJson;
    std::int64_t createdAtMs = 0;

    bool operator==(const StoredEvent &) const = default;
};

// The current state of one track of a vault, as its latest upsert described it.
struct VaultTrack
{
    std::string trackUid;
    std::string contentHash; // empty when the upsert carried none
    std::uint64_t sizeBytes = 0;

    bool operator==(const VaultTrack &) const = default;
};

// A content the service holds: a verified blob under objectKey of blobBytes bytes.
struct HeldContent
{
    std::string contentHash;
    std::string objectKey;
    std::uint64_t blobBytes = 0;

    bool operator==(const HeldContent &) const = default;
};

// A content the service wants one device to upload.
struct UploadTask
{
    std::string deviceId;
    std::string contentHash;
    std::uint64_t sizeBytes = 0; // of the plain file; the blob is kBlobHeaderBytes larger

    bool operator==(const UploadTask &) const = default;
};

struct IdempotentAnswer
{
    std::string requestHash;
    int status = 0;
    std::string body;
    std::int64_t createdAtMs = 0;

    bool operator==(const IdempotentAnswer &) const = default;
};

// The sync exchange's view of the metadata store: events, tracks, held contents,
// device inventories, upload tasks, stored idempotent answers and quota usage.
// Obtained from MetadataTx::sync(): every call runs inside that transaction and throws
// StoreError on a store error (so the whole request rolls back). All of a vault's rows go
// with the vault (VaultRepository::deleteVault). Not thread-safe: one per transaction.
class SyncMetadata
{
public:
    virtual ~SyncMetadata() = default;

    virtual std::int64_t appendEvent(const std::string &vaultId, const std::string &deviceId, const std::string &type,
                                     const std::string &payloadJson, std::int64_t nowMs) = 0;
    virtual std::int64_t latestEventId(const std::string &vaultId) = 0;
    // Events with id > cursor in id order, at most `limit`.
    virtual std::vector<StoredEvent> eventsAfter(const std::string &vaultId, std::int64_t cursor, int limit) = 0;

    virtual void upsertTrack(const std::string &vaultId, const VaultTrack &track, std::int64_t nowMs) = 0;
    virtual void removeTrack(const std::string &vaultId, const std::string &trackUid) = 0;
    virtual std::optional<VaultTrack> track(const std::string &vaultId, const std::string &trackUid) = 0;
    virtual std::vector<VaultTrack> tracksWithContent(const std::string &vaultId, const std::string &contentHash) = 0;

    virtual std::optional<HeldContent> heldContent(const std::string &vaultId, const std::string &contentHash) = 0;
    virtual void putHeldContent(const std::string &vaultId, const HeldContent &content, std::int64_t nowMs) = 0;
    virtual void removeHeldContent(const std::string &vaultId, const std::string &contentHash) = 0;

    // Records that the device holds contents with these hash prefixes at `nowMs`. With
    // `complete`, prefixes of the device that are not listed are forgotten.
    virtual void recordInventory(const std::string &vaultId, const std::string &deviceId,
                                 const std::vector<std::string> &prefixes, bool complete, std::int64_t nowMs) = 0;
    // Devices other than `exceptDevice` whose inventory holds a prefix of `contentHash`,
    // seen at or after `seenSinceMs`, most recently seen first.
    virtual std::vector<std::string> devicesHolding(const std::string &vaultId, const std::string &contentHash,
                                                    const std::string &exceptDevice, std::int64_t seenSinceMs) = 0;

    virtual void putUploadTask(const std::string &vaultId, const UploadTask &task, std::int64_t nowMs) = 0;
    virtual std::vector<UploadTask> uploadTasksOf(const std::string &vaultId, const std::string &deviceId,
                                                  int limit) = 0;
    virtual std::vector<UploadTask> uploadTasksFor(const std::string &vaultId, const std::string &contentHash) = 0;
    virtual void removeUploadTasks(const std::string &vaultId, const std::string &contentHash) = 0;
    virtual void removeUploadTask(const std::string &vaultId, const std::string &deviceId,
                                  const std::string &contentHash) = 0;

    virtual std::optional<IdempotentAnswer> idempotentAnswer(const std::string &vaultId, const std::string &key) = 0;
    virtual void storeIdempotentAnswer(const std::string &vaultId, const std::string &key,
                                       const IdempotentAnswer &answer) = 0;
    virtual void purgeIdempotentAnswers(std::int64_t olderThanMs) = 0;

    virtual QuotaUsage quotaUsage(const std::string &accountId, const std::string &day) = 0;
    virtual void addQuotaUsage(const std::string &accountId, const std::string &day, const QuotaUsage &delta) = 0;
};

} // namespace ondrel::server
