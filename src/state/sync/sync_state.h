#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>

namespace ondrel::state {

enum class SyncStatus { disabled, syncing, upToDate, quotaExceeded, error };

// The outcome of the last sync attempt of the selected storage. A value: every change emits a
// modified copy.
struct SyncState
{
    SyncStatus status = SyncStatus::disabled;
    std::optional<QDateTime> lastSyncedAt;
    std::optional<QString> errorMessage;
    std::optional<QDateTime> nextRetryAt; // local time
    std::optional<QString> quotaCode;     // upper case
    QSet<QString> unrecoverableContentHashes;

    bool operator==(const SyncState &) const = default;

    // Fields to change; a set flag empties its field whatever value is given.
    struct Changes
    {
        std::optional<SyncStatus> status;
        std::optional<QDateTime> lastSyncedAt;
        std::optional<QString> errorMessage;
        std::optional<QDateTime> nextRetryAt;
        std::optional<QString> quotaCode;
        std::optional<QSet<QString>> unrecoverableContentHashes;
        bool clearError = false;
        bool clearRetryAt = false;
        bool clearQuotaCode = false;
        bool clearUnrecoverableContentHashes = false;
    };
    SyncState copyWith(const Changes &changes) const
    {
        SyncState next = *this;
        if (changes.status)
            next.status = *changes.status;
        if (changes.lastSyncedAt)
            next.lastSyncedAt = changes.lastSyncedAt;
        if (changes.errorMessage)
            next.errorMessage = changes.errorMessage;
        if (changes.nextRetryAt)
            next.nextRetryAt = changes.nextRetryAt;
        if (changes.quotaCode)
            next.quotaCode = changes.quotaCode;
        if (changes.unrecoverableContentHashes)
            next.unrecoverableContentHashes = *changes.unrecoverableContentHashes;
        if (changes.clearError)
            next.errorMessage.reset();
        if (changes.clearRetryAt)
            next.nextRetryAt.reset();
        if (changes.clearQuotaCode)
            next.quotaCode.reset();
        if (changes.clearUnrecoverableContentHashes)
            next.unrecoverableContentHashes.clear();
        return next;
    }
};

// Files and bytes of the running attempt, of those known so far (the screens show it beside
// the status; it changes no SyncState field).
struct SyncProgress
{
    bool running = false;
    int filesUp = 0;
    int filesUpTotal = 0;
    qint64 bytesUp = 0;
    int filesDown = 0;
    int filesDownTotal = 0;
    qint64 bytesDown = 0;
    bool operator==(const SyncProgress &) const = default;
};

} // namespace ondrel::state
