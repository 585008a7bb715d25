// Download on play against the real ondrel-server: device A uploads its songs; device B knows
// the tracks from the vault's events but has none of the files, and fetches one when it is
// played: decrypted into the storage folder, recorded as downloaded, rescanned.
#include "sync_screen_helpers.h"

#include "services/sync/vault_repository.h"
#include "state/sync/download_on_play.h"
#include "state/sync/sync_transfers.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using ondrel::servertest::ServerProcess;

namespace ondrel::test {
namespace {

// One song lies at the top and one in a subfolder, so the tests also show that the relative place
// is kept.
const QList<Song> kSongs{{u"Blue.mp3"_s, u"Blue in Green"_s, u"Bill Evans"_s},
                         {u"Rock/Road.flac"_s, u"Open Road"_s, u"The Travellers"_s}};

// Holds the server that both devices of a test talk to. The devices are made inside each test,
// after the server, and so are gone before it stops.
class DownloadOnPlayTest : public ::testing::Test
{
protected:
    void prepareSecondDevice(ScreenDevice &b, const QString &vaultId)
    {
        prepareReceivingDevice(b, server, vaultId, int(kSongs.size()));
    }

    DownloadOnPlayTest() = default;
    // Lets a derived fixture choose the server's options. They have to come through the
    // constructor because the server is a member and is built before SetUp could run.
    explicit DownloadOnPlayTest(ServerProcess::Options options) : server(std::move(options)) {}

    ServerProcess server;
};

TEST_F(DownloadOnPlayTest, AMissingTrackIsDecryptedIntoTheStorageAndRecorded)
{
    SyncDevice a(server);
    const services::VaultInfo vault = uploadFromFirstDevice(a, server, kSongs);
    server.advance(61s);
    ScreenDevice b(server);
    prepareSecondDevice(b, vault.id);

    const models::Track road = trackTitled(b, u"Open Road"_s);
    EXPECT_FALSE(road.hasLocalFile);
    state::DownloadOnPlay &onPlay = b.container->read(state::downloadOnPlayProvider);
    ASSERT_TRUE(await(onPlay.fetchMissingTrack(road)));

    // The plain audio of A, at the same relative place, and nothing else written.
    EXPECT_EQ(audioFilesBelow(b.music()), QStringList{u"Rock/Road.flac"_s});
    EXPECT_EQ(fileBytes(b.musicFile(u"Rock/Road.flac"_s)), fileBytes(a.musicFile(u"Rock/Road.flac"_s)));
    // Looked up again, because `road` is a copy from before the download and would not show the
    // change.
    const models::Track after = trackTitled(b, u"Open Road"_s);
    EXPECT_TRUE(after.hasLocalFile);
    EXPECT_EQ(after.trackUid, road.trackUid) << "the same track, not a new one from the scan";
    // An unchanged count shows that the rescan matched the new file to the known track and did not
    // add a second one.
    EXPECT_EQ(b.library().state().tracks.size(), kSongs.size());
    // No temporary file is left behind.
    EXPECT_TRUE(QDir(b.home.file(u"tmp"_s)).entryList({u"ondrel_*"_s}, QDir::Files).isEmpty());
}

TEST_F(DownloadOnPlayTest, TwoPlaysOfOneMissingTrackWriteItOnce)
{
    SyncDevice a(server);
    const services::VaultInfo vault = uploadFromFirstDevice(a, server, kSongs);
    server.advance(61s);
    ScreenDevice b(server);
    prepareSecondDevice(b, vault.id);

    const models::Track blue = trackTitled(b, u"Blue in Green"_s);
    state::DownloadOnPlay &onPlay = b.container->read(state::downloadOnPlayProvider);
    state::SyncTransfers &transfers = b.container->read(state::syncTransfersProvider);
    QList<bool> transferredDown;
    // The signal's flag is true for an upload. It is stored negated, so a download appears as true
    // in the list.
    QObject::connect(&transfers, &state::SyncTransfers::transferred,
                     [&](bool upload, qint64) { transferredDown.append(!upload); });
    std::optional<bool> first;
    std::optional<bool> second;
    // `out` stays empty until the fetch has finished, which is how the wait below knows that both
    // plays are done. The lambda and both results must outlive the tasks, as the coroutines refer
    // to them.
    auto run = [&](std::optional<bool> &out) -> QCoro::Task<> {
        auto fetching = onPlay.fetchMissingTrack(blue);
        out = co_await std::move(fetching);
    };
    // A QCoro task starts at once and runs to its first suspension, so the second play is asked
    // for while the first is still open.
    QCoro::Task<> one = run(first);
    QCoro::Task<> two = run(second);
    ASSERT_TRUE(waitUntil([&] { return first && second; }, 30000));
    EXPECT_TRUE(*first);
    EXPECT_TRUE(*second) << "the second play waits for the first download";
    EXPECT_EQ(transferredDown, QList<bool>{true}) << "one download of the content";
    EXPECT_EQ(fileBytes(b.musicFile(u"Blue.mp3"_s)), fileBytes(a.musicFile(u"Blue.mp3"_s)));
}

TEST_F(DownloadOnPlayTest, WithoutALinkOrALoginNothingIsAsked)
{
    SyncDevice a(server);
    const services::VaultInfo vault = uploadFromFirstDevice(a, server, kSongs);
    server.advance(61s);
    ScreenDevice b(server);
    prepareSecondDevice(b, vault.id);
    const models::Track blue = trackTitled(b, u"Blue in Green"_s);
    state::DownloadOnPlay &onPlay = b.container->read(state::downloadOnPlayProvider);

    await(b.storages().unlinkStorageFromVault(b.storage().id));
    EXPECT_FALSE(await(onPlay.fetchMissingTrack(blue)));
    // The link is restored so that the next refusal can come only from the missing uid. In the
    // same way, the logout at the end is tried with the link in place and the complete track.
    await(b.storages().linkStorageToVault(b.storage().id, vault.id));
    models::Track withoutUid = blue;
    withoutUid.trackUid.clear();
    EXPECT_FALSE(await(onPlay.fetchMissingTrack(withoutUid)));
    await(b.auth().logout());
    EXPECT_FALSE(await(onPlay.fetchMissingTrack(blue)));
    EXPECT_TRUE(audioFilesBelow(b.music()).isEmpty());
}

} // namespace
} // namespace ondrel::test

namespace ondrel::test {
namespace {

// 1024 bytes a day is less than one of the songs, so the first download already goes over the
// limit. The limit names downloads only, and device A can still upload.
ServerProcess::Options oneKilobyteOfTrafficADay()
{
    ServerProcess::Options o;
    o.config = {{"quotas", {{"daily_download_bytes", 1024}}}};
    return o;
}

class DownloadOnPlayQuotaTest : public DownloadOnPlayTest
{
protected:
    DownloadOnPlayQuotaTest() : DownloadOnPlayTest(oneKilobyteOfTrafficADay()) {}
};

TEST_F(DownloadOnPlayQuotaTest, ARefusedTransferBlocksTheVaultAndWritesNothing)
{
    SyncDevice a(server);
    const services::VaultInfo vault = uploadFromFirstDevice(a, server, kSongs);
    server.advance(61s);
    ScreenDevice b(server);
    prepareSecondDevice(b, vault.id);

    const models::Track blue = trackTitled(b, u"Blue in Green"_s);
    state::DownloadOnPlay &onPlay = b.container->read(state::downloadOnPlayProvider);
    // A transfer refused for the day is tried twice, with one wait of about a second on the
    // device's clock between the two.
    std::optional<bool> fetched;
    std::exception_ptr error;
    bool done = false;
    // Started but not awaited directly: the wait between the two tries needs the clock to be moved
    // while the fetch is open. `watching` stores the result or the exception and sets `done`.
    QCoro::Task<bool> fetching = onPlay.fetchMissingTrack(blue);
    QCoro::Task<> watching = detail::capture(std::move(fetching), fetched, error, done);
    ASSERT_TRUE(waitUntil(
        [&] {
            // Each check moves the clock by 1500 ms, more than the longest first wait of 1000 +
            // 249 ms, so one step is enough to let the second try begin.
            if (!done)
                b.clock.advance(1500ms);
            return done;
        },
        30000));
    ASSERT_FALSE(error);
    // The refusal reaches the caller as a plain false and not as an exception. The reason is found
    // in the sync state, which also holds the time of the next try.
    EXPECT_EQ(fetched, false);
    EXPECT_TRUE(audioFilesBelow(b.music()).isEmpty());
    EXPECT_EQ(b.sync().state().status, state::SyncStatus::quotaExceeded);
    EXPECT_TRUE(b.sync().state().nextRetryAt.has_value());
}

} // namespace
} // namespace ondrel::test
