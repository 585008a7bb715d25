#pragma once

#include "models/storage_info.h"
#include "models/track.h"
#include "services/library/pool_job.h"
#include "services/library/library_database.h"
#include "services/library/storage_service.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QCoroFuture>
#include <QCoroTask>

#include <memory>
#include <type_traits>

namespace ondrel::platform {
class Clock;
}

namespace ondrel::services {

// The one owner of a storage's open library database. Every use of the connection is a job
// run on the store's private one-thread pool: jobs run one at a time in the order they were
// submitted, so the connection is never used by two threads at once and a job sees the
// effects of every job submitted before it. Nothing else opens the library database of the
// selected storage; classes that read or change the library (the scan, the edits, the sync
// engine) do it through a store.
//
// Threads: the object lives on the UI thread; submit, read, write and the outbox calls are
// made there, and their jobs get the database on the pool's thread. Jobs may hold pointers to
// objects that outlive the store: the destructor waits for every submitted job.
class LibraryStore : public QObject
{
    Q_OBJECT
public:
    // An operation for the sync service before it is stored in the outbox.
    struct OutboxOp
    {
        QString opType;      // a models::OutboxOp name
        QString payloadJson; // compact JSON built by models::outbox_payload
        bool operator==(const OutboxOp &) const = default;
    };

    LibraryStore(StorageService storage, platform::Clock &clock, QObject *parent = nullptr);
    ~LibraryStore() override;

    // Runs `work(db)` on the database thread and gives its result, or the exception it raised,
    // as an Outcome. Keep the returned future in a named variable before co_await (g++ 12 may
    // destroy a temporary in a co_await operand twice).
    template <typename Work>
    QFuture<Outcome<std::invoke_result_t<Work, LibraryDatabase &>>> submit(Work work)
    {
        return runOnPool(&m_pool, [db = m_database.get(), work = std::move(work)]() mutable { return work(*db); });
    }

    // Awaitable jobs. `read` runs `work(db)` as it is; `write` runs it in one write transaction
    // (committed when it returns, rolled back when it throws), and fails with std::logic_error
    // when no database is open. A job's exception reaches the awaiting caller, unless the store
    // was destroyed before the result arrived: then the result is dropped (a default value), so
    // a caller checks that its own owner still lives before it uses a result.
    template <typename Work>
    QCoro::Task<std::invoke_result_t<Work, LibraryDatabase &>> read(Work work)
    {
        using Result = std::invoke_result_t<Work, LibraryDatabase &>;
        QPointer<LibraryStore> self(this);
        QFuture<Outcome<Result>> job = submit(std::move(work));
        Outcome<Result> outcome = co_await job;
        if (!self) {
            if constexpr (std::is_void_v<Result>)
                co_return;
            else
                co_return Result{};
        }
        co_return outcome.take();
    }

    template <typename Work>
    QCoro::Task<std::invoke_result_t<Work, LibraryDatabase &>> write(Work work)
    {
        return read(
            [work = std::move(work)](LibraryDatabase &db) mutable { return db.write([&] { return work(db); }); });
    }

    // Stores the operations in the outbox in one write transaction, all with the clock's time;
    // nothing when `storage` is not linked to a vault, `ops` is empty or no database is open.
    QCoro::Task<> recordOutbox(models::StorageInfo storage, QList<OutboxOp> ops);
    // The same, for a job already on the database thread (it joins the job's transaction).
    static void recordOutbox(LibraryDatabase &db, const models::StorageInfo &storage, const QList<OutboxOp> &ops,
                             models::Timestamp createdAt);

    static bool isLinked(const models::StorageInfo &storage);

    // Waits until every submitted job has run (the owner's destructor, before the objects its
    // jobs point to go).
    void waitForDone() { m_pool.waitForDone(); }

private:
    platform::Clock &m_clock;
    std::unique_ptr<LibraryDatabase> m_database;
    QThreadPool m_pool; // one thread: the database's only user
};

} // namespace ondrel::services
