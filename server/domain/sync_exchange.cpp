/*
 * A sync request is parsed, the blobs it reports are looked up in the blob store, and then one
 * write transaction applies it and builds the answer; refused or lost objects are deleted after
 * the commit. Inside the transaction the steps build on each other: inventory and operations come
 * first, then finished uploads and failed downloads, then wanted contents, events and this
 * device's upload tasks. Later steps therefore see what earlier ones changed, such as a download
 * URL for content reported as uploaded in the same request. The blob lookups and pending deletions
 * travel through these steps in one BlobChecks object.
 */
#include "domain/sync_exchange.h"

#include "domain/api_error.h"
#include "domain/idempotency.h"
#include "domain/vault_service.h"
#include "signing/blob_url_issuer.h"
#include "storage/blob_store.h"
#include "storage/metadata_store.h"
#include "util/clock.h"

#include <algorithm>
#include <set>

namespace ondrel::server {
namespace {

using nlohmann::json;

// Inventory entries may have 12 to 64 digits, so both sides are cut to the shortest accepted
// length before they are compared.
std::string prefixOf(const std::string &hash) { return hash.substr(0, 12); }

// An object holds a whole encrypted blob when it has the blob's size and starts with its magic.
bool isWholeBlob(const BlobHead &head, std::uint64_t blobBytes)
{
    return head.size == blobBytes && head.firstBytes == kBlobMagic;
}

} // namespace

SyncExchange::SyncExchange(MetadataStore &store, const Clock &clock, BlobStore &blobs, const BlobUrlIssuer &urls,
                           QuotaConfig quotas, SyncRequestLimits limits, SyncExchangeSettings settings)
    : m_store(store), m_clock(clock), m_blobs(blobs), m_urls(urls), m_quotas(quotas), m_limits(limits),
      m_settings(settings)
{}

std::string SyncExchange::sync(const AuthContext &auth, const std::string &vaultId, const std::string &idempotencyKey,
                               const std::string &rawBody, const json &body) const
{
    // An empty key turns off the replay check and the storing of the answer below.
    if (!idempotencyKey.empty())
        Idempotency::requireValidKey(idempotencyKey);
    const std::string bodyHash = idempotencyKey.empty() ? std::string() : Idempotency::bodyHash(rawBody);
    // Checked before the write transaction: a stored answer only ever belongs to a valid body.
    const SyncRequest request = parseSyncRequest(body, m_limits);
    BlobChecks checks;
    if (!request.uploaded.empty() || !request.downloadFailures.empty()) {
        // Ownership is checked before the blob store is asked about this vault's objects, and
        // again in the write transaction, because the vault may have changed between the two.
        m_store.read([&](MetadataTx &tx) { VaultService::requireOwnedVault(tx, auth.accountId, vaultId); });
        checks = checkReportedBlobs(vaultId, request);
    }
    std::string answer = m_store.writeInOrder(auth.accountId, [&](MetadataTx &tx) {
        checks.removals.clear(); // a retried transaction decides again
        // Read inside the transaction, so a retry works with the current time.
        const std::int64_t nowMs = m_clock.nowMs();
        VaultService::requireOwnedVault(tx, auth.accountId, vaultId);
        auto &store = tx.sync();
        if (!idempotencyKey.empty()) {
            // A replay returns before the quota charge and before any operation, so repeating a
            // request costs nothing and appends no second set of events. The removals are still
            // empty here, so nothing is deleted either.
            if (auto answer = Idempotency::replay(store, vaultId, idempotencyKey, bodyHash, nowMs))
                return std::move(*answer);
        }
        m_quotas.charge(store, auth.accountId, QuotaKind::SyncRequests, 1, nowMs);
        std::string answer = exchange(store, {auth.accountId, auth.deviceUid, vaultId}, request, nowMs, checks);
        // Stored in the same transaction as the effects, so the key and the changes it stands for
        // are committed or dropped together.
        if (!idempotencyKey.empty())
            Idempotency::remember(store, vaultId, idempotencyKey, bodyHash, answer, nowMs);
        return answer;
    });
    // Only what the committed transaction refused or forgot is deleted.
    for (const auto &key : checks.removals)
        m_blobs.remove(key);
    return answer;
}

// Looks up each distinct object once, even when a hash is in both lists. A missing object is kept
// as an empty entry, so its absence is remembered too. The 4 asks for the leading bytes that
// isWholeBlob compares with the magic.
SyncExchange::BlobChecks SyncExchange::checkReportedBlobs(const std::string &vaultId, const SyncRequest &request) const
{
    BlobChecks checks;
    for (const auto *hashes : {&request.uploaded, &request.downloadFailures}) {
        for (const auto &hash : *hashes) {
            const auto key = objectKeyFor(vaultId, hash);
            if (!checks.heads.count(key))
                checks.heads.emplace(key, m_blobs.head(key, 4));
        }
    }
    return checks;
}

// The head asked for before the transaction; an object not asked for then (held under another
// key) is asked for now.
std::optional<BlobHead> SyncExchange::headOf(BlobChecks &checks, const std::string &objectKey) const
{
    const auto it = checks.heads.find(objectKey);
    // A found entry may itself be empty, which means the object was looked up and does not exist.
    if (it != checks.heads.end())
        return it->second;
    return checks.heads.emplace(objectKey, m_blobs.head(objectKey, 4)).first->second;
}

// Makes sure some device is asked to upload `hash`: an open task of any device counts;
// otherwise the most recently seen other device whose inventory holds it gets one.
// False when nobody can upload it (or its size is unknown).
bool SyncExchange::ensureUploadTask(SyncMetadata &store, const Caller &caller, const std::string &hash,
                                    std::int64_t nowMs) const
{
    if (!store.uploadTasksFor(caller.vaultId, hash).empty())
        return true;
    // The tracks supply the size, which the upload URL needs; without a track there is no size to
    // sign for.
    const auto tracks = store.tracksWithContent(caller.vaultId, hash);
    if (tracks.empty())
        return false;
    // Inventory entries older than the freshness window, 30 days by default, do not count as
    // holding the content.
    const auto holders =
        store.devicesHolding(caller.vaultId, hash, caller.deviceId, nowMs - m_settings.inventoryFreshMs);
    if (holders.empty())
        return false;
    store.putUploadTask(caller.vaultId, {holders.front(), hash, tracks.front().sizeBytes}, nowMs);
    return true;
}

// Runs inside the write transaction and may run again on a retry, so it deletes no blobs itself
// and lists their keys in checks.removals.
std::string SyncExchange::exchange(SyncMetadata &store, const Caller &caller, const SyncRequest &request,
                                   std::int64_t nowMs, BlobChecks &checks) const
{
    const std::int64_t now = nowMs / 1000; // URL expiries are in seconds
    const auto &vault = caller.vaultId;
    const auto &device = caller.deviceId;

    // What the device holds. A list below the client's cap is its whole inventory.
    if (!request.inventoryPrefixes.empty()) {
        // A list that reaches the cap may have been cut short, so a hash not in it proves nothing.
        // With a cap of 1000, 999 entries are taken as complete and 1000 as partial.
        const bool complete = request.inventoryPrefixes.size() < m_limits.maxInventoryPrefixes;
        store.recordInventory(vault, device, request.inventoryPrefixes, complete, nowMs);
        if (complete) {
            std::set<std::string> held;
            for (const auto &prefix : request.inventoryPrefixes)
                held.insert(prefixOf(prefix));
            // The device can no longer upload what its complete inventory lacks, so those tasks
            // are dropped. This frees ensureUploadTask to pick another holder, since an open task
            // of any device would stop it.
            for (const auto &task : store.uploadTasksOf(vault, device, 100000)) {
                if (!held.count(prefixOf(task.contentHash)))
                    store.removeUploadTask(vault, device, task.contentHash);
            }
        }
    }

    // Operations, appended in order.
    for (const auto &op : request.operations) {
        // A copy, because storage_state is added before the payload goes into the event log.
        json payload = op.payload;
        if (op.type == "track_upsert") {
            // parseSyncRequest has already required a UUID and a positive integer here, so neither
            // at() nor get() meets a missing or wrongly typed field.
            const auto trackUid = payload.at("track_uid").get<std::string>();
            const auto sizeBytes = payload.at("size_bytes").get<std::uint64_t>();
            std::string hash;
            // An absent or null hash becomes an empty string: the track is recorded, but no
            // storage state or upload task follows from it.
            if (auto it = payload.find("content_sha256"); it != payload.end() && it->is_string())
                hash = normalizeContentHash(it->get<std::string>()).value_or("");
            store.upsertTrack(vault, {trackUid, hash, sizeBytes}, nowMs);
            if (!hash.empty()) {
                const bool held = store.heldContent(vault, hash).has_value();
                // Set from the service's own records, replacing any value the client sent under
                // this name.
                payload["storage_state"] = held ? "ready" : "missing";
                const auto flag = payload.find("has_local_file");
                const bool local = flag != payload.end() && flag->is_boolean() && flag->get<bool>();
                // One hash is not the whole inventory, hence the false for complete.
                if (local)
                    store.recordInventory(vault, device, {hash}, false, nowMs);
                // The reporting device is asked to upload unless the content is already held or
                // some device already has a task for it.
                if (local && !held && store.uploadTasksFor(vault, hash).empty())
                    store.putUploadTask(vault, {device, hash, sizeBytes}, nowMs);
            }
        } else if (op.type == "track_delete") {
            store.removeTrack(vault, payload.at("track_uid").get<std::string>());
        }
        // Appended for each operation type. Playlist operations change no other state here; they
        // live on as events for the other devices.
        store.appendEvent(vault, device, op.type, payload.dump(), nowMs);
    }

    // Finished uploads: counted only once the blob is there, whole and of the right form.
    json uploadedReady = json::array();
    for (const auto &hash : request.uploaded) {
        // Reporting held content again confirms it without a new blob check or a second round of
        // events.
        if (store.heldContent(vault, hash)) {
            uploadedReady.push_back(hash);
            continue;
        }
        // The object must match the size of an open task or of a track with this content, plus the
        // blob header: a 1000-byte track needs an object of 1000 + kBlobHeaderBytes. With no sizes
        // at all, any_of is false and the object is refused.
        std::vector<std::uint64_t> sizes;
        for (const auto &task : store.uploadTasksFor(vault, hash))
            sizes.push_back(task.sizeBytes);
        for (const auto &track : store.tracksWithContent(vault, hash))
            sizes.push_back(track.sizeBytes);
        const auto key = objectKeyFor(vault, hash);
        const auto head = headOf(checks, key);
        // Nothing has arrived yet. The hash stays out of uploaded_ready and its tasks stay open,
        // so the upload is asked for again.
        if (!head)
            continue;
        const bool whole = std::any_of(sizes.begin(), sizes.end(),
                                       [&](std::uint64_t size) { return isWholeBlob(*head, size + kBlobHeaderBytes); });
        if (!whole) {
            // Refused, and removed so that nothing serves it and the upload can be made again.
            checks.removals.push_back(key);
            continue;
        }
        store.putHeldContent(vault, {hash, key, head->size}, nowMs);
        // Clears the tasks of all devices for this hash, as one stored copy serves the vault.
        store.removeUploadTasks(vault, hash);
        uploadedReady.push_back(hash);
        // Several tracks can share one content, and each gets its own event. The events carry this
        // device's id, so it will not receive them itself; it learns the result from
        // uploaded_ready.
        for (const auto &track : store.tracksWithContent(vault, hash)) {
            store.appendEvent(vault, device, "track_storage_ready",
                              json{{"track_uid", track.trackUid}, {"content_sha256", hash}}.dump(), nowMs);
        }
    }

    // Failed downloads: a lost or damaged object is forgotten and asked for again.
    for (const auto &hash : request.downloadFailures) {
        const auto held = store.heldContent(vault, hash);
        if (!held)
            continue;
        // The report alone does not discard an object: if it is still there with the recorded size
        // and the magic, it is kept and the device can download it again.
        if (const auto head = headOf(checks, held->objectKey); head && isWholeBlob(*head, held->blobBytes))
            continue;
        store.removeHeldContent(vault, hash);
        checks.removals.push_back(held->objectKey);
        // The result is not needed here. If the same request also wants this hash, the next step
        // tries again and reports the outcome.
        ensureUploadTask(store, caller, hash, nowMs);
    }

    // Wanted contents.
    json downloadUrls = json::array();
    json downloadStatuses = json::array();
    for (const auto &hash : request.wantDownloads) {
        if (const auto held = store.heldContent(vault, hash)) {
            downloadUrls.push_back({{"content_sha256", hash},
                                    {"status", "ready"},
                                    {"download_url", m_urls.downloadUrl(caller.accountId, held->objectKey, now)},
                                    {"expires_in", m_urls.lifetimeSeconds()}});
            continue;
        }
        // When no device can be asked, this tells content of a known track, "unrecoverable", from
        // a hash that no track in the vault has, "missing".
        const bool known = !store.tracksWithContent(vault, hash).empty();
        json status = {{"content_sha256", hash}};
        if (ensureUploadTask(store, caller, hash, nowMs)) {
            status["status"] = "pending_upload";
            status["retry_after_seconds"] = m_settings.pendingRetrySeconds;
        } else {
            status["status"] = known ? "unrecoverable" : "missing";
        }
        downloadStatuses.push_back(std::move(status));
    }

    // Events of the other devices after the cursor; the device's own events are passed over
    // but still move the cursor. Payloads are stored JSON text and go out as they are.
    std::string events = "[";
    int taken = 0;
    std::int64_t nextCursor = request.cursor;
    // Bounds the work when the log is mostly the device's own events. With a limit of 50, at most
    // eight full batches, 400 events, are scanned; the cursor has moved past them, so the next
    // request goes on from there.
    const int scanLimit = request.limit * 8;
    int scanned = 0;
    bool full = false;
    while (!full && scanned < scanLimit) {
        const auto batch = store.eventsAfter(vault, nextCursor, request.limit);
        if (batch.empty())
            break;
        for (const auto &event : batch) {
            ++scanned;
            // Moved before the own-event test, so skipped events are not scanned again next time.
            nextCursor = event.id;
            if (event.deviceId == device)
                continue;
            if (taken++ > 0)
                events += ',';
            // The payload is already JSON text and goes in unquoted, while the type passes through
            // dump() to be quoted and escaped.
            events += R"({"created_at":")" + isoUtcFromMs(event.createdAtMs) + R"(","id":)" + std::to_string(event.id)
                      + R"(,"payload":)" + event.payloadJson + R"(,"type":)" + json(event.type).dump() + "}";
            // Stops in mid-batch with the cursor on the last event taken, so the rest of the batch
            // comes with the next page.
            if (taken >= request.limit) {
                full = true;
                break;
            }
        }
        // A short batch means the end of the log, which saves a query that would return nothing.
        if (int(batch.size()) < request.limit)
            break;
    }
    events += ']';
    // Read after this request's own events were appended. If the cursor was 10 and the device just
    // added 11 and 12, the scan passes over both, next_cursor and latest are 12, and
    // has_more_events is false.
    const std::int64_t latest = store.latestEventId(vault);

    // Uploads the service wants from this device, with fresh URLs.
    json tasks = json::array();
    // Comes after the steps that create tasks, so one made for this device by an operation above
    // is already in this answer.
    for (const auto &task : store.uploadTasksOf(vault, device, m_settings.maxTasksPerAnswer)) {
        const auto key = objectKeyFor(vault, task.contentHash);
        // The URL is issued for the encrypted object, header included, while size_bytes in the
        // answer is the track's own size.
        const auto blobBytes = task.sizeBytes + kBlobHeaderBytes;
        tasks.push_back({{"content_sha256", task.contentHash},
                         {"size_bytes", task.sizeBytes},
                         {"upload_intent",
                          {{"upload_url", m_urls.uploadUrl(caller.accountId, key, blobBytes, now)},
                           {"headers", {{"Content-Type", "application/octet-stream"}}},
                           {"object_key", key},
                           {"expires_in", m_urls.lifetimeSeconds()}}}});
    }

    const json body = {{"latest_cursor", latest},
                       {"next_cursor", nextCursor},
                       {"has_more_events", latest > nextCursor},
                       {"events", nullptr},
                       {"applied_ops", request.operations.size()},
                       {"uploaded_ready", std::move(uploadedReady)},
                       {"republish_tasks", std::move(tasks)},
                       {"download_urls", std::move(downloadUrls)},
                       {"download_statuses", std::move(downloadStatuses)}};
    // Every other member holds only numbers, hashes and URLs: the placeholder is unique.
    std::string text = body.dump();
    // Matches because dump() writes no spaces. The opening quote keeps it from matching inside
    // "has_more_events".
    static const std::string placeholder = R"("events":null)";
    text.replace(text.find(placeholder), placeholder.size(), R"("events":)" + events);
    return text;
}

json SyncExchange::trackDownloadUrl(const AuthContext &auth, const std::string &vaultId,
                                    const std::string &trackUid) const
{
    return m_store.read([&](MetadataTx &tx) {
        VaultService::requireOwnedVault(tx, auth.accountId, vaultId);
        auto &store = tx.sync();
        const auto track = store.track(vaultId, trackUid);
        if (!track)
            throw ApiError::notFound("Track not found.", "TRACK_NOT_FOUND");
        // A track recorded without a hash is answered like one whose content is not stored: 409,
        // not 404.
        const auto held = track->contentHash.empty() ? std::nullopt : store.heldContent(vaultId, track->contentHash);
        if (!held)
            throw ApiError(409, "CONTENT_NOT_AVAILABLE", "The track's file is not stored yet.");
        // size_bytes is the size of the stored blob with its header, unlike size_bytes in the sync
        // answer's republish tasks.
        return json{{"download_url", m_urls.downloadUrl(auth.accountId, held->objectKey, m_clock.nowSeconds())},
                    {"expires_in", m_urls.lifetimeSeconds()},
                    {"content_sha256", held->contentHash},
                    {"size_bytes", held->blobBytes}};
    });
}

} // namespace ondrel::server
