/*
 * Runs jobs on a LibraryStore and checks the thread they run on, their order, the rollback of
 * failed writes and what reaches the outbox. A job is a lambda taking the LibraryDatabase; the
 * store returns a future, and await turns that into the job's value or rethrows its exception on
 * the test thread. The fixture opens a database in a temporary folder before each test, so the
 * jobs of a test find it open unless the test closes it.
 */
#include "models/outbox_entry.h"
#include "platform/fake_clock.h"
#include "services/library/library_store.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ondrel;
using models::StorageInfo;
using models::Track;
using services::LibraryDatabase;
using services::LibraryStore;
using test::await;

namespace {

Track makeTrack(const QString &uid)
{
    // Distinct uids also give distinct paths: "a" becomes "a.mp3", so tracks made here clash only
    // when a uid is repeated.
    Track track;
    track.trackUid = uid;
    track.title = uid;
    track.path = uid + QStringLiteral(".mp3");
    return track;
}

QStringList uidsOf(const QList<Track> &tracks)
{
    QStringList uids;
    for (const Track &track : tracks)
        uids.push_back(track.trackUid);
    // Sorted so that the comparisons don't depend on the order in which allTracks returns rows.
    uids.sort();
    return uids;
}

class LibraryStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Opening goes through read because write fails while no database is open. The path is
        // computed on the test thread and moved into the job, and awaiting makes a failed open
        // stop the test here.
        await(store.read([path = dir.file(QStringLiteral("storage"))](LibraryDatabase &db) { db.openDatabase(path); }));
    }

    QList<Track> tracks()
    {
        return await(store.read([](LibraryDatabase &db) { return db.allTracks(); }));
    }

    // Members are destroyed in reverse order, so the store goes before the clock it was given and
    // before the folder its database lies in.
    test::TempDir dir;
    platform::FakeClock clock;
    LibraryStore store{services::StorageService(), clock};
};

TEST_F(LibraryStoreTest, JobsRunOffTheUiThreadOneAtATimeInSubmissionOrder)
{
    QThread *const ui = QThread::currentThread();
    QList<int> order;
    QList<QFuture<services::Outcome<QThread *>>> jobs;
    for (int i = 0; i < 20; ++i)
        jobs.push_back(store.submit([&order, i](LibraryDatabase &) {
            order.push_back(i); // unsynchronised: safe only because one job runs at a time
            return QThread::currentThread();
        }));
    // Queued behind the twenty jobs, so once this returns they have all finished and `order` can
    // be read from the test thread.
    QThread *databaseThread = await(store.read([](LibraryDatabase &) { return QThread::currentThread(); }));

    QList<int> expected;
    for (int i = 0; i < 20; ++i) {
        expected.push_back(i);
        EXPECT_EQ(jobs[i].result().take(), databaseThread);
    }
    EXPECT_EQ(order, expected);
    EXPECT_NE(databaseThread, ui);
}

TEST_F(LibraryStoreTest, AWriteCommitsAllOfItsChangesOrNone)
{
    await(store.write([](LibraryDatabase &db) {
        db.putTrack(makeTrack(QStringLiteral("a")));
        db.putTrack(makeTrack(QStringLiteral("b")));
    }));
    EXPECT_EQ(uidsOf(tracks()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // "c" is put successfully before the throw, so its absence afterwards shows a rollback and not
    // a skipped insert.
    EXPECT_THROW(await(store.write([](LibraryDatabase &db) {
                     db.putTrack(makeTrack(QStringLiteral("c")));
                     throw std::runtime_error("stopped half way");
                 })),
                 std::runtime_error);
    EXPECT_EQ(uidsOf(tracks()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // A uid taken by another track: the database's own error reaches the caller, nothing stays.
    EXPECT_ANY_THROW(await(store.write([](LibraryDatabase &db) {
        // "d" is new and goes in first; the repeated "a" then fails and must take "d" with it.
        db.putTrack(makeTrack(QStringLiteral("d")));
        db.putTrack(makeTrack(QStringLiteral("a")));
    })));
    EXPECT_EQ(uidsOf(tracks()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(LibraryStoreTest, AWriteWithoutAnOpenDatabaseFails)
{
    await(store.read([](LibraryDatabase &db) { db.closeDatabase(); }));
    EXPECT_THROW(await(store.write([](LibraryDatabase &db) { db.putTrack(makeTrack(QStringLiteral("a"))); })),
                 std::logic_error);
}

TEST_F(LibraryStoreTest, TheOutboxRecordsOperationsOfALinkedStorageOnly)
{
    const QList<LibraryStore::OutboxOp> ops{
        {QString::fromLatin1(models::OutboxOp::trackDelete), QStringLiteral(R"({"trackUid":"a"})")},
        {QString::fromLatin1(models::OutboxOp::playlistDelete), QStringLiteral(R"({"playlistUid":"p"})")}};
    StorageInfo unlinked;
    unlinked.id = QStringLiteral("storage-1");
    const StorageInfo linked = unlinked.withLinkedVault(QStringLiteral("vault-1"));

    struct Case
    {
        StorageInfo storage;
        QList<LibraryStore::OutboxOp> ops;
        qsizetype stored;
    };
    // Both conditions are needed: two operations on an unlinked storage store 0 entries, a linked
    // storage with no operations stores 0, and a linked one with two stores 2.
    const QList<Case> cases{{unlinked, ops, 0}, {linked, {}, 0}, {linked, ops, 2}};
    for (const Case &c : cases) {
        // The cases share one database, so each starts by clearing entries. Ids that don't exist
        // are accepted, as on the first pass.
        await(store.write([](LibraryDatabase &db) { db.deleteOutboxEntries({1, 2, 3, 4}); }));
        await(store.recordOutbox(c.storage, c.ops));
        const QList<models::OutboxEntry> stored =
            await(store.read([](LibraryDatabase &db) { return db.outboxOfStorage(QStringLiteral("storage-1")); }));
        // Fatal, so that a wrong count can't lead the loop to index past the end of `ops`.
        ASSERT_EQ(stored.size(), c.stored);
        for (qsizetype i = 0; i < stored.size(); ++i) {
            EXPECT_EQ(stored[i].opType, ops[i].opType);
            EXPECT_EQ(stored[i].payloadJson, ops[i].payloadJson);
            EXPECT_EQ(stored[i].vaultId, QStringLiteral("vault-1"));
            EXPECT_EQ(stored[i].createdAt, models::timestampFromDateTime(clock.nowUtc()));
        }
    }
}

} // namespace
