// Download on play against the real ondrel-server: device A uploads its songs; device B knows
// the tracks from the vault's events but has none of the files, and fetches one when it is
// played: decrypted into the storage folder, recorded as downloaded, rescanned.
#include "sync_screen_helpers.h"

#include "services/sync/vault_repository.h"
#include "state/sync/download_on_play.h"
#include "state/sync/sync_transfers.h"

#include <QDirIterator>
#include <QUuid>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using ondrel::servertest::ServerProcess;

namespace ondrel::test {
namespace {

const QList<Song> kSongs{{u"Blue.mp3"_s, u"Blue in Green"_s, u"Bill Evans"_s},
                         {u"Rock/Road.flac"_s, u"Open Road"_s, u"The Travellers"_s}};

// Every file below `folder` outside the metadata folder, relative.
QStringList audioFilesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(folder).relativeFilePath(it.next());
        if (!relative.startsWith(u".ondrel/"_s))
            files.append(relative);
    }
    files.sort();
    return files;
}

class DownloadOnPlayTest : public ::testing::Test
{
protected:
    // Device B: logged in, unlocked, its (empty) folder linked to the vault, and the vault's
    // events applied without any download, as if its rounds had not fetched the files yet.
    void prepareSecondDevice(ScreenDevice &b, const QString &vaultId)
    {
        b.e2ee(); // follows the login from here on
        b.logIn(server, kAccount);
        ASSERT_TRUE(waitUntil([&] { return b.e2ee().state().status == state::E2eeStatus::locked; }));
        ASSERT_TRUE(await(b.e2ee().unlockWithPassword(kMasterPassword)));
        selectFolderWithoutSync(b);
        await(b.storages().linkStorageToVault(b.storage().id, vaultId));
        // The library follows the linked storage before events are applied to it.
        state::LibraryController &lib = b.library();
        ASSERT_TRUE(waitUntil([&] {
            return lib.state().storage && lib.state().storage->linkedVaultId == vaultId && !lib.state().isScanning;
        }));
        // Made after the link: only its own timer (never fired here) would start a round.
        state::SyncController &sync = b.sync();
        services::VaultRepository &vaults = b.container->read(state::vaultRepositoryProvider);
        const services::SyncResult page =
            await(vaults.sync(vaultId, services::SyncRequest{}, QUuid::createUuid().toString(QUuid::WithoutBraces)));
        // The library may still be reopening its database after the link (a write to a closed
        // store does nothing), and a scan started by the storage change may still run: apply the
        // events (idempotent upserts) and rescan until the records are there.
        for (int pass = 0; pass < 20 && lib.state().tracks.size() != kSongs.size(); ++pass) {
            await(sync.applyEvents(page.events));
            await(lib.rescan(true));
        }
        ASSERT_EQ(lib.state().tracks.size(), kSongs.size());
        ASSERT_TRUE(audioFilesBelow(b.music()).isEmpty());
    }

    models::Track trackTitled(SyncDevice &device, const QString &title)
    {
        for (const models::Track &track : device.library().state().tracks)
            if (track.title == title)
                return track;
        ADD_FAILURE() << "no track " << title.toStdString();
        return {};
    }

    DownloadOnPlayTest() = default;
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
    const models::Track after = trackTitled(b, u"Open Road"_s);
    EXPECT_TRUE(after.hasLocalFile);
    EXPECT_EQ(after.trackUid, road.trackUid) << "the same track, not a new one from the scan";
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
    QObject::connect(&transfers, &state::SyncTransfers::transferred,
                     [&](bool upload, qint64) { transferredDown.append(!upload); });
    std::optional<bool> first;
    std::optional<bool> second;
    auto run = [&](std::optional<bool> &out) -> QCoro::Task<> {
        auto fetching = onPlay.fetchMissingTrack(blue);
        out = co_await std::move(fetching);
    };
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
    QCoro::Task<bool> fetching = onPlay.fetchMissingTrack(blue);
    QCoro::Task<> watching = detail::capture(std::move(fetching), fetched, error, done);
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!done)
                b.clock.advance(1500ms);
            return done;
        },
        30000));
    ASSERT_FALSE(error);
    EXPECT_EQ(fetched, false);
    EXPECT_TRUE(audioFilesBelow(b.music()).isEmpty());
    EXPECT_EQ(b.sync().state().status, state::SyncStatus::quotaExceeded);
    EXPECT_TRUE(b.sync().state().nextRetryAt.has_value());
}

} // namespace
} // namespace ondrel::test
