// Two devices of one account, each an ondrel-cli per-user folder with its own music folder,
// kept in step through the real sync service: the library, the files and the edits travel both
// ways, and the service never holds a title, a path, a name or audio in the clear.
#include "cli_device.h"

#include "support/audio_fixtures.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QTest>

#include <filesystem>
#include <map>

using namespace Qt::StringLiterals;
using ondrel::servertest::ServerProcess;
using ondrel::test::AudioFixtures;
using ondrel::test::CliDevice;
using ondrel::test::CliResult;

namespace {

const QString kEmail = u"listener@example.com"_s;
const QString kPassword = u"correct horse battery staple"_s;

struct Song
{
    QString path;
    QString title;
    QString artist;
    double seconds;
};

const QList<Song> kSongs{
    {u"Rock/First Light.mp3"_s, u"Luminous Opening"_s, u"The Quiet Testers"_s, 2.0},
    {u"Jazz/Second Wind.flac"_s, u"Breathing Again"_s, u"Loopback Quartet"_s, 1.5},
    {u"Third Rain.ogg"_s, u"Rainfall Motif"_s, u"Solo Oscillator"_s, 1.0},
};

ServerProcess::Options nowOptions()
{
    ServerProcess::Options options;
    options.startTimeMs = QDateTime::currentMSecsSinceEpoch();
    return options;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// path → the track's JSON object, as `tracks` prints them.
std::map<QString, QJsonObject> tracksOf(const CliDevice &device)
{
    const CliResult listed = device.run({u"tracks"_s, device.storage()});
    EXPECT_EQ(listed.exitCode, 0) << listed.describe();
    std::map<QString, QJsonObject> byPath;
    for (const QJsonObject &track : listed.objects())
        byPath[track.value(u"path"_s).toString()] = track;
    return byPath;
}

// name → the paths of the playlist's tracks.
std::map<QString, QStringList> playlistsOf(const CliDevice &device)
{
    const CliResult listed = device.run({u"playlists"_s, device.storage()});
    EXPECT_EQ(listed.exitCode, 0) << listed.describe();
    std::map<QString, QStringList> byName;
    for (const QJsonObject &playlist : listed.objects()) {
        QStringList paths;
        for (const QJsonValue &path : playlist.value(u"tracks"_s).toArray())
            paths << path.toString();
        paths.sort();
        byName[playlist.value(u"name"_s).toString()] = paths;
    }
    return byName;
}

class TwoDevicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!AudioFixtures::toolsAvailable())
            GTEST_SKIP() << "ffmpeg is not installed";
        const AudioFixtures fixtures(work.path());
        for (const Song &song : kSongs) {
            fixtures.makeTone(a.file(song.path), song.seconds, {song.title, song.artist});
            originals[song.path] = fileBytes(a.file(song.path));
        }
    }

    // Logs in, unlocks and links the device's folder to the vault; the second login to the
    // same address waits out the service's cooldown for a new code.
    void join(CliDevice &device, const QString &vaultId, const QString &password = kPassword)
    {
        if (joined++ > 0)
            server.advance(std::chrono::seconds(61));
        const CliResult login = device.login(kEmail);
        ASSERT_EQ(login.exitCode, 0) << login.describe();
        const CliResult unlocked = device.unlock(password);
        ASSERT_EQ(unlocked.exitCode, 0) << unlocked.describe();
        if (vaultId.isEmpty())
            return;
        const CliResult linked = device.run({u"link"_s, device.storage(), vaultId});
        ASSERT_EQ(linked.exitCode, 0) << linked.describe();
        EXPECT_EQ(linked.object().value(u"vaultId"_s).toString(), vaultId);
    }

    QString createVault(const CliDevice &device)
    {
        const CliResult created = device.run({u"vault-create"_s, u"Home Library"_s});
        EXPECT_EQ(created.exitCode, 0) << created.describe();
        return created.object().value(u"id"_s).toString();
    }

    // `sync FOLDER` ends "upToDate".
    void syncUpToDate(const CliDevice &device)
    {
        const CliResult synced = device.run({u"sync"_s, device.storage()});
        ASSERT_EQ(synced.exitCode, 0) << synced.describe();
        EXPECT_EQ(synced.object().value(u"status"_s).toString(), u"upToDate"_s) << synced.describe();
    }

    void edit(const CliDevice &device, const QStringList &arguments)
    {
        const CliResult edited = device.run(QStringList{arguments.first(), device.storage()} + arguments.mid(1));
        ASSERT_EQ(edited.exitCode, 0) << edited.describe();
    }

    ServerProcess server{nowOptions()};
    ondrel::test::TempDir work;
    CliDevice a{server, u"a"_s};
    CliDevice b{server, u"b"_s};
    int joined = 0;
    std::map<QString, QByteArray> originals;
};

TEST_F(TwoDevicesTest, LibraryFilesAndEditsTravelBothWaysAndTheServiceSeesNothingInTheClear)
{
    join(a, {});
    const QString vaultId = createVault(a);
    ASSERT_FALSE(vaultId.isEmpty());
    const CliResult vaults = a.run({u"vaults"_s});
    ASSERT_EQ(vaults.exitCode, 0) << vaults.describe();
    ASSERT_EQ(vaults.objects().size(), 1) << vaults.describe();
    EXPECT_EQ(vaults.objects().first().value(u"name"_s).toString(), u"Home Library"_s);

    const CliResult linked = a.run({u"link"_s, a.storage(), vaultId});
    ASSERT_EQ(linked.exitCode, 0) << linked.describe();
    syncUpToDate(a);

    join(b, {});
    // The link runs the first attempt; on a terminal it shows the transfers as they go.
    const CliResult shown = b.runOnTerminal({u"link"_s, b.storage(), vaultId});
    ASSERT_EQ(shown.exitCode, 0) << shown.describe();
    EXPECT_TRUE(shown.out.contains("down 3/3 files")) << shown.describe();
    syncUpToDate(b);

    // B lists every track of A with its tags and path, and holds the same bytes.
    const std::map<QString, QJsonObject> onA = tracksOf(a);
    const std::map<QString, QJsonObject> onB = tracksOf(b);
    ASSERT_EQ(onA.size(), std::size_t(kSongs.size()));
    ASSERT_EQ(onB.size(), onA.size());
    for (const Song &song : kSongs) {
        SCOPED_TRACE(song.path.toStdString());
        ASSERT_EQ(onB.count(song.path), 1u);
        const QJsonObject &mine = onA.at(song.path);
        const QJsonObject &theirs = onB.at(song.path);
        EXPECT_EQ(theirs.value(u"title"_s).toString(), song.title);
        EXPECT_EQ(theirs.value(u"artist"_s).toString(), song.artist);
        EXPECT_EQ(theirs.value(u"durationMs"_s), mine.value(u"durationMs"_s));
        EXPECT_GT(theirs.value(u"durationMs"_s).toInt(), 0);
        EXPECT_EQ(theirs.value(u"trackUid"_s), mine.value(u"trackUid"_s));
        EXPECT_TRUE(theirs.value(u"hasLocalFile"_s).toBool());
        EXPECT_TRUE(fileBytes(a.file(song.path)) == originals.at(song.path));
        EXPECT_TRUE(fileBytes(b.file(song.path)) == originals.at(song.path));
    }

    // A new playlist with items, A → B.
    edit(a, {u"playlist-create"_s, u"Road Trip"_s});
    edit(a, {u"playlist-add"_s, u"Road Trip"_s, kSongs[0].path});
    edit(a, {u"playlist-add"_s, u"Road Trip"_s, kSongs[1].path});
    syncUpToDate(a);
    syncUpToDate(b);
    QStringList both{kSongs[0].path, kSongs[1].path};
    both.sort();
    EXPECT_EQ(playlistsOf(b), (std::map<QString, QStringList>{{u"Road Trip"_s, both}}));

    // An item removal and a rename, B → A.
    edit(b, {u"playlist-remove"_s, u"Road Trip"_s, kSongs[0].path});
    edit(b, {u"playlist-rename"_s, u"Road Trip"_s, u"Night Drive"_s});
    syncUpToDate(b);
    syncUpToDate(a);
    EXPECT_EQ(playlistsOf(a), (std::map<QString, QStringList>{{u"Night Drive"_s, {kSongs[1].path}}}));

    // A track deletion on B deletes the file on A.
    edit(b, {u"track-delete"_s, kSongs[2].path});
    EXPECT_FALSE(QFile::exists(b.file(kSongs[2].path)));
    syncUpToDate(b);
    syncUpToDate(a);
    EXPECT_FALSE(QFile::exists(a.file(kSongs[2].path)));
    EXPECT_EQ(tracksOf(a).count(kSongs[2].path), 0u);
    EXPECT_TRUE(QFile::exists(a.file(kSongs[0].path)));

    // A playlist deletion, A → B.
    edit(a, {u"playlist-delete"_s, u"Night Drive"_s});
    syncUpToDate(a);
    syncUpToDate(b);
    EXPECT_TRUE(playlistsOf(b).empty());

    // What the service keeps (its database and its blobs) holds none of it in the clear.
    QList<QByteArray> secrets;
    for (const Song &song : kSongs) {
        secrets << song.title.toUtf8() << song.artist.toUtf8() << song.path.toUtf8()
                << song.path.section(u'/', -1).toUtf8();
        const QByteArray &audio = originals.at(song.path);
        secrets << audio.mid(audio.size() / 2, 64);
    }
    secrets << "Road Trip"
            << "Night Drive";
    int filesSearched = 0;
    QDirIterator files(QString::fromStdString(server.dataDir().string()), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.contains(u"/mailbox/"_s))
            continue;
        const QByteArray content = fileBytes(path);
        ++filesSearched;
        for (const QByteArray &secret : secrets)
            EXPECT_FALSE(content.contains(secret)) << secret.toStdString() << " in the clear in " << path.toStdString();
    }
    EXPECT_GT(filesSearched, int(kSongs.size())); // the database and a blob per file at least

    // Unlinked, the folder no longer syncs: the attempt ends disabled, with a non-zero exit.
    const CliResult unlinked = a.run({u"unlink"_s, a.storage()});
    ASSERT_EQ(unlinked.exitCode, 0) << unlinked.describe();
    EXPECT_TRUE(unlinked.object().value(u"vaultId"_s).isNull()) << unlinked.describe();
    const CliResult disabled = a.run({u"sync"_s, a.storage()});
    EXPECT_EQ(disabled.exitCode, 1) << disabled.describe();
    EXPECT_EQ(disabled.object().value(u"status"_s).toString(), u"disabled"_s) << disabled.describe();
}

} // namespace

namespace {

TEST_F(TwoDevicesTest, AWrongMasterPasswordOnTheSecondDeviceWritesNothingAndTheRightOneThenWorks)
{
    join(a, {});
    const QString vaultId = createVault(a);
    const CliResult linkedA = a.run({u"link"_s, a.storage(), vaultId});
    ASSERT_EQ(linkedA.exitCode, 0) << linkedA.describe();
    syncUpToDate(a);

    // B has no remembered password to check a typed one against: the vault's data does it.
    join(b, {}, u"a mistyped password"_s);
    const CliResult linked = b.run({u"link"_s, b.storage(), vaultId});
    EXPECT_EQ(linked.exitCode, 1) << linked.describe();
    EXPECT_TRUE(linked.errors.contains(u"Unable to decrypt synced metadata. Check master password on this device."_s))
        << linked.describe();
    const QStringList written = QDir(b.storage()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_TRUE(written.isEmpty() || written == QStringList{u".ondrel"_s}) << written.join(u", "_s).toStdString();
    EXPECT_TRUE(tracksOf(b).empty());

    // The right password is accepted afterwards, and everything arrives.
    const CliResult unlocked = b.unlock(kPassword);
    ASSERT_EQ(unlocked.exitCode, 0) << unlocked.describe();
    const CliResult relinked = b.run({u"link"_s, b.storage(), vaultId});
    ASSERT_EQ(relinked.exitCode, 0) << relinked.describe();
    syncUpToDate(b);
    const std::map<QString, QJsonObject> onB = tracksOf(b);
    EXPECT_EQ(onB.size(), std::size_t(kSongs.size()));
    for (const Song &song : kSongs)
        EXPECT_TRUE(fileBytes(b.file(song.path)) == originals.at(song.path)) << song.path.toStdString();
}

TEST_F(TwoDevicesTest, TheServiceStoppedInTheMiddleOfARoundAndStartedAgainTheNextSyncCompletes)
{
    // Enough files that the uploads of the first round take a while.
    const AudioFixtures fixtures(work.path());
    for (int i = 0; i < 24; ++i)
        fixtures.makeTone(a.file(u"Bulk/tone %1.wav"_s.arg(i)), 1.0, {}, {}, {220.0 + 20 * i});
    join(a, {});
    const QString vaultId = createVault(a);
    // Linking starts the first round: the service goes down once the first blob has arrived.
    QProcess linking;
    linking.start(QStringLiteral(ONDREL_BINARY_DIR "/ondrel-cli"),
                  {u"--home"_s, a.home(), u"--server"_s, QString::fromStdString(server.baseUrl()), u"link"_s,
                   a.storage(), vaultId});
    ASSERT_TRUE(linking.waitForStarted());
    linking.closeWriteChannel();
    const auto blobCount = [&] {
        int count = 0;
        QDirIterator it(QString::fromStdString((server.dataDir() / "blobs" / "objects").string()), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return blobCount() > 0 || linking.state() == QProcess::NotRunning; }, 120000));
    server.kill();
    ASSERT_TRUE(linking.waitForFinished(120000));
    const QString interrupted = QString::fromUtf8(linking.readAllStandardError() + linking.readAllStandardOutput());
    ASSERT_LT(blobCount(), 24 + int(kSongs.size())) << "the round ended before the service went down";

    server.start();
    syncUpToDate(a);
    const CliResult status = a.run({u"status"_s, a.storage()});
    ASSERT_EQ(status.exitCode, 0) << status.describe();
    EXPECT_EQ(status.object().value(u"vaultId"_s).toString(), vaultId) << interrupted.toStdString();

    // Everything reached the service: a second device gets every file.
    join(b, vaultId);
    syncUpToDate(b);
    EXPECT_EQ(tracksOf(b).size(), std::size_t(24 + kSongs.size()));
    for (const Song &song : kSongs)
        EXPECT_TRUE(fileBytes(b.file(song.path)) == originals.at(song.path)) << song.path.toStdString();
    EXPECT_TRUE(fileBytes(b.file(u"Bulk/tone 7.wav"_s)) == fileBytes(a.file(u"Bulk/tone 7.wav"_s)));
}

} // namespace
