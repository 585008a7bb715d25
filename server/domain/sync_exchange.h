#pragma once

#include "domain/auth_context.h"
#include "domain/quotas.h"
#include "domain/sync_request.h"
#include "storage/blob_store.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ondrel::server {

class BlobUrlIssuer;
class Clock;
class MetadataStore;
class SyncMetadata;

struct SyncExchangeSettings
{
    std::int64_t pendingRetrySeconds = 20;               // "retry_after_seconds" of a pending upload
    std::int64_t inventoryFreshMs = 30LL * 86400 * 1000; // older inventory entries hold nothing
    int maxTasksPerAnswer = 100;
};

// The sync exchange of a vault: appends operations to the vault's event log, pages events
// after a cursor, keeps what the service holds and what each device reports, asks devices
// to upload (republish tasks) and hands out download URLs.
//
// Plain logic: no HTTP, no SQL. Each request runs in one write transaction of the metadata
// store (applied whole or not at all: every refusal is an ApiError thrown before the commit).
// Blob verification reads the blob store. Thread-safe: requests run on many threads.
class SyncExchange
{
public:
    SyncExchange(MetadataStore &store, const Clock &clock, BlobStore &blobs, const BlobUrlIssuer &urls,
                 QuotaConfig quotas, SyncRequestLimits limits, SyncExchangeSettings settings = {});

    // POST /v1/vaults/{vaultId}/sync: the answer's JSON text. `idempotencyKey` may be empty (no
    // replay protection). `rawBody` is the body as received (for the idempotency check), `body`
    // its parsed form. Event payloads are copied into the answer as stored, never re-parsed.
    std::string sync(const AuthContext &auth, const std::string &vaultId, const std::string &idempotencyKey,
                     const std::string &rawBody, const nlohmann::json &body) const;

    // GET /v1/vaults/{vaultId}/tracks/{trackUid}/download-url: 404 for an unknown track,
    // 409 while its content is not stored.
    nlohmann::json trackDownloadUrl(const AuthContext &auth, const std::string &vaultId,
                                    const std::string &trackUid) const;

private:
    struct Caller
    {
        std::string accountId;
        std::string deviceId;
        std::string vaultId;
    };

    // What the blob store says about the objects a request reports (finished uploads, failed
    // downloads), asked before the write transaction so that no store round trip holds it; and
    // the objects to delete once it has committed.
    struct BlobChecks
    {
        std::map<std::string, std::optional<BlobHead>> heads; // by object key
        std::vector<std::string> removals;
    };

    BlobChecks checkReportedBlobs(const std::string &vaultId, const SyncRequest &request) const;
    std::optional<BlobHead> headOf(BlobChecks &checks, const std::string &objectKey) const;
    std::string exchange(SyncMetadata &store, const Caller &caller, const SyncRequest &request, std::int64_t nowMs,
                         BlobChecks &checks) const;
    bool ensureUploadTask(SyncMetadata &store, const Caller &caller, const std::string &hash, std::int64_t nowMs) const;

    MetadataStore &m_store;
    const Clock &m_clock;
    BlobStore &m_blobs;
    const BlobUrlIssuer &m_urls;
    Quotas m_quotas;
    SyncRequestLimits m_limits;
    SyncExchangeSettings m_settings;
};

} // namespace ondrel::server
