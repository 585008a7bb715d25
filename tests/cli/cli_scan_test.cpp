// `ondrel-cli scan` run as a user runs it: the built tool on a folder of generated audio files.
#include "support/audio_fixtures.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::test::AudioFixtures;

namespace {

struct ScanRun
{
    // Stays outside the 0 to 255 that a process can return, so a crash cannot be mistaken for an
    // exit code of the tool.
    int exitCode = -1;
    QByteArray output;
    QString errors;
};

ScanRun ondrelCli(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(ONDREL_BINARY_DIR) + u"/ondrel-cli"_s, arguments);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a timeout
    // the function still returns what it has.
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            QString::fromUtf8(process.readAllStandardError())};
}

// The one summary line of a scan, without its wall time (checked apart).
QJsonObject summaryOf(const ScanRun &run, qint64 *ms = nullptr)
{
    // Trimming drops the final newline, which would otherwise split off an empty second line.
    const QList<QByteArray> lines = run.output.trimmed().split('\n');
    EXPECT_EQ(lines.size(), 1) << run.output.toStdString();
    QJsonParseError error;
    QJsonObject summary = QJsonDocument::fromJson(lines.value(0), &error).object();
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.output.toStdString();
    // keys() comes back sorted, so this proves which members there are but nothing about their
    // order; that needs the raw bytes, as in the next check.
    EXPECT_EQ(summary.keys(), (QStringList{u"added"_s, u"files"_s, u"missing"_s, u"ms"_s, u"updated"_s}));
    EXPECT_TRUE(run.output.startsWith(R"({"files":)")) << "members in their documented order";
    // A missing or non-integer time becomes -1, which the caller's check for at least 0 then
    // catches.
    if (ms)
        *ms = summary.value(u"ms"_s).toInteger(-1);
    // The time differs from run to run; without it the object can be compared whole with counts().
    summary.remove(u"ms"_s);
    return summary;
}

QJsonObject counts(int files, int added, int updated, int missing)
{
    return {{u"files"_s, files}, {u"added"_s, added}, {u"updated"_s, updated}, {u"missing"_s, missing}};
}

// Each test starts with a fresh folder of four audio files, one of them corrupt and one without
// tags, and a text file that a scan must leave out. A skip in SetUp also skips the test body.
class CliScanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!AudioFixtures::toolsAvailable())
            GTEST_SKIP() << "ffmpeg and espeak-ng are needed";
        folder = dir.file(u"Music"_s);
        QDir().mkpath(folder + u"/Album"_s);
        audio.makeTone(folder + u"/one.mp3"_s, 0.3, {u"One"_s, u"Band"_s});
        audio.makeTone(folder + u"/Album/two.flac"_s, 0.3, {u"Two"_s, std::nullopt});
        audio.makeTone(folder + u"/Album/three.ogg"_s, 0.3);
        AudioFixtures::makeCorrupt(folder + u"/broken.m4a"_s); // listed; its tags cannot be read
        dir.write(u"Music/notes.txt"_s, "not audio");
    }

    // Must stay above the audio fixtures, whose initializer uses its path.
    ondrel::test::TempDir dir;
    AudioFixtures audio{dir.path()};
    QString folder;
};

TEST_F(CliScanTest, ScansAFolderAndPrintsWhatChanged)
{
    const ScanRun first = ondrelCli({u"scan"_s, folder});
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    qint64 ms = -1;
    // The four are one.mp3, two.flac, three.ogg and broken.m4a, all new to the library; notes.txt
    // is not counted.
    EXPECT_EQ(summaryOf(first, &ms), counts(4, 4, 0, 0));
    EXPECT_GE(ms, 0);

    // The library the scan wrote is the one the other commands read.
    const ScanRun tracks = ondrelCli({u"tracks"_s, folder});
    ASSERT_EQ(tracks.exitCode, 0) << tracks.errors.toStdString();
    QStringList titles;
    for (const QByteArray &line : tracks.output.trimmed().split('\n'))
        titles << QJsonDocument::fromJson(line).object().value(u"title"_s).toString();
    titles.sort();
    // The files without readable tags go by their file names, less the extension. The sort
    // compares character codes, so capitals come before small letters.
    EXPECT_EQ(titles, (QStringList{u"One"_s, u"Two"_s, u"broken"_s, u"three"_s}));

    // A file retagged, one deleted: a second run on the same folder finds exactly that.
    audio.makeTone(folder + u"/one.mp3"_s, 0.5, {u"One, retagged"_s, u"Band"_s});
    ASSERT_TRUE(QFile::remove(folder + u"/Album/two.flac"_s));
    const ScanRun second = ondrelCli({u"scan"_s, folder});
    ASSERT_EQ(second.exitCode, 0) << second.errors.toStdString();
    // Three files remain: one.mp3 is updated, while three.ogg and broken.m4a are unchanged and
    // count only under files. The deleted two.flac counts only as missing.
    EXPECT_EQ(summaryOf(second), counts(3, 0, 1, 1));
}

TEST_F(CliScanTest, AFolderThatCannotBeScannedFailsWithAMessage)
{
    struct Case
    {
        const char *name;
        QStringList arguments;
        int exitCode; // 0: any failure
        QString message;
    };
    dir.write(u"Blocked/.ondrel"_s, "a file where the metadata folder goes");
    const QList<Case> cases{
        {"missing folder", {u"scan"_s, dir.file(u"nope"_s)}, 0, u"No such folder"_s},
        {"unusable folder", {u"scan"_s, dir.file(u"Blocked"_s)}, 0, u"not writable"_s},
        {"no folder given", {u"scan"_s}, 2, u"usage"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ScanRun run = ondrelCli(c.arguments);
        if (c.exitCode == 0)
            EXPECT_NE(run.exitCode, 0);
        else
            EXPECT_EQ(run.exitCode, c.exitCode);
        // Failures are told on the error stream only, so a program reading the output never meets
        // a message where it expects JSON.
        EXPECT_TRUE(run.output.isEmpty()) << run.output.toStdString();
        EXPECT_TRUE(run.errors.contains(c.message)) << run.errors.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(dir.file(u"nope"_s))) << "a missing folder is not created";
}

} // namespace
