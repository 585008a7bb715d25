/*
 * Keeps the sync state of vaults in SQL: an event log, current tracks, stored contents, device
 * inventories, upload tasks, remembered answers and daily quota use. Most writes are upserts, so
 * repeating one updates the existing row instead of failing, while events are only ever appended
 * and read by increasing id. Content ties the tables together through its hash, with inventories
 * holding just a prefix of it. No method updates a second table on its own, so callers must
 * combine the calls a change needs within the session's transaction.
 */
#include "storage/sql_sync_metadata.h"

#include "storage/metadata_store.h"
#include "storage/sql_session.h"

namespace ondrel::server {
namespace {

// SQL integers are signed 64-bit, and reading casts back to unsigned. Sizes and counters must stay
// below 2^63, since sums and comparisons in SQL see the signed value.
std::int64_t i64(std::uint64_t v) { return static_cast<std::int64_t>(v); }

// Accepts a full hash or a prefix: text no longer than the prefix length comes back unchanged.
// Writing and searching the inventory both go through here, so the two sides cut alike.
std::string prefixOf(const std::string &hashOrPrefix) { return hashOrPrefix.substr(0, kInventoryPrefixLength); }

} // namespace

std::int64_t SqlSyncMetadata::appendEvent(const std::string &vaultId, const std::string &deviceId,
                                          const std::string &type, const std::string &payloadJson, std::int64_t now)
{
    auto s = m_db.prepare("INSERT INTO sync_events (vault_id, device_id, type, payload, created_at_ms) "
                          "VALUES (?, ?, ?, ?, ?) RETURNING id");
    s->bind(1, vaultId).bind(2, deviceId).bind(3, type).bind(4, payloadJson).bind(5, now);
    if (!s->step())
        throw StoreError("appending an event returned no id");
    // The id has to be read before run(), which steps past the returned row to finish the
    // statement.
    const std::int64_t id = s->int64(0);
    s->run();
    return id;
}

std::int64_t SqlSyncMetadata::latestEventId(const std::string &vaultId)
{
    // MAX over no rows is NULL, so a vault without events yields 0.
    auto s = m_db.prepare("SELECT COALESCE(MAX(id), 0) FROM sync_events WHERE vault_id = ?");
    s->bind(1, vaultId);
    return s->step() ? s->int64(0) : 0;
}

std::vector<StoredEvent> SqlSyncMetadata::eventsAfter(const std::string &vaultId, std::int64_t cursor, int limit)
{
    // The cursor is exclusive: after 7, the events 8 and up follow in order. A caller pages by
    // passing the last id it received, and an empty result means there is nothing newer.
    auto s = m_db.prepare("SELECT id, device_id, type, payload, created_at_ms FROM sync_events "
                          "WHERE vault_id = ? AND id > ? ORDER BY id LIMIT ?");
    s->bind(1, vaultId).bind(2, cursor).bind(3, limit);
    std::vector<StoredEvent> events;
    while (s->step())
        events.push_back({s->int64(0), s->text(1), s->text(2), s->text(3), s->int64(4)});
    return events;
}

// A track has one row per vault, so new content replaces the old hash and size. The row for the
// old content in sync_contents is not touched, since other tracks may share it.
void SqlSyncMetadata::upsertTrack(const std::string &vaultId, const VaultTrack &track, std::int64_t now)
{
    m_db.prepare("INSERT INTO sync_tracks (vault_id, track_uid, content_hash, size_bytes, updated_at_ms) "
                 "VALUES (?, ?, ?, ?, ?) ON CONFLICT (vault_id, track_uid) DO UPDATE SET "
                 "content_hash = excluded.content_hash, size_bytes = excluded.size_bytes, "
                 "updated_at_ms = excluded.updated_at_ms")
        ->bind(1, vaultId)
        .bind(2, track.trackUid)
        .bind(3, track.contentHash)
        .bind(4, i64(track.sizeBytes))
        .bind(5, now)
        .run();
}

void SqlSyncMetadata::removeTrack(const std::string &vaultId, const std::string &trackUid)
{
    m_db.prepare("DELETE FROM sync_tracks WHERE vault_id = ? AND track_uid = ?")
        ->bind(1, vaultId)
        .bind(2, trackUid)
        .run();
}

std::optional<VaultTrack> SqlSyncMetadata::track(const std::string &vaultId, const std::string &trackUid)
{
    auto s = m_db.prepare(
        "SELECT track_uid, content_hash, size_bytes FROM sync_tracks WHERE vault_id = ? AND track_uid = ?");
    s->bind(1, vaultId).bind(2, trackUid);
    if (!s->step())
        return std::nullopt;
    return VaultTrack{s->text(0), s->text(1), std::uint64_t(s->int64(2))};
}

// Several tracks may carry the same content. An empty result means no track of the vault refers to
// it any more.
std::vector<VaultTrack> SqlSyncMetadata::tracksWithContent(const std::string &vaultId, const std::string &contentHash)
{
    auto s = m_db.prepare("SELECT track_uid, content_hash, size_bytes FROM sync_tracks "
                          "WHERE vault_id = ? AND content_hash = ? ORDER BY track_uid");
    s->bind(1, vaultId).bind(2, contentHash);
    std::vector<VaultTrack> tracks;
    while (s->step())
        tracks.push_back({s->text(0), s->text(1), std::uint64_t(s->int64(2))});
    return tracks;
}

std::optional<HeldContent> SqlSyncMetadata::heldContent(const std::string &vaultId, const std::string &contentHash)
{
    auto s = m_db.prepare(
        "SELECT content_hash, object_key, blob_bytes FROM sync_contents WHERE vault_id = ? AND content_hash = ?");
    s->bind(1, vaultId).bind(2, contentHash);
    if (!s->step())
        return std::nullopt;
    return HeldContent{s->text(0), s->text(1), std::uint64_t(s->int64(2))};
}

// Storing the same content again points the row at the new object key and size. The previous key
// is lost with that, so a caller that still needs it must read it first.
void SqlSyncMetadata::putHeldContent(const std::string &vaultId, const HeldContent &content, std::int64_t now)
{
    m_db.prepare("INSERT INTO sync_contents (vault_id, content_hash, object_key, blob_bytes, stored_at_ms) "
                 "VALUES (?, ?, ?, ?, ?) ON CONFLICT (vault_id, content_hash) DO UPDATE SET "
                 "object_key = excluded.object_key, blob_bytes = excluded.blob_bytes, "
                 "stored_at_ms = excluded.stored_at_ms")
        ->bind(1, vaultId)
        .bind(2, content.contentHash)
        .bind(3, content.objectKey)
        .bind(4, i64(content.blobBytes))
        .bind(5, now)
        .run();
}

// Removes only the record; the stored object itself is not deleted here.
void SqlSyncMetadata::removeHeldContent(const std::string &vaultId, const std::string &contentHash)
{
    m_db.prepare("DELETE FROM sync_contents WHERE vault_id = ? AND content_hash = ?")
        ->bind(1, vaultId)
        .bind(2, contentHash)
        .run();
}

// Inserts new prefixes and refreshes old ones, then, for a complete list, drops what the device no
// longer names. "WHERE true" is needed by SQLite, whose parser could otherwise take the ON of ON
// CONFLICT for a join condition after the SELECT.
void SqlSyncMetadata::recordInventory(const std::string &vaultId, const std::string &deviceId,
                                      const std::vector<std::string> &prefixes, bool complete, std::int64_t now)
{
    // One statement for the whole list (up to thousands of prefixes), passed as a JSON array.
    std::string list = "[";
    for (const auto &prefix : prefixes) {
        // A size above 1 means that an element already follows the bracket, so "ab" and "cd"
        // become ["ab","cd"] and no prefixes give [].
        if (list.size() > 1)
            list += ',';
        list += '"' + prefixOf(prefix) + '"'; // checked hexadecimal text: nothing to escape
    }
    list += ']';
    // Both functions turn the array into rows with a column named value, which the two statements
    // below select. The list stays a bound parameter in either dialect.
    const char *elements =
        m_db.dialect() == SqlDialect::Postgres ? "jsonb_array_elements_text(CAST(? AS jsonb))" : "json_each(?)";
    // A device repeats its inventory with every request: a prefix seen again within the refresh
    // interval keeps its row as it is, so a request that changes nothing writes nothing.
    m_db.prepare(std::string("INSERT INTO sync_inventory (vault_id, device_id, prefix, last_seen_ms) "
                             "SELECT ?, ?, value, ? FROM ")
                 + elements
                 + " WHERE true "
                   "ON CONFLICT (vault_id, device_id, prefix) DO UPDATE SET last_seen_ms = excluded.last_seen_ms "
                   "WHERE excluded.last_seen_ms - sync_inventory.last_seen_ms >= ?")
        ->bind(1, vaultId)
        .bind(2, deviceId)
        .bind(3, now)
        .bind(4, list)
        .bind(5, kInventoryRefreshMs)
        .run();
    // Only a complete list shows that a prefix is gone; a partial one says nothing about the
    // others. A complete but empty list removes each row of this device, because NOT IN an empty
    // set is true.
    if (complete) {
        m_db.prepare(std::string("DELETE FROM sync_inventory WHERE vault_id = ? AND device_id = ? "
                                 "AND prefix NOT IN (SELECT value FROM ")
                     + elements + ")")
            ->bind(1, vaultId)
            .bind(2, deviceId)
            .bind(3, list)
            .run();
    }
}

std::vector<std::string> SqlSyncMetadata::devicesHolding(const std::string &vaultId, const std::string &contentHash,
                                                         const std::string &exceptDevice, std::int64_t seenSince)
{
    // Devices seen most recently come first, with the device id settling ties. The match is on the
    // prefix, so a device holding different content with the same prefix is listed too.
    // last_seen_ms can lag behind the real last contact by almost kInventoryRefreshMs, because
    // recordInventory() skips earlier refreshes, and seenSince has to allow for that.
    auto s = m_db.prepare("SELECT device_id FROM sync_inventory WHERE vault_id = ? AND prefix = ? AND device_id <> ? "
                          "AND last_seen_ms >= ? ORDER BY last_seen_ms DESC, device_id");
    s->bind(1, vaultId).bind(2, prefixOf(contentHash)).bind(3, exceptDevice).bind(4, seenSince);
    std::vector<std::string> devices;
    while (s->step())
        devices.push_back(s->text(0));
    return devices;
}

void SqlSyncMetadata::putUploadTask(const std::string &vaultId, const UploadTask &task, std::int64_t now)
{
    // A repeated task updates its size but keeps created_at_ms, so it holds its place in the
    // queue: asked for at 100 and again at 900, it still sorts as 100.
    m_db.prepare("INSERT INTO sync_upload_tasks (vault_id, device_id, content_hash, size_bytes, created_at_ms) "
                 "VALUES (?, ?, ?, ?, ?) ON CONFLICT (vault_id, device_id, content_hash) DO UPDATE SET "
                 "size_bytes = excluded.size_bytes")
        ->bind(1, vaultId)
        .bind(2, task.deviceId)
        .bind(3, task.contentHash)
        .bind(4, i64(task.sizeBytes))
        .bind(5, now)
        .run();
}

std::vector<UploadTask> SqlSyncMetadata::uploadTasksOf(const std::string &vaultId, const std::string &deviceId,
                                                       int limit)
{
    // Oldest tasks first. The hash breaks ties, so that the limit cuts at the same place each time
    // when several tasks share a timestamp.
    auto s = m_db.prepare("SELECT device_id, content_hash, size_bytes FROM sync_upload_tasks "
                          "WHERE vault_id = ? AND device_id = ? ORDER BY created_at_ms, content_hash LIMIT ?");
    s->bind(1, vaultId).bind(2, deviceId).bind(3, limit);
    std::vector<UploadTask> tasks;
    while (s->step())
        tasks.push_back({s->text(0), s->text(1), std::uint64_t(s->int64(2))});
    return tasks;
}

// Looks across the devices of the vault, where uploadTasksOf() looks at a single one.
std::vector<UploadTask> SqlSyncMetadata::uploadTasksFor(const std::string &vaultId, const std::string &contentHash)
{
    auto s = m_db.prepare("SELECT device_id, content_hash, size_bytes FROM sync_upload_tasks "
                          "WHERE vault_id = ? AND content_hash = ? ORDER BY created_at_ms, device_id");
    s->bind(1, vaultId).bind(2, contentHash);
    std::vector<UploadTask> tasks;
    while (s->step())
        tasks.push_back({s->text(0), s->text(1), std::uint64_t(s->int64(2))});
    return tasks;
}

// Clears the tasks of every device for this content, for when none of them needs to upload it any
// longer.
void SqlSyncMetadata::removeUploadTasks(const std::string &vaultId, const std::string &contentHash)
{
    m_db.prepare("DELETE FROM sync_upload_tasks WHERE vault_id = ? AND content_hash = ?")
        ->bind(1, vaultId)
        .bind(2, contentHash)
        .run();
}

// Clears the task of one device and leaves those of other devices for the same content in place.
void SqlSyncMetadata::removeUploadTask(const std::string &vaultId, const std::string &deviceId,
                                       const std::string &contentHash)
{
    m_db.prepare("DELETE FROM sync_upload_tasks WHERE vault_id = ? AND device_id = ? AND content_hash = ?")
        ->bind(1, vaultId)
        .bind(2, deviceId)
        .bind(3, contentHash)
        .run();
}

// The answer is returned whatever its age and whatever request it belonged to. The caller has to
// compare requestHash to notice a key reused for a different request.
std::optional<IdempotentAnswer> SqlSyncMetadata::idempotentAnswer(const std::string &vaultId, const std::string &key)
{
    auto s = m_db.prepare(
        "SELECT request_hash, status, body, created_at_ms FROM sync_idempotency WHERE vault_id = ? AND key = ?");
    s->bind(1, vaultId).bind(2, key);
    if (!s->step())
        return std::nullopt;
    return IdempotentAnswer{s->text(0), int(s->int64(1)), s->text(2), s->int64(3)};
}

// A second answer under the same key replaces the first completely, including its creation time,
// which restarts its age for purgeIdempotentAnswers().
void SqlSyncMetadata::storeIdempotentAnswer(const std::string &vaultId, const std::string &key,
                                            const IdempotentAnswer &answer)
{
    m_db.prepare("INSERT INTO sync_idempotency (vault_id, key, request_hash, status, body, created_at_ms) "
                 "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (vault_id, key) DO UPDATE SET "
                 "request_hash = excluded.request_hash, status = excluded.status, body = excluded.body, "
                 "created_at_ms = excluded.created_at_ms")
        ->bind(1, vaultId)
        .bind(2, key)
        .bind(3, answer.requestHash)
        .bind(4, answer.status)
        .bind(5, answer.body)
        .bind(6, answer.createdAtMs)
        .run();
}

// Works across all vaults. The bound is exclusive, so an answer created exactly at olderThan
// stays.
void SqlSyncMetadata::purgeIdempotentAnswers(std::int64_t olderThan)
{
    m_db.prepare("DELETE FROM sync_idempotency WHERE created_at_ms < ?")->bind(1, olderThan).run();
}

QuotaUsage SqlSyncMetadata::quotaUsage(const std::string &accountId, const std::string &day)
{
    auto s = m_db.prepare(
        "SELECT sync_requests, upload_bytes, egress_bytes FROM quota_usage WHERE account_id = ? AND day = ?");
    s->bind(1, accountId).bind(2, day);
    // No row simply means that nothing has been counted for that day yet, so it is not an error.
    if (!s->step())
        return {};
    return {std::uint64_t(s->int64(0)), std::uint64_t(s->int64(1)), std::uint64_t(s->int64(2))};
}

// Takes amounts to add, not new totals: a stored count of 3 requests and a delta of 1 give 4. The
// sum is formed inside the statement, so callers need not read the usage first. In the update,
// quota_usage names the stored row and excluded the delta. A new day string starts a new row, so
// earlier days keep their totals.
void SqlSyncMetadata::addQuotaUsage(const std::string &accountId, const std::string &day, const QuotaUsage &delta)
{
    m_db.prepare("INSERT INTO quota_usage (account_id, day, sync_requests, upload_bytes, egress_bytes) "
                 "VALUES (?, ?, ?, ?, ?) ON CONFLICT (account_id, day) DO UPDATE SET "
                 "sync_requests = quota_usage.sync_requests + excluded.sync_requests, "
                 "upload_bytes = quota_usage.upload_bytes + excluded.upload_bytes, "
                 "egress_bytes = quota_usage.egress_bytes + excluded.egress_bytes")
        ->bind(1, accountId)
        .bind(2, day)
        .bind(3, i64(delta.syncRequests))
        .bind(4, i64(delta.uploadBytes))
        .bind(5, i64(delta.egressBytes))
        .run();
}

} // namespace ondrel::server
