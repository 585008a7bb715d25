// The contents whose download answered 404, remembered per vault in "download_failures.json"
// until a sync request has reported them.
#include "platform/app_paths.h"
#include "platform/fake_clock.h"
#include "services/settings/json_file.h"
#include "services/settings/settings_folder.h"
#include "services/sync/download_failure_queue_store.h"
#include "services/sync/sync_api_exception.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using ondrel::platform::FakeClock;
using ondrel::services::DownloadFailureQueueItem;
using ondrel::services::DownloadFailureQueueStore;
using ondrel::test::await;

namespace {

// Gives 64 lower-case hex digits padded with zeros, the form of a SHA-256. For example, 10 ends in
// "0a" and 149 in "95". The padding makes text order equal number order, which the checks on file
// order rely on.
QString hashOf(int n) { return u"%1"_s.arg(n, 64, 16, QLatin1Char('0')); }

const QDateTime kStart = QDateTime::fromString(u"2026-05-28T20:00:00.000Z"_s, Qt::ISODateWithMs);

// Gives each test its own folder and a clock that moves when the test moves it. Stores are created
// in the test bodies, so they are destroyed before the folder and clock they were built with.
class DownloadFailureQueueStoreTest : public ::testing::Test
{
protected:
    ondrel::test::TempDir home;
    ondrel::platform::FixedAppPaths paths{home.file(u"support"_s), home.file(u"tmp"_s)};
    ondrel::services::SettingsFolder folder{paths};
    FakeClock clock{kStart};

    QString queueFile() const { return home.file(u"support/ondrel/download_failures.json"_s); }
    // A missing file and an empty one both give an empty array; tests that must tell them apart
    // use QFile::exists.
    QByteArray fileContent() const
    {
        QFile file(queueFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Creates the folder itself, so a test can plant a file before any store exists. The content
    // is flushed when the QFile goes out of scope at the end.
    void writeFile(const QByteArray &content) const
    {
        QDir().mkpath(home.file(u"support/ondrel"_s));
        QFile file(queueFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // Replacing a store with a new one plays the part of a restart: whatever the new one knows
    // must come from the file.
    std::unique_ptr<DownloadFailureQueueStore> newStore()
    {
        return std::make_unique<DownloadFailureQueueStore>(folder, clock);
    }
};

// The two calls spell one item differently: upper case, surrounding blanks and a +02:00 time. They
// must merge into one entry with a normalised hash, vault and UTC times.
TEST_F(DownloadFailureQueueStoreTest, RepeatedFailureCountsUpAndKeepsItsFirstTime)
{
    auto store = newStore();
    const QDateTime second = kStart.addSecs(90).addMSecs(250);
    await(store->upsert404(hashOf(1).toUpper(), kStart.toOffsetFromUtc(7200), u"  vault-a "_s));
    await(store->upsert404(u" "_s + hashOf(1) + u" "_s, second, u"vault-a"_s));

    // The second failure moved the report time to 90.25 seconds after the start, so the clock has
    // to reach that moment before the item is due.
    clock.setNow(second);
    const QList<DownloadFailureQueueItem> due = await(store->takeDue(u"vault-a"_s));
    ASSERT_EQ(due.size(), 1);
    EXPECT_EQ(due[0], (DownloadFailureQueueItem{u"vault-a"_s, hashOf(1), kStart, second, second, 2}));
    EXPECT_EQ(fileContent(), QByteArray("[\n"
                                        "  {\n"
                                        "    \"vault_id\": \"vault-a\",\n"
                                        "    \"content_sha256\": \""
                                        + hashOf(1).toLatin1()
                                        + "\",\n"
                                          "    \"first_seen_at\": \"2026-05-28T20:00:00.000Z\",\n"
                                          "    \"last_seen_at\": \"2026-05-28T20:01:30.250Z\",\n"
                                          "    \"next_report_at\": \"2026-05-28T20:01:30.250Z\",\n"
                                          "    \"attempts\": 2\n"
                                          "  }\n"
                                          "]"));

    // A new run reads back what this one wrote.
    store = newStore();
    // The equal result also shows that takeDue leaves items in the queue; removing them is the job
    // of removeMany.
    EXPECT_EQ(await(store->takeDue(u"vault-a"_s)), due);
}

TEST_F(DownloadFailureQueueStoreTest, InvalidHashesAndEmptyVaultsAreIgnored)
{
    auto store = newStore();
    // The rejected inputs are a hash of 63 digits, one of 65, one with the non-hex digit "g", and
    // a valid hash with a blank vault. None may create the file, whether added or removed.
    for (const auto &[hash, vault] : std::vector<std::pair<QString, QString>>{{hashOf(1).left(63), u"v"_s},
                                                                              {hashOf(1) + u"0"_s, u"v"_s},
                                                                              {hashOf(1).replace(0, 1, u"g"_s), u"v"_s},
                                                                              {hashOf(1), u"   "_s}}) {
        await(store->upsert404(hash, kStart, vault));
        await(store->removeMany({hash}, vault));
    }
    EXPECT_FALSE(QFile::exists(queueFile()));
    EXPECT_TRUE(await(store->takeDue(u"v"_s)).isEmpty());
    EXPECT_TRUE(await(store->takeDue(u" "_s)).isEmpty());
}

TEST_F(DownloadFailureQueueStoreTest, EachVaultTakesOnlyItsOwnDueItemsOldestFirstAtMostAHundred)
{
    auto store = newStore();
    // A higher number means an earlier failure: item 149 failed 1 second after the start, item 0
    // after 150 seconds. At 600 seconds all 150 are due, and the hundred oldest run from 149 down
    // to 50.
    for (int i = 0; i < 150; ++i)
        await(store->upsert404(hashOf(i), kStart.addSecs(150 - i), u"vault-a"_s));
    // Hash 7 is queued for vault-a too, so an item is identified by vault and hash together.
    await(store->upsert404(hashOf(7), kStart, u"vault-b"_s));
    await(store->upsert404(hashOf(8), kStart.addSecs(3600), u"vault-b"_s));

    clock.setNow(kStart.addSecs(600));
    const QList<DownloadFailureQueueItem> due = await(store->takeDue(u"vault-a"_s));
    ASSERT_EQ(due.size(), 100);
    EXPECT_EQ(due.first().contentSha256, hashOf(149));
    EXPECT_EQ(due.last().contentSha256, hashOf(50));
    EXPECT_TRUE(std::is_sorted(due.begin(), due.end(),
                               [](const auto &a, const auto &b) { return a.nextReportAt < b.nextReportAt; }));

    // Not due before its time.
    const QList<DownloadFailureQueueItem> other = await(store->takeDue(u"vault-b"_s));
    ASSERT_EQ(other.size(), 1);
    EXPECT_EQ(other[0].contentSha256, hashOf(7));
    // The clock now stands at 600 + 3600 = 4200 seconds, past the 3600 at which the second item
    // falls due.
    clock.advance(3600s);
    EXPECT_EQ(await(store->takeDue(u"vault-b"_s)).size(), 2);

    // The file lists the items by vault, then by hash.
    const auto list = ondrel::services::Json::parse(fileContent().toStdString());
    // The 150 items of vault-a and 2 of vault-b. Hash 0 comes first although it failed last, so
    // file order is independent of report order.
    ASSERT_EQ(list.size(), 152u);
    EXPECT_EQ(list[0]["content_sha256"], hashOf(0).toStdString());
    EXPECT_EQ(list[149]["content_sha256"], hashOf(149).toStdString());
    EXPECT_EQ(list[150]["vault_id"], "vault-b");
    EXPECT_EQ(list[150]["content_sha256"], hashOf(7).toStdString());
}

TEST_F(DownloadFailureQueueStoreTest, RemovingForgetsOnlyThatVaultsItemsAndWritesOnlyOnChange)
{
    auto store = newStore();
    await(store->upsert404(hashOf(1), kStart, u"vault-a"_s));
    await(store->upsert404(hashOf(2), kStart, u"vault-a"_s));
    await(store->upsert404(hashOf(1), kStart, u"vault-b"_s));

    // The same hash is named twice, once in upper case, beside an invalid one and a padded vault
    // name. Just one item may go: hash 2 stays in vault-a, and hash 1 stays in vault-b.
    await(store->removeMany({hashOf(1).toUpper(), hashOf(1), u"junk"_s}, u" vault-a "_s));
    EXPECT_EQ(await(store->takeDue(u"vault-a"_s)).size(), 1);
    EXPECT_EQ(await(store->takeDue(u"vault-b"_s)).size(), 1);

    // Nothing queued is named: the file is not written again.
    writeFile("[]");
    // The planted "[]" serves as a marker: the store still holds two items in memory, so any write
    // would replace it. Hash 3 was never queued and hash 1 has already left vault-a.
    await(store->removeMany({hashOf(3), hashOf(1)}, u"vault-a"_s));
    EXPECT_EQ(fileContent(), QByteArray("[]"));
}

TEST_F(DownloadFailureQueueStoreTest, LoadingIsLenientAboutItems)
{
    // Bad fields are repaired, while elements without a usable vault or hash are dropped. The
    // unreadable dates come out as kStart, the clock's current time; 22:00 at +02:00 is 20:00 UTC;
    // attempts of "0" or "x" become 1. Hash 3 appears twice, so its 4.9 gives way to the later "
    // 12 ".
    writeFile(R"([
        {"vault_id": " v ", "content_sha256": " )"
              + hashOf(1).toUpper().toLatin1() + R"( ",
         "first_seen_at": "yesterday", "last_seen_at": "2026-05-28T22:00:00+02:00",
         "next_report_at": 5, "attempts": "0"},
        {"vault_id": "v", "content_sha256": ")"
              + hashOf(2).toLatin1() + R"(", "attempts": "x"},
        {"vault_id": "v", "content_sha256": ")"
              + hashOf(3).toLatin1() + R"(", "attempts": 4.9},
        {"vault_id": "", "content_sha256": ")"
              + hashOf(4).toLatin1() + R"("},
        {"vault_id": "v", "content_sha256": "abc"},
        "not an item", 7,
        {"vault_id": "v", "content_sha256": ")"
              + hashOf(3).toLatin1() + R"(", "attempts": " 12 "}
    ])");
    auto store = newStore();
    const QList<DownloadFailureQueueItem> due = await(store->takeDue(u"v"_s));
    ASSERT_EQ(due.size(), 3);
    // Looking items up by hash keeps the checks independent of the order in which takeDue returns
    // them.
    QMap<QString, DownloadFailureQueueItem> byHash;
    for (const auto &item : due)
        byHash.insert(item.contentSha256, item);
    EXPECT_EQ(byHash[hashOf(1)],
              (DownloadFailureQueueItem{u"v"_s, hashOf(1), kStart,
                                        QDateTime::fromString(u"2026-05-28T20:00:00Z"_s, Qt::ISODate), kStart, 1}));
    EXPECT_EQ(byHash[hashOf(2)].attempts, 1);
    EXPECT_EQ(byHash[hashOf(3)].attempts, 12) << "a later element for the same item wins";

    // The next write leaves the dropped elements out.
    await(store->upsert404(hashOf(5), kStart, u"v"_s));
    // Three repaired items plus the new one.
    EXPECT_EQ(ondrel::services::Json::parse(fileContent().toStdString()).size(), 4u);
}

TEST_F(DownloadFailureQueueStoreTest, FileThatHoldsNoListLoadsEmptyAndIsReplacedByTheNextChange)
{
    // A JSON object, blank text and a JSON string. A new store is needed for each, since a loaded
    // queue lives on in its store.
    for (const QByteArray &content : {QByteArray(R"({"vault_id": "v"})"), QByteArray("  \n"), QByteArray("\"text\"")}) {
        writeFile(content);
        auto store = newStore();
        EXPECT_TRUE(await(store->takeDue(u"v"_s)).isEmpty()) << content.toStdString();
        // Removing from an empty queue changes nothing, so even a file of the wrong shape must
        // keep its bytes here.
        await(store->removeMany({hashOf(1)}, u"v"_s));
        EXPECT_EQ(fileContent(), content) << "left alone until a change";
        await(store->upsert404(hashOf(1), kStart, u"v"_s));
        const auto list = ondrel::services::Json::parse(fileContent().toStdString());
        ASSERT_TRUE(list.is_array()) << content.toStdString();
        EXPECT_EQ(list.size(), 1u);
    }
}

TEST_F(DownloadFailureQueueStoreTest, TextThatIsNotJsonIsNeverWrittenOverAndTheQueueWorksInMemory)
{
    // JSON cut off in the middle. Unlike the wrong shapes in the test above, this file must
    // survive real changes too, so the queue lives in the store's memory and ends with it.
    const QByteArray damaged("[{\"vault_id\": \"v\", \"content_sha");
    writeFile(damaged);
    auto store = newStore();
    await(store->upsert404(hashOf(1), kStart, u"v"_s));
    EXPECT_EQ(fileContent(), damaged);
    const auto due = await(store->takeDue(u"v"_s));
    ASSERT_EQ(due.size(), 1);
    EXPECT_EQ(due.first().contentSha256, hashOf(1));
    await(store->removeMany({hashOf(1)}, u"v"_s));
    EXPECT_TRUE(await(store->takeDue(u"v"_s)).isEmpty());
    EXPECT_EQ(fileContent(), damaged);
}

TEST_F(DownloadFailureQueueStoreTest, UnreadableFileFailsTheCallAndTheNextCallTriesAgain)
{
    QDir().mkpath(home.file(u"support/ondrel"_s));
    // A FIFO in the file's place exists but cannot be read as a regular file. Unlike permission
    // bits, this also works when the tests run as root.
    ASSERT_EQ(::mkfifo(QFile::encodeName(queueFile()).constData(), 0600), 0);
    auto store = newStore();
    EXPECT_THROW(await(store->takeDue(u"v"_s)), ondrel::services::FileError);
    // The change must fail as well: treating an unreadable file as an empty queue would risk
    // losing what it holds.
    EXPECT_THROW(await(store->upsert404(hashOf(1), kStart, u"v"_s)), ondrel::services::FileError);

    // The FIFO has to go before writeFile, because opening one for writing waits for a reader.
    ASSERT_TRUE(QFile::remove(queueFile()));
    writeFile(R"([{"vault_id": "v", "content_sha256": ")" + hashOf(2).toLatin1() + R"("}])");
    // The same store loads successfully now. The single item is hash 2 from the file; hash 1 from
    // the failed call was not kept.
    EXPECT_EQ(await(store->takeDue(u"v"_s)).size(), 1);
}

TEST_F(DownloadFailureQueueStoreTest, LegacyFileIsReadAndTheNewOneWritten)
{
    const QString legacy = home.file(u"support/kestrowan/download_failures.json"_s);
    QDir().mkpath(home.file(u"support/kestrowan"_s));
    // With no dates or attempts given, the item is due straight away.
    const QByteArray old = R"([{"vault_id": "v", "content_sha256": ")" + hashOf(2).toLatin1() + R"("}])";
    {
        QFile file(legacy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    auto store = newStore();
    EXPECT_EQ(await(store->takeDue(u"v"_s)).size(), 1);
    await(store->upsert404(hashOf(1), kStart, u"v"_s));
    // The new file holds the legacy item as well as the added one, so later runs can do without
    // the old file.
    EXPECT_EQ(ondrel::services::Json::parse(fileContent().toStdString()).size(), 2u);
    QFile file(legacy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), old) << "the legacy file is never changed";
}

TEST_F(DownloadFailureQueueStoreTest, OverlappingChangesShareOneLoadAndAreWrittenInOrder)
{
    writeFile(R"([{"vault_id": "v", "content_sha256": ")" + hashOf(9).toLatin1() + R"("}])");
    auto store = newStore();
    std::vector<QCoro::Task<>> running;
    // All 20 calls start before any is awaited. With i % 5, hashes 0 to 4 get four failures each;
    // a call that loaded its own copy of the file could lose the counts of the others.
    for (int i = 0; i < 20; ++i)
        running.push_back(store->upsert404(hashOf(i % 5), kStart.addSecs(i), u"v"_s));
    for (auto &task : running)
        await(std::move(task));

    // The last failure is 19 seconds after the start, so a minute makes everything due.
    clock.advance(60s);
    // A fresh store sees what reached the disk, so the counts prove that the final write contained
    // every change. The six items are the five hashes plus hash 9 from the planted file, which no
    // call touched.
    auto reread = newStore();
    const QList<DownloadFailureQueueItem> due = await(reread->takeDue(u"v"_s));
    ASSERT_EQ(due.size(), 6);
    for (const auto &item : due) {
        if (item.contentSha256 == hashOf(9))
            continue;
        EXPECT_EQ(item.attempts, 4) << item.contentSha256.toStdString();
    }
}

} // namespace
