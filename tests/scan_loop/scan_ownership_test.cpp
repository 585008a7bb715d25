// A scan belongs to the storage it began in: switching to another storage or forgetting the
// storage while a real scan runs (held in its listing for longer than a storage change waits)
// never writes the old scan into the new storage or its context, and never writes into a
// forgotten storage.
#include "scan_loop_fixture.h"
#include "platform/fake_clock.h"
#include "services/library/library_context_store.h"
#include "services/library/library_database.h"
#include "state/library_controller.h"
#include "state/storage_controller.h"
#include "support/audio_fixtures.h"
#include "support/wait.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using ondrel::models::StorageInfo;
using ondrel::models::Track;
using ondrel::platform::FakeClock;
using ondrel::services::LibraryContextStore;
using ondrel::services::LibraryDatabase;
using ondrel::state::LibraryController;
using ondrel::state::LibraryState;
using ondrel::test::AudioFixtures;
using ondrel::test::await;
using ondrel::test::waitUntil;

namespace {

QStringList sortedPaths(const QList<Track> &tracks)
{
    QStringList paths;
    for (const Track &t : tracks)
        paths.push_back(t.path);
    paths.sort();
    return paths;
}

class ScanOwnershipTest : public ondrel::test::ScanLoopFixture
{
protected:
    ~ScanOwnershipTest() override { letGo(); }

    // A storage folder holding these audio files, each with an embedded cover.
    StorageInfo makeStorage(const QString &name, const QStringList &files)
    {
        const QString path = app.home.file(u"music/"_s + name);
        EXPECT_TRUE(QDir().mkpath(path));
        for (const QString &file : files)
            addFile(path, file);
        return StorageInfo{QUuid::createUuid().toString(QUuid::WithoutBraces), path, name, false, std::nullopt};
    }

    void addFile(const QString &folder, const QString &file)
    {
        audio.makeTone(QDir(folder).filePath(file), 0.2, {file, std::nullopt}, {AudioFixtures::Cover{}});
    }

    // The storage is selected and its first scan has run.
    void open(const StorageInfo &storage)
    {
        await(storages().addStorage(storage));
        ASSERT_TRUE(waitUntil([&] {
            return library().state().storage && library().state().storage->path == storage.path
                   && clock.activeTimerCount() == 1 && !library().state().isScanning;
        }));
    }

    // Starts a forced scan and holds it in its listing until `release` is set.
    QCoro::Task<> heldScan()
    {
        library().folderScan().setBeforeStat([this](const QString &) {
            if (!held.exchange(true))
                released.wait_for(60s);
        });
        QCoro::Task<> scan = library().rescan(true);
        EXPECT_TRUE(waitUntil([this] { return held.load(); }));
        return scan;
    }

    // Lets fake time pass (a storage change waits for the held scan) until `done` holds.
    bool passTimeUntil(const std::function<bool()> &done)
    {
        return waitUntil([&] {
            clock.advance(1s);
            return done();
        });
    }

    static QList<Track> tracksIn(const QString &folder)
    {
        LibraryDatabase db;
        db.openDatabase(folder);
        return db.tracksNewestFirst();
    }

    // Lets the held scan go on.
    void letGo()
    {
        if (!letGoOnce.exchange(true))
            release.set_value();
    }

    StorageInfo registered(const QString &path)
    {
        for (const StorageInfo &s : storages().state().storages) {
            if (s.path == path)
                return s;
        }
        ADD_FAILURE() << "not registered: " << path.toStdString();
        return {};
    }

    std::atomic<bool> held{false};
    std::atomic<bool> letGoOnce{false};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

TEST_F(ScanOwnershipTest, SwitchingStorageDuringAScanLeavesTheNewStorageAsItWas)
{
    const StorageInfo b = makeStorage(u"b"_s, {u"x.mp3"_s, u"y.mp3"_s});
    const StorageInfo a = makeStorage(u"a"_s, {u"1.mp3"_s, u"2.mp3"_s});
    open(b);
    const QList<Track> bBefore = tracksIn(b.path);
    const std::optional<QString> bHash = LibraryContextStore().load(b.path).lastHash;
    ASSERT_EQ(sortedPaths(bBefore), (QStringList{u"x.mp3"_s, u"y.mp3"_s}));
    ASSERT_TRUE(bHash);
    open(a);
    addFile(a.path, u"3.mp3"_s);

    QCoro::Task<> scanning = heldScan();
    await(storages().selectStorage(registered(b.path)));
    ASSERT_EQ(storages().state().selected->path, b.path);
    // The change goes ahead after its wait (more than five seconds) while A's scan is held.
    ASSERT_TRUE(passTimeUntil([&] {
        return library().state().storage && library().state().storage->path == b.path && clock.activeTimerCount() == 1;
    }));
    letGo();
    await(std::move(scanning));
    ASSERT_TRUE(waitUntil([&] { return !library().state().isScanning; }));

    EXPECT_EQ(tracksIn(b.path), bBefore);
    EXPECT_EQ(LibraryContextStore().load(b.path).lastHash, bHash);
    EXPECT_EQ(sortedPaths(library().state().tracks), sortedPaths(bBefore));
    EXPECT_EQ(library().state().storage->path, b.path);
    // A's scan was cancelled or finished in A's own library.
    for (const QString &path : sortedPaths(tracksIn(a.path)))
        EXPECT_TRUE(path == u"1.mp3"_s || path == u"2.mp3"_s || path == u"3.mp3"_s) << path.toStdString();
}

TEST_F(ScanOwnershipTest, ForgettingTheStorageDuringAScanWritesNothingIntoIt)
{
    const StorageInfo a = makeStorage(u"a"_s, {u"1.mp3"_s, u"2.mp3"_s});
    open(a);
    addFile(a.path, u"3.mp3"_s);

    QCoro::Task<> scanning = heldScan();
    await(storages().forgetStorages({a.path}));
    ASSERT_FALSE(storages().state().selected);
    ASSERT_FALSE(QFileInfo::exists(a.path + u"/.ondrel"_s));
    ASSERT_TRUE(passTimeUntil([&] { return library().state() == LibraryState{}; }));
    letGo();
    await(std::move(scanning));

    EXPECT_EQ(library().state(), LibraryState{});
    EXPECT_FALSE(QFileInfo::exists(a.path + u"/.ondrel"_s)) << "the forgotten storage was written to";
}

} // namespace
