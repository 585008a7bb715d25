#pragma once

#include "models/track.h"

#include <QString>

#include <optional>

namespace ondrel::models {

// The event cursor of one storage towards one vault, for one device. At most one exists
// per (vaultId, deviceUid, localStorageId).
struct SyncStateEntity
{
    qint64 id = 0;
    QString deviceUid;
    qint64 lastCursor = 0;
    std::optional<QString> lastError; // cleared whenever the cursor is saved
    std::optional<Timestamp> lastSyncAt;
    QString localStorageId;
    QString vaultId;

    bool operator==(const SyncStateEntity &) const = default;
};

} // namespace ondrel::models
