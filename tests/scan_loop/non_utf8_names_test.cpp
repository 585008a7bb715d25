// Files whose names are not UTF-8 (Latin-1 names from old drives) scan with their tags, keep
// paths that lead back to them, never collide, and do not change on every scan.
#include "scan_loop_fixture.h"
#include "platform/fake_clock.h"
#include "platform/native_file_name.h"
#include "services/library/library_database.h"
#include "state/library_controller.h"
#include "state/storage_controller.h"
#include "support/audio_fixtures.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdio>

using namespace Qt::StringLiterals;
using ondrel::models::StorageInfo;
using ondrel::models::Track;
using ondrel::platform::FakeClock;
using ondrel::platform::NativeFileName;
using ondrel::state::LibraryController;
using ondrel::test::AudioFixtures;
using ondrel::test::await;
using ondrel::test::waitUntil;

namespace {

class NonUtf8NamesTest : public ondrel::test::ScanLoopFixture
{
protected:
    // An audio file with this title under a name given as raw bytes.
    void makeFile(const QString &folder, const QByteArray &rawName, const QString &title)
    {
        const QString made = QDir(folder).filePath(u"made.mp3"_s);
        audio.makeTone(made, 0.3, {title, u"Band"_s}, {AudioFixtures::Cover{}});
        const QByteArray target = QFile::encodeName(folder) + '/' + rawName;
        ASSERT_EQ(std::rename(QFile::encodeName(made).constData(), target.constData()), 0);
    }
};

TEST_F(NonUtf8NamesTest, Latin1NamesScanWithTagsAndPathsThatLeadBackToTheirFiles)
{
    const QString folder = app.home.file(u"music"_s);
    ASSERT_TRUE(QDir().mkpath(folder + u"/Caf\u00e9"_s));
    // Two names that differ only in a byte that is not UTF-8, one more in a folder.
    const QByteArray first("caf\xE9.mp3");
    const QByteArray second("caf\xE8.mp3");
    makeFile(folder, first, u"First"_s);
    makeFile(folder, second, u"Second"_s);
    makeFile(folder + u"/Caf\u00e9"_s, QByteArray("d\xFC\x65t.mp3"), u"Third"_s);

    const StorageInfo storage{QUuid::createUuid().toString(QUuid::WithoutBraces), folder, u"music"_s, false,
                              std::nullopt};
    await(storages().addStorage(storage));
    ASSERT_TRUE(waitUntil(
        [&] { return library().state().storage && clock.activeTimerCount() == 1 && !library().state().isScanning; }));

    const QList<Track> tracks = library().state().tracks;
    ASSERT_EQ(tracks.size(), 3);
    QHash<QByteArray, Track> byName;
    for (const Track &t : tracks) {
        const QString absolute = library().trackPaths().resolveTrackPath(t.path, folder);
        EXPECT_TRUE(NativeFileName::isFile(absolute)) << t.path.toStdString();
        EXPECT_TRUE(t.artworkPath.has_value()) << t.path.toStdString();
        byName.insert(NativeFileName::encode(t.path), t);
    }
    ASSERT_TRUE(byName.contains(first));
    ASSERT_TRUE(byName.contains(second));
    ASSERT_TRUE(byName.contains(QByteArray("Caf\xC3\xA9/d\xFC\x65t.mp3")));
    EXPECT_EQ(byName[first].title, u"First"_s);
    EXPECT_EQ(byName[second].title, u"Second"_s);
    EXPECT_EQ(byName[QByteArray("Caf\xC3\xA9/d\xFC\x65t.mp3")].title, u"Third"_s);
    EXPECT_EQ(byName[first].artist, u"Band"_s);
    EXPECT_NE(byName[first].artworkPath, byName[second].artworkPath);

    // What was stored is what the next scan finds: nothing changes.
    std::optional<LibraryController::ScanSummary> summary;
    QObject::connect(&library(), &LibraryController::scanCompleted, &library(),
                     [&](const LibraryController::ScanSummary &s) { summary = s; });
    await(library().rescan(true));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->added, 0);
    EXPECT_EQ(summary->updated, 0);
    EXPECT_EQ(summary->missing, 0);
    ondrel::services::LibraryDatabase db;
    db.openDatabase(folder);
    EXPECT_EQ(db.tracksNewestFirst(), library().state().tracks);
}

// A file without a usable title is named after its file, as people read the name.
TEST_F(NonUtf8NamesTest, AnUntitledLatin1FileIsTitledWithItsReadableName)
{
    const QString folder = app.home.file(u"music"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    makeFile(folder, QByteArray("Caf\xE9 \xE0 Paris.mp3"), u"  "_s);
    const StorageInfo storage{QUuid::createUuid().toString(QUuid::WithoutBraces), folder, u"music"_s, false,
                              std::nullopt};
    await(storages().addStorage(storage));
    ASSERT_TRUE(waitUntil(
        [&] { return library().state().storage && clock.activeTimerCount() == 1 && !library().state().isScanning; }));
    ASSERT_EQ(library().state().tracks.size(), 1);
    EXPECT_EQ(library().state().tracks[0].title, u"Café à Paris"_s);
}

} // namespace
