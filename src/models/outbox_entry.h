#pragma once

#include "models/track.h"

#include <QString>

#include <optional>

namespace ondrel::models {

// Stored as one byte. A stored byte that is none of these reads as `pending`.
enum class OutboxStatus : quint8 { pending = 0, sent = 1, failed = 2 };

OutboxStatus outboxStatusFromByte(qint64 value);

// One operation waiting to be sent to the sync service. Entries are written as pending with
// no attempts; an entry the service accepted is deleted, not changed.
struct OutboxEntry
{
    qint64 id = 0;
    qint64 attempts = 0;
    Timestamp createdAt{};
    std::optional<Timestamp> lastAttemptAt;
    QString localStorageId; // StorageInfo::id
    QString opType;         // one of the OutboxOp names
    QString payloadJson;    // compact JSON, built by outbox_payload
    OutboxStatus status = OutboxStatus::pending;
    QString vaultId; // the vault the storage was linked to when the entry was made

    bool operator==(const OutboxEntry &) const = default;
};

namespace OutboxOp {
inline constexpr auto trackUpsert = "track_upsert";
inline constexpr auto trackDelete = "track_delete";
inline constexpr auto playlistUpsert = "playlist_upsert";
inline constexpr auto playlistDelete = "playlist_delete";
inline constexpr auto playlistItemAdd = "playlist_item_add";
inline constexpr auto playlistItemRemove = "playlist_item_remove";
} // namespace OutboxOp

// The payloads the library stores in `payloadJson`: compact JSON, members in a fixed order.
// Pure functions; any thread.
namespace outbox_payload {

// UTC, "2025-03-01T12:34:56.789Z", with three more digits when the microseconds are not zero.
QString formatTimestamp(Timestamp timestamp);

QString trackUpsert(const Track &track);
QString trackDelete(const QString &trackUid);
QString playlistUpsert(const QString &playlistUid, const QString &name);
QString playlistDelete(const QString &playlistUid);
QString playlistItemAdd(const QString &playlistUid, const QString &trackUid, Timestamp addedAt);
QString playlistItemRemove(const QString &playlistUid, const QString &trackUid);

} // namespace outbox_payload
} // namespace ondrel::models
