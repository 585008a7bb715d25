/*
 * Tests how SyncTransfers names files, chooses download targets, defers contents and moves
 * encrypted audio between devices. The first tests call its static helpers on plain strings and on
 * a private temporary folder. TransfersTest uses one device to check path choice and retry times
 * with answers built by hand. TwoDeviceTransfersTest lets device A publish two songs through a
 * running server, then has device B ask for download addresses and process them, with blobs
 * damaged, removed or asked for twice in between. Retry times are compared to the second against
 * the device's own clock, which the tests move themselves.
 */
#include "sync_device_helpers.h"

#include "services/library/synced_path.h"

#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace ondrel::test {
namespace {

using namespace std::chrono_literals;
using state::SyncTransfers;

// ---- Names and paths -------------------------------------------------------------------

TEST(SyncTransferNamesTest, FileNamesLoseTheCharactersNoFolderTakes)
{
    // Each separator or reserved character becomes one underscore. Runs of spaces, tabs and line
    // breaks shrink to one space and the ends are trimmed, so a name of blanks alone comes out
    // empty. Letters outside ASCII stay.
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("A/B"), QStringLiteral("A_B")},
        {QStringLiteral("a\\b:c*d?e\"f<g>h|i"), QStringLiteral("a_b_c_d_e_f_g_h_i")},
        {QStringLiteral("  Night \t\n Drive  "), QStringLiteral("Night Drive")},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("Café Ünïcode"), QStringLiteral("Café Ünïcode")},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(SyncTransfers::sanitizeFileName(text), expected) << text.toStdString();
}

TEST(SyncTransferNamesTest, StorageKeysOfTheServiceAreRecognised)
{
    // A key must start with the folder `encrypted`, in lower case and with either kind of slash,
    // and its last part must have no extension. `.hidden` still counts as a key, because a leading
    // dot starts a name and not an extension.
    const std::vector<std::pair<QString, bool>> cases{
        {QStringLiteral("encrypted/v1/ab12cd"), true},
        {QStringLiteral("encrypted\\v1\\ab12cd"), true},
        {QStringLiteral("encrypted/ab12cd.mp3"), false},
        {QStringLiteral("encrypted/.hidden"), true},
        {QStringLiteral("music/encrypted/ab12"), false},
        {QStringLiteral("Encrypted/ab12"), false},
        {QStringLiteral("ab12"), false},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(SyncTransfers::looksLikeEncryptedObjectPath(path), expected) << path.toStdString();
}

TEST(SyncTransferNamesTest, TemporaryDownloadsAreNamedAfterTheContentAndTheMicrosecond)
{
    PrivateTemporaryFolder temp;
    // 1780000000123 milliseconds become 1780000000123000 microseconds in the name. From
    // `ab12/../Z9ef` the slashes, the dots and the Z are dropped, leaving `ab129ef`, so a hash
    // holding path parts cannot lead out of the temporary folder.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'780'000'000'123, Qt::UTC);
    EXPECT_EQ(SyncTransfers::tempDownloadFile(QStringLiteral("ab12/../Z9ef"), at),
              temp.path() + QStringLiteral("/ondrel_dl_ab129ef_1780000000123000.bin"));
}

// ---- One device: candidates and deferrals ------------------------------------------------

class TransfersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device.start(server);
        device.openStorage();
        // Deferrals are measured from this moment. The exact seconds expected below hold only
        // while no test moves the clock between here and the check.
        now = device.player.clock.nowUtc();
    }

    // Gives -1 when the content has no retry time, which keeps "not deferred" apart from a
    // deferral of zero seconds.
    qint64 deferredSeconds(const QString &hash) const
    {
        const QDateTime at = device.syncTransfers->downloadRetryAt(hash);
        return at.isValid() ? now.secsTo(at) : -1;
    }

    PrivateTemporaryFolder temp;
    // Declared before the device, which is built from it: members are created in this order and
    // destroyed in reverse, so the server outlives the device.
    servertest::ServerProcess server;
    SyncDevice device{server};
    QDateTime now;
};

// 64 characters is the length of a SHA-256 in hex, so the result passes for a content hash as long
// as `c` is a hex digit.
QString hashOf(char c) { return QString(64, QLatin1Char(c)); }

models::Track trackNamed(const QString &title, std::optional<QString> artist, std::optional<QString> format,
                         const QString &uid)
{
    models::Track track;
    track.title = title;
    track.artist = std::move(artist);
    track.format = std::move(format);
    track.trackUid = uid;
    return track;
}

TEST_F(TransfersTest, AReadableNameUnderTracksStandsInForAStorageKey)
{
    const QString uid = QStringLiteral("3f2a91c0-77aa-4bcd-8e11-2233445566ff");
    struct Case
    {
        models::Track track;
        std::optional<QString> expected;
    };
    // The name is built as artist, title, then up to eight characters of the uid without its
    // dashes: `3f2a91c0-77aa...` gives `3f2a91c0` and `ab-c` gives `abc`. A blank artist or an
    // empty uid is left out together with its separator. The format is lowercased and loses a
    // leading dot. A blank title, a missing format or one that is no audio format gives no path at
    // all.
    const std::vector<Case> cases{
        {trackNamed(QStringLiteral("Night Drive"), QStringLiteral("A/B"), QStringLiteral("MP3"), uid),
         QStringLiteral("tracks/A_B - Night Drive-3f2a91c0.mp3")},
        {trackNamed(QStringLiteral(" Night Drive "), std::nullopt, QStringLiteral(".flac"), QStringLiteral("ab-c")),
         QStringLiteral("tracks/Night Drive-abc.flac")},
        {trackNamed(QStringLiteral("Night Drive"), QStringLiteral("  "), QStringLiteral("ogg"), QString()),
         QStringLiteral("tracks/Night Drive.ogg")},
        {trackNamed(QStringLiteral("  "), QStringLiteral("A"), QStringLiteral("mp3"), uid), std::nullopt},
        {trackNamed(QStringLiteral("Night Drive"), QStringLiteral("A"), std::nullopt, uid), std::nullopt},
        {trackNamed(QStringLiteral("Night Drive"), QStringLiteral("A"), QStringLiteral("exe"), uid), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(device.syncTransfers->buildReadableRelativePathFromTrack(c.track), c.expected)
            << c.track.title.toStdString();
}

// The candidates are tried in a fixed order: the track's own path, the path in the encrypted
// metadata, then the path from the service. A storage key is passed over while a later candidate
// is an ordinary audio path.
TEST_F(TransfersTest, TheTargetIsTheFirstSafeOrdinaryAudioCandidate)
{
    const QString uid = QStringLiteral("0b0e6f1c-1111-4222-8333-444455556666");
    services::crypto::E2eeMetadataPlain plain;
    plain.relativePath = QStringLiteral("Album/From Metadata.flac");
    plain.title = QStringLiteral("From Metadata");
    plain.format = QStringLiteral("flac");
    // Sealed with the same uid that `resolve` passes on below, so that the metadata can be opened
    // again there.
    const auto sealed = device.e2ee().encryptTrackMetadata(plain, uid);
    ASSERT_TRUE(sealed);
    const std::optional<QString> root = device.storage.path;
    // `metadata` switches ciphertext and nonce on or off together, as one is of no use without the
    // other.
    const auto resolve = [&](const QString &trackPath, const std::optional<QString> &servicePath, bool metadata) {
        return device.syncTransfers->resolveDownloadRelativePath(
            metadata ? std::optional(sealed->metadataCiphertext) : std::nullopt,
            metadata ? std::optional(sealed->metadataNonce) : std::nullopt, servicePath, root, trackPath, uid);
    };
    EXPECT_EQ(resolve(QStringLiteral("Rock/own.mp3"), QStringLiteral("Other/service.mp3"), true),
              QStringLiteral("Rock/own.mp3"));
    EXPECT_EQ(resolve(QStringLiteral("encrypted/ab12"), QStringLiteral("Other/service.mp3"), true),
              QStringLiteral("Album/From Metadata.flac"));
    EXPECT_EQ(resolve(QStringLiteral("encrypted/ab12"), QStringLiteral("Other/service.mp3"), false),
              QStringLiteral("Other/service.mp3"));
    // With no audio path among the candidates, an ordinary name still wins over a storage key. If
    // there are only keys, as in the next check, the track's own one is returned.
    EXPECT_EQ(resolve(QStringLiteral("notes.txt"), QStringLiteral("encrypted/cd34"), false),
              QStringLiteral("notes.txt"));
    EXPECT_EQ(resolve(QStringLiteral("encrypted/ab12"), QStringLiteral("encrypted/cd34"), false),
              QStringLiteral("encrypted/ab12"));
    EXPECT_EQ(resolve(QString(), std::nullopt, false), QString());
    // Steps up are dropped and the rest is kept, so the target lands below the storage folder as
    // `etc/x.mp3`.
    EXPECT_EQ(resolve(QStringLiteral("../../../etc/x.mp3"), std::nullopt, false), QStringLiteral("etc/x.mp3"));
    // An absolute path is accepted when it lies inside the storage root and is cut down to the
    // part below it.
    EXPECT_EQ(resolve(device.storage.path + QStringLiteral("/Inside/a.mp3"), std::nullopt, false),
              QStringLiteral("Inside/a.mp3"));
    EXPECT_EQ(resolve(QStringLiteral("encrypted/ab12"), std::nullopt, true),
              QStringLiteral("Album/From Metadata.flac"));

    services::DownloadFailureQueueStore &failures = *device.failures;
    // A second instance that shares the device's parts but follows Windows path rules. The rules
    // are passed in and not taken from the host, so backslash paths can be tested on any platform.
    state::SyncTransfers windows(*device.librarySide, device.e2ee(), *device.vaults, failures, *device.retry,
                                 device.player.clock, platform::PathRules::windows());
    EXPECT_EQ(windows.resolveDownloadRelativePath(std::nullopt, std::nullopt, std::nullopt, QStringLiteral("C:\\Music"),
                                                  QStringLiteral("..\\..\\Windows\\x.mp3"), uid),
              QStringLiteral("Windows\\x.mp3"));
}

TEST_F(TransfersTest, EveryStatusDefersItsContentForItsTime)
{
    const auto status = [](QChar c, const char *text, std::optional<qint64> retry = std::nullopt) {
        return services::DownloadAvailabilityStatus{hashOf(c.toLatin1()), QString::fromLatin1(text), retry};
    };
    // Builds an item marked "ready" whose address is blank or absent in every use below, so
    // nothing is fetched and the content can only be deferred.
    const auto url = [](QChar c, std::optional<QString> address, std::optional<qint64> retry) {
        services::ContentDownloadUrl item;
        item.contentSha256 = hashOf(c.toLatin1());
        item.status = QStringLiteral("ready");
        item.downloadUrl = std::move(address);
        item.retryAfterSeconds = retry;
        return item;
    };
    // Without a hint the wait depends on the status: 20 s for a pending upload, 60 for expired, 45
    // for missing and 30 for an unknown word. A hint of 500 replaces the default, but a hint of 0
    // on `1` does not. `Unrecoverable` is recognised despite its capital.
    const QList<services::DownloadAvailabilityStatus> statuses{
        status(u'a', "pending_upload"), status(u'b', "pending_upload", 500), status(u'c', "expired"),
        status(u'd', "missing"),        status(u'e', "Unrecoverable"),       status(u'f', "surprise"),
        status(u'0', "ready"),          status(u'1', "missing", 0),
    };
    // Hints on items without an address are held between 5 and 300 seconds: 500 becomes 300 and 1
    // becomes 5. No hint gives 30.
    const QList<services::ContentDownloadUrl> urls{url(u'2', QStringLiteral("  "), 500), url(u'3', std::nullopt, 1),
                                                   url(u'4', QString(), std::nullopt)};
    // `5` is wanted but gets no answer, so it waits 30 s. `a` was already answered by a status and
    // keeps its 20 s.
    const QStringList wanted{hashOf('5'), hashOf('a'), QStringLiteral("not a hash")};

    const SyncTransfers::DownloadPass pass =
        await(device.syncTransfers->processDownloadUrls(statuses, urls, wanted, device.storage));

    const std::vector<std::pair<char, qint64>> deferrals{{'a', 20},  {'b', 500}, {'c', 60}, {'d', 45},
                                                         {'e', -1},  {'f', 30},  {'0', -1}, {'1', 45},
                                                         {'2', 300}, {'3', 5},   {'4', 30}, {'5', 30}};
    for (const auto &[c, seconds] : deferrals)
        EXPECT_EQ(deferredSeconds(hashOf(c)), seconds) << c;
    EXPECT_FALSE(pass.progress);
    // An unrecoverable content is reported as lost and gets no retry time, since asking again
    // would bring nothing.
    EXPECT_EQ(pass.lost, QStringList{hashOf('e')});
    // Holds the answered contents in order, statuses first and then addresses. The lost `e` is not
    // among them, nor is `5`, for which no answer came.
    EXPECT_EQ(pass.clear, (QStringList{hashOf('a'), hashOf('b'), hashOf('c'), hashOf('d'), hashOf('f'), hashOf('0'),
                                       hashOf('1'), hashOf('2'), hashOf('3'), hashOf('4')}));

    EXPECT_EQ(await(device.syncTransfers->processDownloadUrls({}, {}, {}, device.storage)).clear, QStringList{});
}

// A file has to carry the download prefix and be old enough before it is swept. Each file below
// differs from the stale one in one point that must save it.
TEST(SyncTransferSweepTest, StaleDownloadsOfThisUserAreSweptAtStartButLinksAndLiveDownloadsAreLeftAlone)
{
    TempDir outside;
    PrivateTemporaryFolder temp;
    outside.write(QStringLiteral("precious.txt"), "keep me");
    QFile stale(temp.path() + QStringLiteral("/ondrel_dl_ab12_1780000000000000.bin"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("half a blob");
    stale.close();
    ASSERT_TRUE(stale.open(QIODevice::ReadOnly)); // last written eleven minutes ago
    // Set after the content is written and the file closed, because a later write would make the
    // file look fresh again.
    ASSERT_TRUE(
        stale.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-11 * 60), QFileDevice::FileModificationTime));
    stale.close();
    // Another running process's download, written to a moment ago.
    QFile live(temp.path() + QStringLiteral("/ondrel_dl_cd34_1780000000000001.bin"));
    ASSERT_TRUE(live.open(QIODevice::WriteOnly));
    live.write("arriving");
    live.close();
    // The link carries the download prefix but leads out of the folder. Neither the link nor the
    // file behind it may be removed.
    ASSERT_TRUE(
        QFile::link(outside.file(QStringLiteral("precious.txt")), temp.path() + QStringLiteral("/ondrel_dl_link")));
    QFile other(temp.path() + QStringLiteral("/keep_me.bin"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    SyncTransfers::sweepStaleTemporaryFiles();

    EXPECT_EQ(temp.entries(),
              (QStringList{QStringLiteral("keep_me.bin"), QStringLiteral("ondrel_dl_cd34_1780000000000001.bin"),
                           QStringLiteral("ondrel_dl_link")}));
    EXPECT_EQ(outside.read(QStringLiteral("precious.txt")), "keep me");
}

// ---- Two devices through the real service -------------------------------------------------

// Device A publishes two real audio files to a new vault; device B, linked to the same vault,
// knows the tracks and lacks their files.
class TwoDeviceTransfersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip or a failed ASSERT in SetUp keeps the test body from running, so the tests can
        // rely on everything prepared here.
        if (!AudioFixtures::toolsAvailable())
            GTEST_SKIP() << "ffmpeg is not installed";
        a.start(server);
        b.start(server);
        AudioFixtures audio(a.player.home.path());
        const QString folder = a.player.home.file(QStringLiteral("music"));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Rock")));
        audio.makeTone(folder + QStringLiteral("/Rock/First Song.mp3"), 1.0,
                       {QStringLiteral("First Song"), QStringLiteral("The Band")});
        audio.makeTone(folder + QStringLiteral("/Second.flac"), 1.5, {QStringLiteral("Second"), std::nullopt});
        vaultId = await(a.vaults->createVault(QStringLiteral("Music"))).id;
        ASSERT_FALSE(vaultId.isEmpty());
        a.openStorage(vaultId);
        // The library fills in the background after the storage is opened. The snapshot for the
        // vault is taken only when both tracks are known, or it could miss one.
        ASSERT_TRUE(waitUntil([&] { return a.library().state().tracks.size() == 2; }));
        await(a.librarySide->enqueueInitialMergeSnapshot(a.storage));
        a.publishLibrary();

        b.openStorage(vaultId);
        b.pullTracks();
        await(b.library().refreshStateFromDb());
        ASSERT_TRUE(waitUntil([&] { return b.library().state().tracks.size() == 2; }));
        // Taken while B has neither file, so both contents are wanted. The tests use this list as
        // the full set of hashes.
        want = await(b.syncTransfers->buildWantDownloadHashes());
        ASSERT_EQ(want.size(), 2);
    }

    services::SyncResult askForDownloads()
    {
        services::SyncRequest request;
        request.cursor = 1'000'000;
        request.wantDownloads = want;
        return b.exchange(request);
    }

    // The service's blob files.
    QStringList blobFiles() const
    {
        QStringList files;
        QDirIterator it(QString::fromStdString(server.dataDir().string()), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Blobs are told by their first four bytes and not by name, so other files in the
            // server's data folder are passed over and never altered by a test.
            QFile file(path);
            if (file.open(QIODevice::ReadOnly) && file.read(4) == "NVB2")
                files.append(path);
        }
        return files;
    }

    TempDir outsideFolder; // made before the private temporary folder, so not inside it
    PrivateTemporaryFolder temp;
    servertest::ServerProcess server;
    SyncDevice a{server};
    SyncDevice b{server};
    QString vaultId;
    QStringList want;
};

// A file that is missing or cannot be opened gives empty bytes, the same as an empty file.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(TwoDeviceTransfersTest, WantedContentsAreDownloadedDecryptedAndRecorded)
{
    const services::SyncResult answer = askForDownloads();
    ASSERT_EQ(answer.downloadUrls.size(), 2);
    // Connected before the pass starts, since a spy does not see signals sent earlier.
    QSignalSpy transferred(b.syncTransfers.get(), &SyncTransfers::transferred);

    const SyncTransfers::DownloadPass pass = b.awaitRetrying(
        b.syncTransfers->processDownloadUrls(answer.downloadStatuses, answer.downloadUrls, want, b.storage));

    EXPECT_TRUE(pass.progress);
    EXPECT_EQ(transferred.count(), 2);
    for (const QString &relative : {QStringLiteral("Rock/First Song.mp3"), QStringLiteral("Second.flac")}) {
        const QByteArray original = contentOf(a.musicFile(relative));
        // Without this check, two missing files would compare as equal in the next line.
        ASSERT_FALSE(original.isEmpty());
        EXPECT_EQ(contentOf(b.musicFile(relative)), original) << relative.toStdString();
    }
    // The pass records its downloads in the database; the state in memory has to be read anew
    // before hasLocalFile can be checked.
    await(b.library().refreshStateFromDb());
    for (const models::Track &track : b.library().state().tracks)
        EXPECT_TRUE(track.hasLocalFile) << track.title.toStdString();
    EXPECT_TRUE(await(b.syncTransfers->buildWantDownloadHashes()).isEmpty());
    EXPECT_EQ(temp.downloads(), QStringList{}) << "no temporary download is left";
}

TEST_F(TwoDeviceTransfersTest, AForgedBlobLeavesNothingBehind)
{
    for (const QString &path : blobFiles()) {
        QFile blob(path);
        ASSERT_TRUE(blob.open(QIODevice::ReadWrite));
        // Flips the lowest bit of the last byte, so 0x41 would become 0x40. Size and leading bytes
        // stay the same, so the damage shows only when the content itself is checked. The second
        // seek is needed because the read has moved the position.
        blob.seek(blob.size() - 1);
        const char last = blob.read(1).at(0);
        blob.seek(blob.size() - 1);
        blob.write(QByteArray(1, char(last ^ 0x01)));
    }
    const services::SyncResult answer = askForDownloads();
    ASSERT_EQ(answer.downloadUrls.size(), 2);
    // Hidden entries are listed too, so a partial file under a dotted name would also show up in
    // the comparison after the pass.
    const QStringList before = QDir(b.storage.path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    const SyncTransfers::DownloadPass pass = b.awaitRetrying(
        b.syncTransfers->processDownloadUrls(answer.downloadStatuses, answer.downloadUrls, want, b.storage));

    EXPECT_FALSE(pass.progress);
    EXPECT_FALSE(QFileInfo::exists(b.musicFile(QStringLiteral("Rock/First Song.mp3"))));
    // The folder for the song must not remain either, even though its file was refused.
    EXPECT_FALSE(QFileInfo::exists(b.musicFile(QStringLiteral("Rock"))));
    EXPECT_FALSE(QFileInfo::exists(b.musicFile(QStringLiteral("Second.flac"))));
    EXPECT_EQ(QDir(b.storage.path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before)
        << "no partial file";
    EXPECT_EQ(temp.downloads(), QStringList{});
    for (const QString &hash : want)
        EXPECT_EQ(b.player.clock.nowUtc().secsTo(b.syncTransfers->downloadRetryAt(hash)), 30);
    // The failure queue takes downloads that answered 404. A blob that arrives but cannot be
    // accepted is only deferred.
    EXPECT_TRUE(await(b.failures->takeDue(vaultId)).isEmpty()) << "a forged blob is no 404";
    EXPECT_TRUE(await(b.syncTransfers->buildWantDownloadHashes()).isEmpty()) << "deferred";
    // One second past the 30 s deferral; after that both contents are wanted again without any
    // further call.
    b.player.clock.advance(31s);
    EXPECT_EQ(await(b.syncTransfers->buildWantDownloadHashes()).size(), 2) << "asked for again after 30 seconds";
}

TEST_F(TwoDeviceTransfersTest, NothingIsWrittenThroughALinkLeadingOutOfTheStorage)
{
    const TempDir &outside = outsideFolder;
    // `Rock` in B's storage now points to a folder outside it, so writing `Rock/First Song.mp3`
    // the plain way would follow the link and land there.
    ASSERT_TRUE(QFile::link(outside.path(), b.musicFile(QStringLiteral("Rock"))));
    const services::SyncResult answer = askForDownloads();
    ASSERT_EQ(answer.downloadUrls.size(), 2);

    const SyncTransfers::DownloadPass pass = b.awaitRetrying(
        b.syncTransfers->processDownloadUrls(answer.downloadStatuses, answer.downloadUrls, want, b.storage));

    EXPECT_TRUE(pass.progress) << "the other file still came";
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    EXPECT_EQ(contentOf(b.musicFile(QStringLiteral("Second.flac"))),
              contentOf(a.musicFile(QStringLiteral("Second.flac"))));
    EXPECT_EQ(temp.downloads(), QStringList{});
}

TEST_F(TwoDeviceTransfersTest, ADownloadAnswering404IsQueuedOnce)
{
    const services::SyncResult answer = askForDownloads();
    ASSERT_EQ(answer.downloadUrls.size(), 2);
    const QStringList blobs = blobFiles();
    ASSERT_EQ(blobs.size(), 2);
    // Removed after the addresses were handed out, so the service has already promised both blobs
    // and only the fetch itself meets the 404.
    for (const QString &path : blobs)
        ASSERT_TRUE(QFile::remove(path));

    const SyncTransfers::DownloadPass pass = b.awaitRetrying(
        b.syncTransfers->processDownloadUrls(answer.downloadStatuses, answer.downloadUrls, want, b.storage));

    EXPECT_FALSE(pass.progress);
    const QList<services::DownloadFailureQueueItem> queued = await(b.failures->takeDue(vaultId));
    ASSERT_EQ(queued.size(), 2);
    for (const services::DownloadFailureQueueItem &item : queued) {
        EXPECT_TRUE(want.contains(item.contentSha256));
        // The whole pass counts as one attempt for each content.
        EXPECT_EQ(item.attempts, 1);
    }
    for (const QString &hash : want)
        EXPECT_EQ(b.player.clock.nowUtc().secsTo(b.syncTransfers->downloadRetryAt(hash)), 30);
    EXPECT_EQ(temp.downloads(), QStringList{});
    // The contents are still reported after takeDue has handed them out. Both lists are sorted
    // because only the set matters, not the order.
    QStringList reported = await(b.syncTransfers->buildDownloadFailures(vaultId));
    reported.sort();
    QStringList wanted = want;
    wanted.sort();
    EXPECT_EQ(reported, wanted);
}

TEST_F(TwoDeviceTransfersTest, OneContentIsTransferredOnceAtATime)
{
    const services::SyncResult answer = askForDownloads();
    QSignalSpy transferred(b.syncTransfers.get(), &SyncTransfers::transferred);

    // Not awaited yet: the coroutine runs up to its first suspension and has by then marked the
    // first content as being transferred. The second pass therefore starts while the first is
    // under way.
    auto first = b.syncTransfers->processDownloadUrls({}, answer.downloadUrls, want, b.storage);
    EXPECT_TRUE(b.syncTransfers->isTransferring(answer.downloadUrls.first().contentSha256));
    const SyncTransfers::DownloadPass second =
        b.awaitRetrying(b.syncTransfers->processDownloadUrls({}, answer.downloadUrls, want, b.storage));
    const SyncTransfers::DownloadPass firstPass = b.awaitRetrying(std::move(first));

    EXPECT_TRUE(firstPass.progress);
    // Two signals for two contents; if both passes had fetched everything there would be four.
    EXPECT_EQ(transferred.count(), 2) << "each content came once";
    EXPECT_EQ(contentOf(b.musicFile(QStringLiteral("Second.flac"))),
              contentOf(a.musicFile(QStringLiteral("Second.flac"))));
    // The mark has to be cleared at the end, or this content would count as being transferred from
    // then on.
    EXPECT_FALSE(b.syncTransfers->isTransferring(want.first()));
    Q_UNUSED(second);
}

TEST_F(TwoDeviceTransfersTest, ARepublishUploadWhosePutFailsLeavesNoBlob)
{
    const models::Track track = a.library().state().tracks.first();
    ASSERT_TRUE(track.contentSha256);
    services::RepublishTask task;
    task.contentSha256 = *track.contentSha256;
    // The address names a blob the server does not know and carries a made-up signature, so the
    // upload fails after the service task itself was accepted as valid input.
    task.uploadIntent.uploadUrl =
        QString::fromStdString(server.baseUrl()) + QStringLiteral("/v1/blobs/nowhere?sig=forged");
    task.uploadIntent.headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream")}};
    QSignalSpy transferred(a.syncTransfers.get(), &SyncTransfers::transferred);

    const QList<services::UploadedContent> uploaded =
        a.awaitRetrying(a.syncTransfers->processRepublishTasks(a.storage, {task}));

    EXPECT_TRUE(uploaded.isEmpty());
    EXPECT_EQ(transferred.count(), 0);
    // The encrypted copy made for the upload has to be removed on failure as well; hidden files
    // are included in the search.
    EXPECT_EQ(QDir(a.blobFolder()).entryList({QStringLiteral("ondrel_e2ee_*")}, QDir::Files | QDir::Hidden),
              QStringList{});
    EXPECT_FALSE(a.syncTransfers->isTransferring(*track.contentSha256));
}

} // namespace
} // namespace ondrel::test
