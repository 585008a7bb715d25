// The sync round of the player against the real sync service: two devices of one account, real
// audio files, real encryption (with a quick key derivation) and the player's providers. Time
// above the wire runs on each device's fake clock; the service's clock is moved by hand.
#include "sync_device_helpers.h"

#include "models/storage_info.h"
#include "services/sync/sync_wire.h"
#include "state/sync/sync_state.h"

#include <QSignalSpy>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using namespace ondrel;
using servertest::ServerProcess;
using state::SyncStatus;
using test::SyncDevice;

namespace {

// Shared by every device and by vaultEvents, so that they meet in one account on the service.
const QString kEmail = u"listener@example.com"_s;
// Also the encryption password of the devices. The decryption test unlocks its second device with
// this text plus one letter.
const QString kPassword = u"correct horse battery staple"_s;

// One audio file to generate: its path relative to the device's music folder, and the tags written
// into it.
struct Song
{
    QString file;
    QString title;
    QString artist;
};

// One song lies in a subfolder, so relative paths with a directory go through the sync too.
const QList<Song> kSongs{{u"Blue.mp3"_s, u"Blue in Green"_s, u"Bill Evans"_s},
                         {u"Rock/Road.flac"_s, u"Open Road"_s, u"The Travellers"_s}};

// The order relative to SyncDevice::start matters: songs made before it are found by the library's
// first scan, while songs made after it stay unknown to the library until a rescan.
void makeSongs(SyncDevice &device, const QList<Song> &songs)
{
    test::AudioFixtures audio(device.home.path());
    for (const Song &song : songs) {
        const QString path = device.musicFile(song.file);
        // Creates the subfolder of paths such as Rock/Road.flac before the tone is written there.
        QDir().mkpath(QFileInfo(path).path());
        audio.makeTone(path, 1.0, {song.title, song.artist});
    }
}

// What the sync service stores for a vault, as another device of the account reads it.
nlohmann::json vaultEvents(ServerProcess &server, const std::string &vaultId)
{
    // Each call moves the service's clock by 61 seconds, which a test that depends on the
    // service's time has to count in.
    server.advance(61s); // the code cooldown of the account
    const auto tokens = server.login(kEmail.toStdString());
    auto client = server.client();
    // Cursor 0 asks for the events from the start of the vault, and the limit of 500 is far above
    // what these tests produce, so one request is enough.
    const auto res = client.Post("/v1/vaults/" + vaultId + "/sync", ServerProcess::bearer(tokens.accessToken),
                                 R"({"cursor":0,"limit":500})", "application/json");
    // EXPECT and not ASSERT, because the fatal macros of GoogleTest work only in functions that
    // return void.
    EXPECT_TRUE(res && res->status == 200);
    return servertest::jsonOf(res).at("events");
}

// Every event must have a type: at() throws on a missing key, which fails the test instead of
// miscounting.
int countOfType(const nlohmann::json &events, const std::string &type)
{
    int n = 0;
    for (const auto &event : events)
        n += event.at("type") == type ? 1 : 0;
    return n;
}

// GoogleTest builds a new fixture for each test, so each test has its own service with no accounts
// or vaults left from another. The devices are locals of the test bodies and are therefore gone
// before the server they talk to is destroyed.
class SyncControllerTest : public ::testing::Test
{
protected:
    // Device A with its songs, logged in, unlocked and linked to a new vault, after its first
    // attempt.
    services::VaultInfo linkFirstDevice(SyncDevice &a, const QList<Song> &songs = kSongs)
    {
        // Made before start, so that the first scan already has the songs in the library when the
        // vault is linked.
        makeSongs(a, songs);
        a.start(server, kEmail, kPassword);
        const auto vault = test::await(a.vaults().createVault(u"Home"_s));
        EXPECT_TRUE(vault.has_value());
        test::await(a.sync().linkStorageToVault(a.storage(), vault->id));
        // Checks only that the attempt has ended, not that it succeeded. The quota test relies on
        // this, because its first attempt ends blocked; the other callers check the status
        // themselves where they need it.
        EXPECT_TRUE(a.settled());
        return *vault;
    }

    // The options let a derived fixture start the service with tighter limits. The default serves
    // the tests that use this class directly.
    explicit SyncControllerTest(ServerProcess::Options options = {}) : server(std::move(options)) {}

    ServerProcess server;
};

// Device A links first and fills the vault; device B, which starts without songs, then links to
// the same vault and must end up with the same library. B's tracks can thus only have come through
// the service.
TEST_F(SyncControllerTest, FirstSyncSendsTheWholeFolderAndTheOtherDeviceReceivesIt)
{
    SyncDevice a(server);
    makeSongs(a, kSongs);
    a.start(server, kEmail, kPassword);
    // A file that arrives after the library's scan: the first sync rescans the folder.
    makeSongs(a, {{u"Late.ogg"_s, u"Late Arrival"_s, u"Night Owls"_s}});
    // Two and not three shows that the late file is still unknown here, so the count of three
    // after the link must come from the rescan.
    ASSERT_EQ(a.library().state().tracks.size(), 2);

    const auto vault = test::await(a.vaults().createVault(u"Home"_s));
    ASSERT_TRUE(vault);
    // Connected before the link, so that the first recorded signal is the change to syncing.
    QSignalSpy states(&a.sync(), &state::SyncController::stateChanged);
    test::await(a.sync().linkStorageToVault(a.storage(), vault->id));
    ASSERT_TRUE(a.settled());

    EXPECT_EQ(a.sync().state().status, SyncStatus::upToDate)
        << a.sync().state().errorMessage.value_or(QString()).toStdString();
    EXPECT_TRUE(a.sync().state().lastSyncedAt.has_value());
    // At least two changes: one to syncing and one to the result. The bound is open above because
    // an attempt may report more in between.
    ASSERT_GE(states.size(), 2);
    EXPECT_EQ(states.first().at(0).value<state::SyncState>().status, SyncStatus::syncing);
    EXPECT_EQ(a.library().state().tracks.size(), 3);
    EXPECT_TRUE(a.outbox().isEmpty());
    const auto cursor = a.cursorRecord(vault->id);
    ASSERT_TRUE(cursor);
    // A position above 0 shows that the cursor has moved on past the start of the vault's events.
    EXPECT_GT(cursor->lastCursor, 0);
    // Every file was asked for by the service and uploaded in the same attempt.
    EXPECT_EQ(a.sync().progress().filesUp, 3);
    EXPECT_GT(a.sync().progress().bytesUp, 0);
    // The counters keep their values after the attempt, and only the running flag falls back,
    // which is why they can be read here.
    EXPECT_FALSE(a.sync().progress().running);

    server.advance(61s); // the code cooldown of the account
    SyncDevice b(server);
    b.start(server, kEmail, kPassword);
    test::await(b.sync().linkStorageToVault(b.storage(), vault->id));
    ASSERT_TRUE(b.settled());
    EXPECT_EQ(b.sync().state().status, SyncStatus::upToDate)
        << b.sync().state().errorMessage.value_or(QString()).toStdString();

    const QList<models::Track> received = b.library().state().tracks;
    ASSERT_EQ(received.size(), 3);
    for (const Song &song : kSongs + QList<Song>{{u"Late.ogg"_s, u"Late Arrival"_s, u"Night Owls"_s}}) {
        // Found by title, because neither the order of the list nor the path on device B is taken
        // for granted.
        const auto it = std::find_if(received.begin(), received.end(),
                                     [&](const models::Track &t) { return t.title == song.title; });
        ASSERT_NE(it, received.end()) << song.title.toStdString();
        EXPECT_EQ(it->artist, song.artist);
        // The tones last one second, so 500 ms leaves room for the rounding of the audio formats.
        // A missing duration counts as 0 and fails.
        EXPECT_GT(it->durationMs.value_or(0), 500);
        // Each side uses its own path: the one B's library recorded and the one A's file was made
        // under. Equal bytes show that encryption, upload, download and decryption changed
        // nothing.
        EXPECT_EQ(test::fileBytes(b.musicFile(it->path)), test::fileBytes(a.musicFile(song.file)))
            << it->path.toStdString();
    }
    EXPECT_EQ(b.sync().progress().filesDown, 3);
}

// Takes away one precondition after another (unlocked encryption, a linked vault, a login) and
// restores the first two before going on, so each part starts from a device that is up to date.
TEST_F(SyncControllerTest, WithoutItsPreconditionsAnAttemptSendsNothingAndSaysWhy)
{
    SyncDevice a(server);
    const services::VaultInfo vault = linkFirstDevice(a);
    ASSERT_EQ(a.sync().state().status, SyncStatus::upToDate);

    // Locked encryption: an error that says what to do.
    test::await(a.e2ee().forgetPassword());
    // Forced, so that the two-second spacing between attempts cannot be what stops it.
    test::await(a.sync().syncSelectedStorage(true));
    EXPECT_EQ(a.sync().state().status, SyncStatus::error);
    EXPECT_EQ(a.sync().state().errorMessage, u"Unlock encryption to sync."_s);
    // The early exit must also end the attempt; a controller left in the syncing state could not
    // run the attempt that follows the unlock.
    EXPECT_FALSE(a.sync().isSyncing());
    ASSERT_TRUE(test::await(a.e2ee().unlockWithPassword(kPassword)));
    test::await(a.sync().syncSelectedStorage(true));
    ASSERT_EQ(a.sync().state().status, SyncStatus::upToDate);

    // No vault: the disabled state, which forgets the last sync time.
    a.skip(2s);
    test::await(a.sync().unlinkStorageFromVault(a.storage()));
    ASSERT_TRUE(a.settled());
    // Compared as a whole with a default state, so a leftover sync time, message or retry time
    // would fail as well.
    EXPECT_EQ(a.sync().state(), state::SyncState{});

    // Logged out: the disabled state too, also for an explicit call.
    test::await(a.sync().linkStorageToVault(a.storage(), vault.id));
    ASSERT_TRUE(a.settled());
    ASSERT_EQ(a.sync().state().status, SyncStatus::upToDate);
    test::await(a.auth().logout());
    // The logout alone resets the state; no sync call has been made since.
    EXPECT_EQ(a.sync().state(), state::SyncState{});
    a.skip(2s);
    test::await(a.sync().syncSelectedStorage(true));
    EXPECT_EQ(a.sync().state(), state::SyncState{});
}

// Tests both sides of the limit: 1.9 seconds is too early for an ordinary attempt, the force flag
// passes anyway, and exactly 2 seconds is enough.
TEST_F(SyncControllerTest, AnAttemptWithinTwoSecondsOfTheLastOneRunsOnlyWhenForced)
{
    SyncDevice a(server);
    linkFirstDevice(a);
    ASSERT_EQ(a.sync().state().status, SyncStatus::upToDate);
    const QDateTime first = *a.sync().state().lastSyncedAt;

    QSignalSpy states(&a.sync(), &state::SyncController::stateChanged);
    a.skip(1900ms);
    test::await(a.sync().syncSelectedStorage());
    // No signal at all: the early attempt is turned away before the status changes to syncing, so
    // a user interface would not flicker.
    EXPECT_EQ(states.size(), 0);

    test::await(a.sync().syncSelectedStorage(true));
    ASSERT_GE(states.size(), 2);
    EXPECT_EQ(states.first().at(0).value<state::SyncState>().status, SyncStatus::syncing);
    EXPECT_EQ(a.sync().state().status, SyncStatus::upToDate);
    // Strictly later, because 1.9 seconds have passed on the device's clock since the first sync.
    EXPECT_GT(*a.sync().state().lastSyncedAt, first);

    states.clear();
    // The distance now counts from the forced attempt, which is the last one that ran.
    a.skip(2s);
    test::await(a.sync().syncSelectedStorage());
    EXPECT_GE(states.size(), 2);
    EXPECT_EQ(a.sync().state().status, SyncStatus::upToDate);
}

// A service that takes two sync requests a day: a first sync needs more, a small change two.
ServerProcess::Options twoSyncRequestsADay()
{
    ServerProcess::Options o;
    // The inner pairs become JSON objects, giving {"quotas": {"daily_sync_requests": 2}}.
    o.config = {{"quotas", {{"daily_sync_requests", 2}}}};
    return o;
}

// The same fixture with a service whose daily quota runs out during the first sync.
class QuotaTest : public SyncControllerTest
{
protected:
    QuotaTest() : SyncControllerTest(twoSyncRequestsADay()) {}
};

// Plays the two clocks against each other: first the service's day changes while the device's
// clock stays behind, then the device's clock passes the retry time as well. Only the second step
// lets an attempt through.
TEST_F(QuotaTest, ExhaustedDailyQuotaBlocksUntilItsRetryTimeWithoutSendingAnything)
{
    SyncDevice a(server);
    const services::VaultInfo vault = linkFirstDevice(a);

    // Kept as a copy, because the later attempt must show exactly this state again, with the same
    // message and retry time.
    const state::SyncState blocked = a.sync().state();
    ASSERT_EQ(blocked.status, SyncStatus::quotaExceeded);
    EXPECT_EQ(blocked.quotaCode, u"SYNC_DAILY_QUOTA_EXCEEDED"_s);
    ASSERT_TRUE(blocked.nextRetryAt);
    // The service's day ends at midnight UTC.
    const QDateTime midnight = QDateTime(a.clock.nowUtc().date().addDays(1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(blocked.nextRetryAt->toUTC(), midnight);
    // The message shows the retry time in the local time zone, whereas the check above compares in
    // UTC.
    EXPECT_EQ(blocked.errorMessage, u"Total synch limit reached. Retry after "_s
                                        + blocked.nextRetryAt->toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s) + u"."_s);

    // A change waits in the outbox. The service's new day has begun, but the player's block still
    // holds: an attempt shows the block again and sends nothing (the service would take it now).
    test::await(a.library().createPlaylist(u"Road trip"_s, {}));
    ASSERT_EQ(a.outbox().size(), 1);
    const qint64 untilMidnight = a.clock.nowUtc().msecsTo(midnight);
    // The extra 1000 ms put the service one second into its new day, so that a request sent now
    // would not fail for lack of quota and hide a missing block.
    server.advance(std::chrono::milliseconds(untilMidnight + 1000));
    a.skip(3s);
    // Forcing skips the two-second spacing but not the quota block.
    test::await(a.sync().syncSelectedStorage(true));
    EXPECT_EQ(a.sync().state(), blocked);
    EXPECT_EQ(a.outbox().size(), 1);

    // Past the retry time the next attempt goes through.
    a.clock.setNow(midnight.addSecs(1));
    test::await(a.sync().syncSelectedStorage(true));
    EXPECT_EQ(a.sync().state().status, SyncStatus::upToDate)
        << a.sync().state().errorMessage.value_or(QString()).toStdString();
    // A successful attempt must clear the retry time and the code too, or the old block would
    // still show beside the new status.
    EXPECT_FALSE(a.sync().state().nextRetryAt.has_value());
    EXPECT_FALSE(a.sync().state().quotaCode.has_value());
    EXPECT_TRUE(a.outbox().isEmpty());
    Q_UNUSED(vault);
}

// The vault disappears while the storage is still linked to it. The next ordinary attempt has to
// notice this, remove the link and the cursor, and load the list of vaults again.
TEST_F(SyncControllerTest, AVaultDeletedOnTheServiceUnlinksTheStorageWithAMessage)
{
    SyncDevice a(server);
    const services::VaultInfo vault = linkFirstDevice(a);
    ASSERT_EQ(a.sync().state().status, SyncStatus::upToDate);

    test::await(a.vaults().deleteVault(vault.id)); // as another device would
    // Gives the reloaded list something to hold: one vault named Other shows both that the deleted
    // one is gone and that the list is current.
    test::await(a.vaults().createVault(u"Other"_s));
    a.skip(2s);
    test::await(a.sync().syncSelectedStorage());
    ASSERT_TRUE(a.settled());

    // Only the message differs from the default state, so the result is the disabled status with
    // an explanation and not the error status.
    state::SyncState expected;
    expected.errorMessage = u"Linked server storage was deleted. Please choose another one."_s;
    EXPECT_EQ(a.sync().state(), expected);
    EXPECT_FALSE(a.storage().linkedVaultId.has_value());
    EXPECT_FALSE(a.cursorRecord(vault.id).has_value());
    // The list of vaults loads on its own, so it needs its own wait after the sync has settled.
    ASSERT_TRUE(test::waitUntil([&] { return a.vaults().state().hasLoaded && !a.vaults().state().isLoading; }));
    ASSERT_EQ(a.vaults().state().vaults.size(), 1);
    EXPECT_EQ(a.vaults().state().vaults.first().name, u"Other"_s);
}

// Two parts: first a whole sync on a device with the wrong key, then three handmade events given
// straight to applyEvents, which needs no help from the service.
TEST_F(SyncControllerTest, EventsThisDeviceCannotDecryptAreSkippedAndTheCursorMovesOn)
{
    SyncDevice a(server);
    const services::VaultInfo vault = linkFirstDevice(a);
    // Adds a playlist event to the vault, since tracks and playlists are treated differently when
    // they cannot be decrypted.
    test::await(a.library().createPlaylist(u"Road trip"_s, {}));
    a.skip(2s);
    test::await(a.sync().syncSelectedStorage());
    ASSERT_EQ(a.sync().state().status, SyncStatus::upToDate);
    ASSERT_TRUE(a.outbox().isEmpty());

    // A second device unlocked with a mistyped password (it has no probe of its own to tell).
    server.advance(61s);
    SyncDevice b(server);
    b.start(server, kEmail, u"correct horse battery stapler"_s);
    test::await(b.sync().linkStorageToVault(b.storage(), vault.id));
    ASSERT_TRUE(b.settled());

    EXPECT_EQ(b.sync().state().status, SyncStatus::upToDate);
    // Tracks that cannot be read are left out altogether, unlike the playlist below.
    EXPECT_TRUE(b.library().state().tracks.isEmpty());
    // The playlist's event carries no readable name: it arrives under the placeholder.
    ASSERT_EQ(b.library().state().playlists.size(), 1);
    EXPECT_EQ(b.library().state().playlists.first().name, u"Playlist"_s);
    const auto cursor = b.cursorRecord(vault.id);
    ASSERT_TRUE(cursor);
    const auto aCursor = a.cursorRecord(vault.id);
    ASSERT_TRUE(aCursor);
    // Skipped events count as consumed. If the cursor stayed before them, each round would fetch
    // the same unreadable events again.
    EXPECT_GE(cursor->lastCursor, aCursor->lastCursor);

    // One guard per event: the events after an undecryptable one still apply.
    services::VaultEvent undecryptable{9001,
                                       u"track_upsert"_s,
                                       {{"track_uid", "0e9d8c7b-6a5f-4e3d-8c1b-0a9f8e7d6c5b"},
                                        {"metadata_ciphertext", "AAAA"},
                                        {"metadata_nonce", "AAAAAAAAAAAAAAAA"}}};
    // A uid of the wrong JSON type: a number where the other events carry text. It stands for
    // malformed events, as distinct from encrypted ones.
    services::VaultEvent wrongKind{9002, u"playlist_delete"_s, {{"playlist_uid", 42}}};
    services::VaultEvent plain{
        9003, u"playlist_upsert"_s, {{"playlist_uid", "6f1d2c3b-4a59-4e8f-9a0b-1c2d3e4f5a6b"}, {"name", "Plain name"}}};
    // The readable event comes last on purpose: an error that escaped from either of the first two
    // would keep it from being applied.
    test::await(b.sync().applyEvents({undecryptable, wrongKind, plain}));
    // The check below reads the library's state in memory, so that is reloaded from the database
    // first.
    test::await(b.library().refreshStateFromDb());
    const auto names = [&] {
        QStringList n;
        for (const auto &p : b.library().state().playlists)
            n << p.name;
        return n;
    }();
    // Looks for the name and not for a count, because the placeholder playlist of the first part
    // is still in the library.
    EXPECT_TRUE(names.contains(u"Plain name"_s)) << names.join(u", "_s).toStdString();
}

// Device A makes a change, and device B, hidden, has to receive it by its timer alone. The proof
// is double: the playlist arrives, and B's spy records no change of state until B is resumed.
TEST_F(SyncControllerTest, BackgroundRoundsPullChangesWithoutChangingTheStatus)
{
    SyncDevice a(server);
    const services::VaultInfo vault = linkFirstDevice(a, {kSongs.first()});
    server.advance(61s);
    SyncDevice b(server);
    b.start(server, kEmail, kPassword);
    test::await(b.sync().linkStorageToVault(b.storage(), vault.id));
    ASSERT_TRUE(b.settled());
    ASSERT_EQ(b.sync().state().status, SyncStatus::upToDate);
    ASSERT_EQ(b.library().state().tracks.size(), 1);

    test::await(a.library().createPlaylist(u"Road trip"_s, {}));
    a.skip(2s);
    test::await(a.sync().syncSelectedStorage());
    ASSERT_EQ(a.sync().state().status, SyncStatus::upToDate);

    // Created after B's link has settled, so it counts only what happens from the background on.
    QSignalSpy states(&b.sync(), &state::SyncController::stateChanged);
    b.sync().didChangeAppLifecycleState(state::AppLifecycleState::hidden);
    // The 20-second timer runs a downloads-only round in the background.
    b.clock.advance(20s);
    // The fake clock only fires the timer; the round itself talks to a real service, so its result
    // has to be waited for.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto &playlists = b.library().state().playlists;
        return playlists.size() == 1 && playlists.first().name == u"Road trip";
    }));
    ASSERT_TRUE(b.settled());
    // Also an explicit request becomes a downloads-only round while in the background.
    test::await(b.sync().syncSelectedStorage(true));
    // Still none, after a timer round that brought in data and a forced request.
    EXPECT_EQ(states.size(), 0);
    EXPECT_EQ(b.sync().state().status, SyncStatus::upToDate);

    // Back in the foreground: a full attempt at once.
    b.sync().didChangeAppLifecycleState(state::AppLifecycleState::resumed);
    // The two changes are syncing and the result, which background rounds leave out. No sync call
    // is made here, so the resume itself starts the attempt.
    ASSERT_TRUE(test::waitUntil([&] { return states.size() >= 2; }));
    ASSERT_TRUE(b.settled());
    EXPECT_EQ(states.first().at(0).value<state::SyncState>().status, SyncStatus::syncing);
}

// Follows one waiting change through a direct switch between vaults and another one through an
// unlink. The outbox belongs to a pair of storage and vault, so the tests name both where the
// current link no longer matches.
TEST_F(SyncControllerTest, LinkingStartsOverWithTheWholeLibraryAndUnlinkingKeepsTheOutbox)
{
    SyncDevice a(server);
    const services::VaultInfo first = linkFirstDevice(a);
    ASSERT_TRUE(a.cursorRecord(first.id));

    // A change waits for the first vault; the storage is linked to another one directly.
    test::await(a.library().createPlaylist(u"Road trip"_s, {}));
    ASSERT_EQ(a.outbox().size(), 1);
    const auto second = test::await(a.vaults().createVault(u"Second"_s));
    ASSERT_TRUE(second);
    a.skip(2s);
    test::await(a.sync().linkStorageToVault(a.storage(), second->id));
    ASSERT_TRUE(a.settled());
    EXPECT_EQ(a.sync().state().status, SyncStatus::upToDate);
    EXPECT_FALSE(a.cursorRecord(first.id).has_value());
    EXPECT_TRUE(a.cursorRecord(second->id).has_value());
    // Asked with the old vault's id, because a.outbox() follows the current link and would not
    // show changes left behind for the first vault.
    EXPECT_TRUE(test::await(a.librarySync().pendingOutbox(a.storage().id, first.id)).isEmpty());
    EXPECT_TRUE(a.outbox().isEmpty());
    // The new vault holds the whole library, the playlist made before the link included.
    const auto events = vaultEvents(server, second->id.toStdString());
    EXPECT_EQ(countOfType(events, "track_upsert"), 2);
    // Exactly one: the playlist must not be sent both as part of the whole library and as the
    // change that was waiting.
    EXPECT_EQ(countOfType(events, "playlist_upsert"), 1);

    // Unlinking forgets the cursor of that vault and leaves waiting changes where they are.
    test::await(a.library().createPlaylist(u"Late night"_s, {}));
    ASSERT_EQ(a.outbox().size(), 1);
    // Copied while still linked; after the unlink a.storage() no longer carries the vault's id.
    const models::StorageInfo linked = a.storage();
    a.skip(2s);
    test::await(a.sync().unlinkStorageFromVault(linked));
    ASSERT_TRUE(a.settled());
    EXPECT_FALSE(a.storage().linkedVaultId.has_value());
    EXPECT_FALSE(a.cursorRecord(second->id).has_value());
    EXPECT_EQ(test::await(a.librarySync().pendingOutbox(linked.id, second->id)).size(), 1);
    EXPECT_EQ(a.sync().state(), state::SyncState{});
}

} // namespace

namespace {

// Calls the decoding methods directly, with values sealed by the same device, so neither a vault
// nor a sync round is needed. The login and unlock in start supply the key.
TEST_F(SyncControllerTest, DecodesEncryptedTrackMetadataAndPlaylistNames)
{
    SyncDevice a(server);
    a.start(server, kEmail, kPassword);
    state::SyncController &sync = a.sync();
    const std::string uid = "0e9d8c7b-6a5f-4e3d-8c1b-0a9f8e7d6c5b";
    // The track's uid goes into the sealing, which ties the result to that track; the last refused
    // payload below depends on this.
    const auto sealed = a.e2ee().encryptTrackMetadata(
        {u"Jazz/Blue.flac"_s, u"Blue in Green"_s, u"Bill Evans"_s, u"flac"_s, 337000}, QString::fromStdString(uid));
    ASSERT_TRUE(sealed);
    const std::string ciphertext = sealed->metadataCiphertext.toStdString();
    const std::string nonce = sealed->metadataNonce.toStdString();

    const services::Json plain = {{"track_uid", uid}, {"relative_path", "a.mp3"}, {"title", "A"}};
    // Without encrypted fields the payload comes back unchanged.
    EXPECT_EQ(sync.decodeTrackUpsertPayload(plain), plain);
    // A blank or empty field counts as absent, so this payload is treated as plain and not as a
    // failed decryption.
    const services::Json blank = {{"track_uid", uid}, {"metadata_ciphertext", " "}, {"metadata_nonce", ""}};
    EXPECT_EQ(sync.decodeTrackUpsertPayload(blank), blank);

    const services::Json sealedPayload = {
        {"track_uid", uid}, {"size_bytes", 10}, {"metadata_ciphertext", ciphertext}, {"metadata_nonce", nonce}};
    const auto opened = sync.decodeTrackUpsertPayload(sealedPayload);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->at("relative_path"), "Jazz/Blue.flac");
    EXPECT_EQ(opened->at("title"), "Blue in Green");
    EXPECT_EQ(opened->at("artist"), "Bill Evans");
    EXPECT_EQ(opened->at("format"), "flac");
    EXPECT_EQ(opened->at("duration_ms"), 337000);
    // The decrypted fields are added to the payload; those that were already readable, such as the
    // size, stay.
    EXPECT_EQ(opened->at("size_bytes"), 10);

    // Every incomplete or foreign form yields nothing.
    const std::vector<services::Json> refused = {
        {{"track_uid", uid}, {"metadata_ciphertext", ciphertext}},
        {{"track_uid", uid}, {"metadata_nonce", nonce}},
        {{"metadata_ciphertext", ciphertext}, {"metadata_nonce", nonce}},
        {{"track_uid", "6f1d2c3b-4a59-4e8f-9a0b-1c2d3e4f5a6b"},
         {"metadata_ciphertext", ciphertext},
         {"metadata_nonce", nonce}},
    };
    // The four cases lack the nonce, the ciphertext and the track's uid in turn, and the last has
    // all three but the uid of another track, so it cannot be opened.
    for (const services::Json &payload : refused)
        EXPECT_FALSE(sync.decodeTrackUpsertPayload(payload)) << payload.dump();

    const QString playlistUid = u"6f1d2c3b-4a59-4e8f-9a0b-1c2d3e4f5a6b"_s;
    const auto name = a.e2ee().encryptPlaylistName(u"Late night"_s, playlistUid);
    ASSERT_TRUE(name);
    EXPECT_EQ(sync.decodePlaylistNameIfNeeded(*name, playlistUid), u"Late night"_s);
    EXPECT_EQ(sync.decodePlaylistNameIfNeeded(u"Plain"_s, playlistUid), u"Plain"_s);
    // Without a uid, or with that of another playlist, the name cannot be opened. The placeholder
    // is returned then, so that ciphertext does not show up as a playlist's name.
    EXPECT_EQ(sync.decodePlaylistNameIfNeeded(*name, QString()), u"Playlist"_s);
    EXPECT_EQ(sync.decodePlaylistNameIfNeeded(*name, u"0e9d8c7b-6a5f-4e3d-8c1b-0a9f8e7d6c5b"_s), u"Playlist"_s);
}

} // namespace

namespace {

// Checks first that creating the controller brings up the login and the storage registry before
// it, then that its timer works without further calls.
TEST_F(SyncControllerTest, TheControllerComesWithTheLoginAndTheRegistryAndItsTimerSendsChanges)
{
    SyncDevice a(server);
    // The bare call has a purpose: it makes the container create the controller along with the
    // providers it depends on, which the creation order then records.
    a.sync();
    const QStringList order = a.container->creationOrder();
    const auto at = [&](const char *name) { return order.indexOf(QString::fromLatin1(name)); };
    // indexOf gives -1 for a missing name, and -1 would pass the comparison below, so presence is
    // checked first. The two comparisons then imply that the others are present too.
    EXPECT_GE(at("authControllerProvider"), 0);
    EXPECT_LT(at("authControllerProvider"), at("storageControllerProvider"));
    EXPECT_LT(at("storageControllerProvider"), at("syncControllerProvider"));
    EXPECT_EQ(a.sync().state(), state::SyncState{});

    makeSongs(a, {kSongs.first()});
    a.start(server, kEmail, kPassword);
    const auto vault = test::await(a.vaults().createVault(u"Home"_s));
    ASSERT_TRUE(vault);
    test::await(a.sync().linkStorageToVault(a.storage(), vault->id));
    ASSERT_TRUE(a.settled());
    ASSERT_EQ(a.sync().state().status, SyncStatus::upToDate);

    // A change is sent by the next tick of the 20-second timer, with no call from anyone.
    test::await(a.library().createPlaylist(u"Road trip"_s, {}));
    ASSERT_EQ(a.outbox().size(), 1);
    QSignalSpy states(&a.sync(), &state::SyncController::stateChanged);
    // After 19 seconds nothing has happened, so the change alone starts no attempt; the 20th
    // second brings the tick.
    a.clock.advance(19s);
    EXPECT_EQ(states.size(), 0);
    a.clock.advance(1s);
    // Also waits for the end of the attempt, because the outbox is checked right after.
    ASSERT_TRUE(test::waitUntil([&] { return states.size() >= 2 && !a.sync().isSyncing(); }));
    EXPECT_EQ(a.sync().state().status, SyncStatus::upToDate);
    EXPECT_TRUE(a.outbox().isEmpty());
}

} // namespace

namespace {

// Hands errors to the controller as if another part of the player had met them. No vault is
// linked, so the states seen here come from these calls and not from a sync.
TEST_F(SyncControllerTest, ARateLimitMetElsewhereIsShownOnlyInTheForeground)
{
    SyncDevice a(server);
    makeSongs(a, {kSongs.first()});
    a.start(server, kEmail, kPassword);
    state::SyncController &sync = a.sync();
    // The seconds are given as text, "90" and not 90, and must still be read as a number: the
    // retry time below is the current time plus 90 seconds.
    const services::SyncApiException egress(
        u"Daily download traffic limit reached."_s, 429,
        services::Json{{"code", "EGRESS_DAILY_QUOTA_EXCEEDED"}, {"retry_after_seconds", "90"}});

    // Not a 429, or no vault: nothing.
    sync.registerRateLimitFromError(services::SyncApiException(u"Gone."_s, 404), u"vault-1"_s);
    sync.registerRateLimitFromError(egress, QString());
    EXPECT_EQ(sync.state().status, SyncStatus::disabled);

    // In the background the block is only registered.
    sync.didChangeAppLifecycleState(state::AppLifecycleState::hidden);
    sync.registerRateLimitFromError(egress, u"vault-1"_s);
    EXPECT_EQ(sync.state().status, SyncStatus::disabled);

    sync.didChangeAppLifecycleState(state::AppLifecycleState::resumed);
    // Resuming may start an attempt, so it has to finish before the next error is registered, or
    // it could change the state in between.
    ASSERT_TRUE(a.settled());
    sync.registerRateLimitFromError(egress, u"vault-1"_s);
    // Can be read after the call and still match exactly, because the fake clock does not run on
    // by itself.
    const QDateTime retryAt = a.clock.nowUtc().addSecs(90);
    EXPECT_EQ(sync.state().status, SyncStatus::quotaExceeded);
    EXPECT_EQ(sync.state().quotaCode, u"EGRESS_DAILY_QUOTA_EXCEEDED"_s);
    EXPECT_EQ(sync.state().nextRetryAt, retryAt);
    EXPECT_EQ(sync.state().errorMessage, u"The traffic limit has been reached. Retry after "_s
                                             + retryAt.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s) + u"."_s);
}

} // namespace

namespace {

// A service that takes tracks of at most 100,000 bytes.
ServerProcess::Options smallTracksOnly()
{
    ServerProcess::Options o;
    o.config = {{"max_track_size_bytes", 100000}};
    return o;
}

// The same fixture with a limit that a short MP3 stays under and a longer WAV exceeds.
class TrackSizeLimitTest : public SyncControllerTest
{
protected:
    TrackSizeLimitTest() : SyncControllerTest(smallTracksOnly()) {}
};

// One refused track must not hold up the others: the sync ends up to date, the vault gets the
// short track and the playlist, and the long track stays local.
TEST_F(TrackSizeLimitTest, ATrackAboveTheServicesLimitIsDroppedAndTheRestIsSent)
{
    SyncDevice a(server);
    test::AudioFixtures audio(a.home.path());
    audio.makeTone(a.musicFile(u"Short.mp3"_s), 1.0, {u"Short"_s, u"Small Band"_s});
    audio.makeTone(a.musicFile(u"Long.wav"_s), 3.0, {u"Long"_s, u"Big Band"_s});
    // Both sizes are checked first, because the test proves nothing unless the files lie on
    // different sides of the limit.
    ASSERT_LT(QFileInfo(a.musicFile(u"Short.mp3"_s)).size(), 100000);
    ASSERT_GT(QFileInfo(a.musicFile(u"Long.wav"_s)).size(), 100000);
    a.start(server, kEmail, kPassword);
    // Made before there is a vault, so it reaches the service as part of the library sent at the
    // link.
    test::await(a.library().createPlaylist(u"Road trip"_s, {}));
    const auto vault = test::await(a.vaults().createVault(u"Home"_s));
    ASSERT_TRUE(vault);

    test::await(a.sync().linkStorageToVault(a.storage(), vault->id));
    ASSERT_TRUE(a.settled());

    EXPECT_EQ(a.sync().state().status, SyncStatus::upToDate)
        << a.sync().state().errorMessage.value_or(QString()).toStdString();
    EXPECT_TRUE(a.outbox().isEmpty()) << "the refused track left the outbox, the rest was sent";
    EXPECT_EQ(a.library().state().tracks.size(), 2) << "the track stays in this library";
    const auto events = vaultEvents(server, vault->id.toStdString());
    EXPECT_EQ(countOfType(events, "track_upsert"), 1);
    EXPECT_EQ(countOfType(events, "playlist_upsert"), 1);
    EXPECT_EQ(a.sync().progress().filesUp, 1) << "only the short track's file was uploaded";

    // The next attempt does not offer it again.
    test::await(a.library().createPlaylist(u"Late night"_s, {}));
    a.skip(2s);
    test::await(a.sync().syncSelectedStorage());
    EXPECT_EQ(a.sync().state().status, SyncStatus::upToDate);
    // Read from the start of the vault again, so the short track's event is the one counted and a
    // second would mean a repeat or the refused track.
    EXPECT_EQ(countOfType(vaultEvents(server, vault->id.toStdString()), "track_upsert"), 1);
}

} // namespace
