#pragma once

#include "models/outbox_entry.h"
#include "models/storage_info.h"
#include "services/sync/sync_wire.h"

#include <QList>

#include <QCoroTask>

namespace ondrel::platform {
class Clock;
class PathRules;
} // namespace ondrel::platform

namespace ondrel::state {

class E2eeController;
class LibrarySyncSide;

struct PreparedOperationEntry
{
    models::OutboxEntry outboxEntry;
    services::SyncOperation operation;
};

struct PreparedOperations
{
    QList<PreparedOperationEntry> entries;
    QList<qint64> skippedEntryIds;
};

// Turns pending outbox entries into the operations of one sync request: playlist names and
// track metadata encrypted, every track with a verified content hash (computed on a worker
// when the file changed) and a positive size; nothing readable about a track or playlist is
// sent. Also drops oversized tracks after the service refused a request for them. UI thread.
class OutboxPreparation
{
public:
    OutboxPreparation(LibrarySyncSide &library, E2eeController &e2ee, platform::Clock &clock,
                      const platform::PathRules &rules);

    // Raises SyncApiException (no status) for locked encryption, a hash that cannot be
    // computed or metadata that cannot be encrypted; other failures skip the entry (logged
    // "Skip invalid outbox entry id=…: …").
    QCoro::Task<PreparedOperations> prepareOperations(QList<models::OutboxEntry> entries, models::StorageInfo storage);
    QCoro::Task<services::Json> enrichPayloadForSync(services::Json payload, models::StorageInfo storage,
                                                     services::SyncOperationType type);
    // The number of outbox entries dropped (0: the error is not a size error or nothing to drop).
    QCoro::Task<int> skipOversizedTracksAfterSizeBytesError(services::SyncApiException error,
                                                            QList<PreparedOperationEntry> entries);

private:
    LibrarySyncSide &m_library;
    E2eeController &m_e2ee;
    platform::Clock &m_clock;
    const platform::PathRules &m_rules;
};

} // namespace ondrel::state
