/*
 * Runs the built ondrel-cli as a separate process and checks its exit code, its JSON lines and its
 * error text for the tracks and search commands. The fixture writes a small library straight into
 * the database and closes it, and the tool then opens the same folder. Other tests build folders
 * of their own or spoil the seeded one with deep nesting, a pipe, links or a held write lock, to
 * show what the tool reports and what it leaves alone.
 */
#include "services/library/library_database.h"
#include "support/audio_fixtures.h"
#include "support/folder_chain.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <optional>

using namespace Qt::StringLiterals;
using ondrel::models::Track;

namespace {

struct CliRun
{
    // Has no default, so a run that is declared before it is filled needs empty braces.
    int exitCode;
    QList<QJsonObject> lines;
    QString errors;
};

// Runs ondrel-cli; `descriptors` (when set) limits how many files it may have open.
CliRun cli(const QStringList &arguments, std::optional<rlim_t> descriptors = std::nullopt)
{
    QProcess process;
    if (descriptors) {
        // The modifier runs in the child between fork and exec, so the limit binds the tool and
        // not the test process. It has to be set before start().
        process.setChildProcessModifier([limit = *descriptors] {
            // Soft and hard limit are both lowered, so an unprivileged tool cannot raise its own
            // limit again.
            const rlimit lowered{limit, limit};
            ::setrlimit(RLIMIT_NOFILE, &lowered);
        });
    }
    process.start(QStringLiteral(ONDREL_BINARY_DIR) + u"/ondrel-cli"_s, arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    CliRun run{process.exitCode(), {}, QString::fromUtf8(process.readAllStandardError())};
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        // The newline after the last object leaves an empty piece at the end of the split.
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        // A line that fails to parse is still added, as an empty object, so the number of lines
        // stays true to the output.
        run.lines << doc.object();
    }
    return run;
}

// The seeded tracks have rows in the database but no files on disk, and the tests expect them to
// be listed all the same.
class CliTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = dir.file(u"Music"_s);
        QDir().mkpath(folder);
        ondrel::services::LibraryDatabase db;
        db.openDatabase(folder);
        const auto add = [&db](const QString &title, std::optional<QString> artist, qint64 addedMicros) {
            Track t;
            t.trackUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            t.title = title;
            t.artist = std::move(artist);
            t.path = title + u".flac"_s;
            t.format = u"flac"_s;
            t.size = 1234;
            t.durationMs = 201000;
            t.addedAt = ondrel::models::timestampFromMicros(addedMicros);
            t.modifiedAt = ondrel::models::timestampFromMicros(1'700'000'000'123'000);
            db.putTrack(t);
        };
        // Added in another order than by time: by addedAt, newest first, they run So What, Naima,
        // Blue in Green.
        add(u"Blue in Green"_s, u"Miles Davis"_s, 1'700'000'000'000'001);
        add(u"So What"_s, u"Miles Davis"_s, 1'700'000'100'000'000);
        add(u"Naima"_s, std::nullopt, 1'700'000'050'000'000);
        ondrel::models::Playlist p;
        p.name = u"Kind of Blue"_s;
        p.playlistUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        db.putPlaylist(p);
        // Closed before a test starts the tool, which opens the same library from another process.
        db.closeDatabase();
    }

    ondrel::test::TempDir dir;
    QString folder;
};

TEST_F(CliTest, TracksPrintsEveryTrackNewestFirstWithItsFields)
{
    const CliRun run = cli({u"tracks"_s, folder});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    ASSERT_EQ(run.lines.size(), 3);
    EXPECT_EQ(run.lines[0][u"title"_s].toString(), u"So What");
    EXPECT_EQ(run.lines[1][u"title"_s].toString(), u"Naima");
    EXPECT_EQ(run.lines[2][u"title"_s].toString(), u"Blue in Green");
    const QJsonObject &first = run.lines[2];
    EXPECT_EQ(first.keys().size(), 17);
    // A value that is not set is printed as null, not left out; contains() tells the two apart.
    for (const QString &member : {u"album"_s, u"albumArtist"_s, u"trackNumber"_s})
        EXPECT_TRUE(first.contains(member) && first[member].isNull()) << member.toStdString();
    // The stored 1'700'000'000'000'001 microseconds are 22:13:20 and one microsecond, so the last
    // digit shows that nothing was rounded to milliseconds.
    EXPECT_EQ(first[u"addedAt"_s].toString(), u"2023-11-14T22:13:20.000001Z");
    EXPECT_EQ(first[u"modifiedAt"_s].toString(), u"2023-11-14T22:13:20.123000Z");
    EXPECT_EQ(first[u"durationMs"_s].toInt(), 201000);
    EXPECT_EQ(first[u"format"_s].toString(), u"flac");
    EXPECT_TRUE(run.lines[1][u"artist"_s].isNull());
    // 32 hex digits and 4 hyphens, without braces.
    EXPECT_EQ(first[u"trackUid"_s].toString().size(), 36);
}

// Album, album artist and track number as the scan read them from the files' tags; the search
// finds them.
TEST_F(CliTest, TracksPrintAlbumAlbumArtistAndTrackNumberFromTheTags)
{
    if (!ondrel::test::AudioFixtures::toolsAvailable())
        GTEST_SKIP() << "ffmpeg is needed";
    const QString music = dir.file(u"Tagged"_s);
    QDir().mkpath(music);
    ondrel::test::AudioFixtures audio(dir.path());
    audio.makeTone(music + u"/a.mp3"_s, 0.3,
                   {u"So What"_s, u"Miles Davis"_s, u"Kind of Blue"_s, u"Miles Davis Sextet"_s, u"1/5"_s});
    audio.makeTone(music + u"/b.ogg"_s, 0.3, {u"Untitled"_s, std::nullopt});

    const CliRun run = cli({u"tracks"_s, music});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    ASSERT_EQ(run.lines.size(), 2);
    QJsonObject tagged = run.lines[0], plain = run.lines[1];
    // One scan adds both files, so the test does not count on their order and tells them apart by
    // path.
    if (tagged[u"path"_s].toString() != u"a.mp3")
        std::swap(tagged, plain);
    EXPECT_EQ(tagged[u"album"_s].toString(), u"Kind of Blue");
    EXPECT_EQ(tagged[u"albumArtist"_s].toString(), u"Miles Davis Sextet");
    // The tag holds 1/5, track and total; only the part before the slash is the number.
    EXPECT_EQ(tagged[u"trackNumber"_s].toInt(), 1);
    EXPECT_TRUE(plain[u"album"_s].isNull());
    EXPECT_TRUE(plain[u"albumArtist"_s].isNull());
    EXPECT_TRUE(plain[u"trackNumber"_s].isNull());

    // The player's search finds a track by its album and by its album artist too.
    for (const QString &query : {u"kind blu"_s, u"sextet"_s}) {
        // The words of a query match separately and may be cut short: "kind blu" finds "Kind of
        // Blue" although "of" stands between them, and case does not matter.
        const CliRun found = cli({u"search"_s, music, query});
        ASSERT_EQ(found.lines.size(), 1) << query.toStdString();
        EXPECT_EQ(found.lines[0][u"title"_s].toString(), u"So What");
    }
}

TEST_F(CliTest, SearchPrintsTracksThenPlaylists)
{
    const CliRun run = cli({u"search"_s, folder, u"blue"_s});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    ASSERT_EQ(run.lines.size(), 2);
    EXPECT_EQ(run.lines[0][u"title"_s].toString(), u"Blue in Green");
    EXPECT_EQ(run.lines[1][u"name"_s].toString(), u"Kind of Blue");
    // This member marks a playlist among the printed lines.
    EXPECT_TRUE(run.lines[1].contains(u"playlist"_s));

    EXPECT_TRUE(cli({u"search"_s, folder, u"zzzz"_s}).lines.isEmpty());
    // Matches the artist of two tracks; Naima has none.
    EXPECT_EQ(cli({u"search"_s, folder, u"miles"_s}).lines.size(), 2);
}

TEST_F(CliTest, MissingOrUnusableFolderFailsWithAClearMessage)
{
    const CliRun missing = cli({u"tracks"_s, dir.file(u"nope"_s)});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_TRUE(missing.errors.contains(u"No such folder"_s)) << missing.errors.toStdString();

    // A folder whose metadata folder cannot be made (a file stands where it would go).
    dir.write(u"Blocked/.ondrel"_s, "not a folder");
    const CliRun blocked = cli({u"tracks"_s, dir.file(u"Blocked"_s)});
    EXPECT_NE(blocked.exitCode, 0);
    EXPECT_TRUE(blocked.errors.contains(u"not writable"_s)) << blocked.errors.toStdString();

    EXPECT_EQ(cli({u"tracks"_s}).exitCode, 2) << "usage";
}

// A scan that fails (here: another program holds the library's write lock longer than the
// database waits) is reported, never printed as a complete library.
TEST_F(CliTest, AFailedScanIsReportedWithANonZeroExit)
{
    ondrel::services::LibraryDatabase holder;
    holder.openDatabase(folder);
    CliRun run{};
    holder.write([&] {
        holder.putSyncState({});
        // Run inside the callback so that the write stays open for the tool's whole run. The tool
        // has to give up waiting within the 30 seconds that cli() allows.
        run = cli({u"tracks"_s, folder});
    });
    EXPECT_NE(run.exitCode, 0);
    // The library already holds three tracks from SetUp; even those are not printed after a failed
    // scan.
    EXPECT_TRUE(run.lines.isEmpty());
    EXPECT_TRUE(run.errors.contains(u"scan"_s) && run.errors.contains(u"failed"_s)) << run.errors.toStdString();
}

// A folder nested 1,000 deep (more levels than the tool may open files) and a named pipe do not
// fail the scan: the other files are listed.
TEST_F(CliTest, BadEntriesDoNotFailTheScan)
{
    const QTemporaryDir deep(ondrel::test::chainTempTemplate());
    const QString music = deep.path();
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(music + u"/a.mp3"_s).open(QIODevice::WriteOnly);
    ASSERT_TRUE(ondrel::test::makeFolderChain(music, 1000));
    // Opening a pipe to read blocks until something writes to it, so a scan that opened this one
    // by its audio extension would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(music + u"/pipe.mp3"_s).constData(), 0644), 0);

    // With 200 descriptors against 1,000 levels, a scan that kept one folder open per level would
    // run out.
    const CliRun run = cli({u"tracks"_s, music}, 200);
    // Removed before the checks, because a failing ASSERT leaves the test at once and would skip
    // it.
    ondrel::test::removeFolderChain(music);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QStringList paths;
    for (const QJsonObject &line : run.lines)
        paths.push_back(line[u"path"_s].toString());
    paths.sort();
    // The second path is ten folders named d with mid.mp3 in the last, so files inside the deep
    // chain are still found; the pipe is not listed.
    EXPECT_EQ(paths, (QStringList{u"a.mp3"_s, QStringList(10, u"d"_s).join(u'/') + u"/mid.mp3"_s}));
    // The levels that are not entered are reported as an error text while the exit code stays 0.
    EXPECT_TRUE(run.errors.contains(u"Folder nested too deep"_s)) << run.errors.toStdString();
}

TEST_F(CliTest, AHostileFolderNeverChangesAnythingOutsideIt)
{
    if (!ondrel::test::AudioFixtures::toolsAvailable())
        GTEST_SKIP() << "ffmpeg is not installed";
    // The link file and the playback context are links to the user's notes; a track's stored
    // cover path leads out of the storage, and the track's file changed and lost its cover, so
    // the scan deletes its old cover.
    dir.write(u"notes.txt"_s, "the user's notes");
    dir.write(u"picture.jpg"_s, "someone's picture");
    // The .ondrel folder is there already, since SetUp opened the library in this folder.
    ASSERT_TRUE(QFile::link(dir.file(u"notes.txt"_s), folder + u"/.ondrel/linkage.json"_s));
    ASSERT_TRUE(QFile::link(dir.file(u"notes.txt"_s), folder + u"/.ondrel/context.json"_s));
    ondrel::test::AudioFixtures(dir.path()).makeTone(folder + u"/Tone.mp3"_s, 0.5, {u"Tone"_s, u"X"_s});
    {
        ondrel::services::LibraryDatabase db;
        db.openDatabase(folder);
        Track t;
        t.trackUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        t.title = u"Tone"_s;
        t.path = u"Tone.mp3"_s;
        // Differs from the real size of the file, so the scan takes the track as changed.
        t.size = 1;
        t.artworkPath = u"../picture.jpg"_s;
        t.addedAt = ondrel::models::timestampFromMicros(1'700'000'000'000'000);
        db.putTrack(t);
    }

    const CliRun run = cli({u"tracks"_s, folder});

    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(dir.read(u"notes.txt"_s), "the user's notes");
    EXPECT_EQ(dir.read(u"picture.jpg"_s), "someone's picture");
    EXPECT_TRUE(QFileInfo(folder + u"/.ondrel/linkage.json"_s).isFile());
    // isFile() follows links and would also be true for the old link. Both checks together show
    // that a regular file took the link's place, so nothing was written through it to the notes.
    EXPECT_FALSE(QFileInfo(folder + u"/.ondrel/linkage.json"_s).isSymLink());
}

} // namespace
