/*
 * Stores operations for the sync service as outbox entries, using a one-thread pool that serves
 * the library database. The awaitable overload drops calls with nothing to store, reads the clock
 * once and submits a job; that job calls the static overload, which builds the entries and puts
 * them in one write. A job already on the database thread calls the static overload directly.
 */
#include "library_store.h"

#include "models/outbox_entry.h"
#include "platform/clock.h"

namespace ondrel::services {

LibraryStore::LibraryStore(StorageService storage, platform::Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_database(std::make_unique<LibraryDatabase>(storage))
{
    m_pool.setMaxThreadCount(1);
}

LibraryStore::~LibraryStore() { m_pool.waitForDone(); }

bool LibraryStore::isLinked(const models::StorageInfo &storage)
{
    return storage.linkedVaultId && !storage.linkedVaultId->isEmpty();
}

void LibraryStore::recordOutbox(LibraryDatabase &db, const models::StorageInfo &storage, const QList<OutboxOp> &ops,
                                models::Timestamp createdAt)
{
    // Tested here as well because jobs on the database thread arrive without passing the awaitable
    // overload. The link test also guards the dereference of linkedVaultId below.
    if (!db.isOpen() || ops.isEmpty() || !isLinked(storage))
        return;
    QList<models::OutboxEntry> entries;
    entries.reserve(ops.size());
    for (const OutboxOp &op : ops) {
        models::OutboxEntry entry;
        entry.createdAt = createdAt;
        entry.localStorageId = storage.id;
        entry.vaultId = *storage.linkedVaultId;
        entry.opType = op.opType;
        entry.payloadJson = op.payloadJson;
        entries.push_back(std::move(entry));
    }
    db.write([&] { db.putOutboxEntries(entries); });
}

QCoro::Task<> LibraryStore::recordOutbox(models::StorageInfo storage, QList<OutboxOp> ops)
{
    if (ops.isEmpty() || !isLinked(storage))
        co_return;
    const models::Timestamp now = models::timestampFromDateTime(m_clock.nowUtc());
    // Named before it is awaited: g++ 12 may destroy a temporary in a co_await operand twice.
    QCoro::Task<> job = read([storage = std::move(storage), ops = std::move(ops), now](LibraryDatabase &db) {
        recordOutbox(db, storage, ops, now);
    });
    co_await std::move(job);
}

} // namespace ondrel::services
