// The sync round of the player against a hostile sync service: a scripted loopback service
// answers the vault's sync requests, holds answers back, asks for uploads and hands out blobs,
// while the login and the encryption keys come from the real sync service. Time above the wire
// runs on the device's fake clock; retry waits pass at once on a clock of their own.
#include "sync_device_helpers.h"

#include "services/sync/download_failure_queue_store.h"
#include "services/sync/sync_api_client.h"
#include "services/sync/vault_repository.h"
#include "state/sync/sync_retry.h"
#include "state/sync/sync_state.h"
#include "state/sync/sync_transfers.h"
#include "support/scripted_service.h"
#include "support/sync_log_capture.h"

#include <QDirIterator>
#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include <unistd.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using namespace ondrel;
using nlohmann::json;
using servertest::ServerProcess;
using state::SyncStatus;
using test::ScriptedService;
using test::SyncLogCapture;

namespace {

const QString kEmail = u"listener@example.com"_s;
const QString kPassword = u"correct horse battery staple"_s;
const QString kVault = u"vault-7f3a"_s;
// Contains the id from kVault; the two must change together, or the scripted answers would no
// longer match the requests.
const std::string kSyncPath = "/v1/vaults/vault-7f3a/sync";
const QString kPendingUploadMessage =
    u"Some tracks are pending upload from this device. Keep source files available and run sync again."_s;

// A player installation whose vault requests go to the hostile service (with a session of its
// own) and whose retry waits run on `retryClock`.
class HostileDevice : public test::SyncDevice
{
public:
    // The base class is built first, so its clock is there for the client. The hostile client
    // therefore runs on the device's clock, while retries use retryClock.
    HostileDevice(const ServerProcess &server, const ScriptedService &service)
        : SyncDevice(server), hostileClient(service.baseUrl(), clock)
    {
        hostileClient.setAccessToken(u"hostile-service-session"_s);
        // Swaps the client under the vault repository and nothing else: the pre-signed transfers
        // still come from the container.
        container->overrideWithFactory(state::vaultRepositoryProvider, [this](state::ProviderContainer &c) {
            return std::make_shared<services::VaultRepository>(hostileClient,
                                                               c.read(state::presignedTransfersProvider));
        });
        container->overrideWithFactory(state::syncRetryProvider, [this](state::ProviderContainer &) {
            // On a clock of their own, retry waits can be skipped by finish() without moving
            // device.clock, so the tests that measure elapsed time stay exact.
            return std::make_shared<state::SyncRetry>(retryClock);
        });
    }
    // The container's objects were given hostileClient and retryClock. Those members are destroyed
    // before the base class part, so the container has to be emptied here, while both still exist.
    ~HostileDevice() { container.reset(); }

    state::SyncTransfers &transfers() { return container->read(state::syncTransfersProvider); }
    services::DownloadFailureQueueStore &failureQueue()
    {
        return container->read(state::downloadFailureQueueStoreProvider);
    }

    services::SyncApiClient hostileClient;
    platform::FakeClock retryClock;
};

// Points the temporary folder (where downloads are staged) at a private folder.
class PrivateTemporaryFolder
{
public:
    // Remembers the old setting before replacing it. The folder is made first, so that TMPDIR
    // names an existing place from the start.
    PrivateTemporaryFolder() : m_previous(qgetenv("TMPDIR"))
    {
        QDir().mkpath(path());
        qputenv("TMPDIR", path().toLocal8Bit());
    }
    ~PrivateTemporaryFolder()
    {
        // A variable that was unset and one that was empty look the same here; both end up unset.
        if (m_previous.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_previous);
    }
    QString path() const { return m_dir.file(u"tmp"_s); }
    QStringList downloads() const
    {
        // Hidden and system entries are included so that a leftover shows up whatever kind of
        // entry it is.
        return QDir(path()).entryList({u"ondrel_dl_*"_s}, QDir::AllEntries | QDir::Hidden | QDir::System);
    }

private:
    test::TempDir m_dir;
    QByteArray m_previous;
};

// Every file and link under `folder` (relative paths, sorted), links not followed, the
// metadata folder left out when asked.
QStringList filesUnder(const QString &folder, bool withoutMetadata = false)
{
    QStringList files;
    // Without the flag for following links, a link to a folder is listed but not entered. The
    // hidden and system filters bring in dot files and dangling links as well.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        // Tests for the folder itself and for the folder with a slash, so a neighbour whose name
        // merely starts with .ondrel is still listed.
        if (withoutMetadata && (relative == u".ondrel" || relative.startsWith(u".ondrel/")))
            continue;
        // isDir() looks through a link, so the second test is what keeps a link to a folder in the
        // list while real folders are left out.
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink())
            continue;
        files << relative;
    }
    // The iterator promises no order, and the tests compare whole lists.
    files.sort();
    return files;
}

json eventOf(int id, const std::string &type, json payload)
{
    return json{{"id", id}, {"type", type}, {"payload", std::move(payload)}};
}

// 64 characters is the length of a SHA-256 in hex, so the value has the right form without
// belonging to a file the tests make.
std::string hashOf(char c) { return std::string(64, c); }

class HostileServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp() keeps the test body from running, and this holds for the tests
        // without a song as well.
        if (!test::AudioFixtures::toolsAvailable())
            GTEST_SKIP() << "ffmpeg is not installed";
    }

    // Writes a tone of one second, tagged with the title, into the music folder. The tests call it
    // before startDevice(), so the file is already there when the folder is selected.
    void makeSong(const QString &relative, const QString &title)
    {
        test::AudioFixtures audio(device.home.path());
        const QString path = device.musicFile(relative);
        QDir().mkpath(QFileInfo(path).path());
        audio.makeTone(path, 1.0, {title, u"The Testers"_s});
    }

    // Logged in and unlocked on the real service, the music folder selected.
    void startDevice() { device.start(server, kEmail, kPassword); }

    // Takes the place of the answers set before. The tests count on the last answer being
    // repeated: a single one serves all 21 passes of the 180-second test.
    void answerSync(std::vector<ScriptedService::Answer> answers)
    {
        service.answerInTurn("POST", kSyncPath, std::move(answers));
    }
    // A held answer waits in the service until the test calls releaseOne(), which lets the clock
    // be moved while the request is open.
    static ScriptedService::Answer ok(const json &body, bool held = false) { return {200, body.dump(), held}; }

    // The bodies of the sync requests the service received, in order.
    std::vector<json> syncBodies() const
    {
        std::vector<json> bodies;
        // The service also records blob transfers, so they are sorted out by method and path; an
        // index into the result is then the number of the sync request.
        for (const ScriptedService::Request &request : service.requests())
            if (request.method == "POST" && request.path == kSyncPath)
                bodies.push_back(json::parse(request.body));
        return bodies;
    }
    int syncCount() const { return service.count("POST", kSyncPath); }

    // Starts `task` (it runs on its own) and reports its end through `done`.
    void start(QCoro::Task<> &&task)
    {
        // Both must be reset before capture(), which is handed them to report the end of the task.
        m_done = false;
        m_error = nullptr;
        test::detail::capture(std::move(task), m_error, m_done);
    }
    bool done() const { return m_done; }
    // Waits for the started task, letting every retry wait pass at once.
    void finish()
    {
        while (!m_done) {
            // Waits for whichever comes first, the end of the task or a timer on the retry clock.
            // The condition looks at both, because a task without retries sets no timer there.
            ASSERT_TRUE(test::waitUntil([&] { return m_done || device.retryClock.activeTimerCount() > 0; }, 30000));
            // A retry wait of more than 5 seconds simply takes another turn of the loop.
            if (!m_done)
                device.retryClock.advance(5s);
        }
        // An exception out of the task is raised again here, so it fails the test instead of being
        // lost.
        if (m_error)
            std::rethrow_exception(m_error);
    }
    // Links the music folder to the hostile vault and runs the attempt that follows.
    void linkAndSync()
    {
        start(device.sync().linkStorageToVault(device.storage(), kVault));
        finish();
    }

    std::optional<models::Track> track(const QString &uid)
    {
        return test::await(device.librarySync().findTrackByUid(uid));
    }
    // Empty when there is no error, so it can be put into failure messages without a check.
    QString errorOf() { return device.sync().state().errorMessage.value_or(QString()); }

    // The order matters. The temporary folder must be redirected before the device is built, and
    // the device takes the server and the service, so it comes last; destruction runs the other
    // way, with TMPDIR restored at the end.
    PrivateTemporaryFolder temporary;
    ServerProcess server;
    ScriptedService service;
    HostileDevice device{server, service};

private:
    // Starts as true, so finish() returns at once when no task was started.
    bool m_done = true;
    std::exception_ptr m_error;
};

TEST_F(HostileServiceTest, AServiceThatAnnouncesMoreEventsWithoutProgressIsAskedThreeTimesThenLeft)
{
    startDevice();
    // No event and a cursor that stays at 0, yet more is announced: without a limit on such pages
    // the device would ask for ever.
    answerSync({ok({{"has_more_events", true}, {"events", json::array()}, {"latest_cursor", 0}})});
    SyncLogCapture log;
    const QDateTime began = device.clock.nowUtc();

    // Started without finish(), because the test has to move the device clock while the attempt is
    // waiting.
    start(device.sync().linkStorageToVault(device.storage(), kVault));
    // Each announced page that brings nothing is asked for again after 150 ms on the clock.
    for (int round = 1; round <= 2; ++round) {
        // The log line states what the answer said, so it shows that the answer was taken in; the
        // request count alone would show just that the question was sent.
        ASSERT_TRUE(test::waitUntil([&] { return !log.linesWith(u"Sync round=%1 "_s.arg(round)).isEmpty(); })) << round;
        EXPECT_EQ(syncCount(), round);
        EXPECT_FALSE(done());
        device.clock.advance(150ms);
    }
    // The third page without progress ends the attempt. No third wait follows it, which is why 300
    // ms pass and not 450.
    finish();

    EXPECT_EQ(syncCount(), 3);
    EXPECT_EQ(began.msecsTo(device.clock.nowUtc()), 300) << "two waits of 150 ms";
    EXPECT_EQ(log.linesWith(u"Sync paused: server reports has_more_events without cursor progress."_s).size(), 1);
    const QStringList rounds = log.linesWith(u"Sync round="_s);
    ASSERT_EQ(rounds.size(), 3);
    EXPECT_TRUE(rounds.last().endsWith(u"hasMoreEvents=true cursor=0"_s)) << rounds.last().toStdString();
    // Giving up on such a service counts as a normal end and not as an error.
    EXPECT_EQ(device.sync().state().status, SyncStatus::upToDate) << errorOf().toStdString();
    const auto cursor = device.cursorRecord(kVault);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->lastCursor, 0);
}

TEST_F(HostileServiceTest, AnUploadTheServiceAsksForIsSentReportedOnceAndItsTrackBecomesReady)
{
    makeSong(u"Blue.mp3"_s, u"Blue in Green"_s);
    startDevice();
    const QString file = device.musicFile(u"Blue.mp3"_s);
    // The service names blobs by content id, so the test computes the id first to script the
    // matching address and task.
    const auto hash = test::await(device.e2ee().computeContentIdForFilePath(file));
    ASSERT_TRUE(hash);
    const std::string h = hash->toStdString();
    const std::string blobPath = "/blobs/" + h;
    service.answer("PUT", blobPath, 200, "");
    // The version header is a number in the JSON on purpose; it has to go out as the text "2".
    const json intent = {{"upload_url", service.baseUrl().toString().toStdString() + blobPath + "?sig=signed"},
                         {"headers", {{"Content-Type", "application/octet-stream"}, {"x-amz-meta-version", 2}}},
                         {"object_key", "encrypted/" + h}};
    // The first answer asks for the upload, the second confirms it as ready, and the third has
    // nothing more to ask.
    answerSync({ok({{"latest_cursor", 1},
                    {"republish_tasks", json::array({json{{"content_sha256", h}, {"upload_intent", intent}}})}}),
                ok({{"latest_cursor", 1}, {"uploaded_ready", json::array({h})}}), ok({{"latest_cursor", 1}})});

    linkAndSync();

    EXPECT_EQ(device.sync().state().status, SyncStatus::upToDate) << errorOf().toStdString();
    const std::vector<json> bodies = syncBodies();
    // An assertion and not an expectation, since the lines below index into the list.
    ASSERT_EQ(bodies.size(), 3u);
    // The first request carries the track; its outbox entry is gone once the service took it.
    ASSERT_TRUE(bodies[0].contains("operations"));
    ASSERT_EQ(bodies[0]["operations"].size(), 1u);
    EXPECT_EQ(bodies[0]["operations"][0]["type"], "track_upsert");
    EXPECT_EQ(bodies[0]["operations"][0]["payload"]["content_sha256"], h);
    EXPECT_FALSE(bodies[0].contains("uploaded"));
    EXPECT_TRUE(device.outbox().isEmpty());
    // The upload goes to the intent's address with exactly its headers, encrypted, no token.
    ASSERT_EQ(service.count("PUT", blobPath), 1);
    for (const ScriptedService::Request &request : service.requests()) {
        if (request.method != "PUT")
            continue;
        EXPECT_EQ(request.queryValue("sig"), "signed");
        EXPECT_EQ(request.header("Content-Type"), "application/octet-stream");
        EXPECT_EQ(request.header("x-amz-meta-version"), "2");
        EXPECT_EQ(request.header("Authorization"), "");
        EXPECT_FALSE(request.body.empty());
        // Looks for the first 4096 bytes of the song in the body, which would be found if the file
        // had been sent as it is.
        EXPECT_EQ(request.body.find(test::fileBytes(file).mid(0, 4096).toStdString()), std::string::npos)
            << "no audio byte in the clear";
    }
    // The next request reports it, once, with nothing else; the one after that has nothing.
    EXPECT_FALSE(bodies[1].contains("operations"));
    // The nested braces make a list with one object in it, so the whole value is compared and a
    // second entry would fail.
    EXPECT_EQ(bodies[1].value("uploaded", json()), json::array({{{"content_sha256", h}}}));
    EXPECT_FALSE(bodies[2].contains("uploaded"));
    // value(0) gives a default track when the library is empty; its uid finds nothing and the next
    // line fails cleanly instead of reading past the end.
    const std::optional<models::Track> song = track(device.library().state().tracks.value(0).trackUid);
    ASSERT_TRUE(song);
    EXPECT_TRUE(song->storageReady);
    EXPECT_EQ(device.sync().progress().filesUp, 1);
    EXPECT_EQ(QDir(device.home.file(u"tmp"_s)).entryList({u"ondrel_e2ee_*"_s}, QDir::Files | QDir::Hidden),
              QStringList{})
        << "no encrypted blob is left behind";
}

TEST_F(HostileServiceTest, UploadsThatCannotBeMadeLeaveTheAttemptPendingAndTheSentTrackIsNotSentAgain)
{
    makeSong(u"Blue.mp3"_s, u"Blue in Green"_s);
    startDevice();
    const auto hash = test::await(device.e2ee().computeContentIdForFilePath(device.musicFile(u"Blue.mp3"_s)));
    ASSERT_TRUE(hash);
    const std::string h = hash->toStdString();
    // The intent for this device's own file has ended (its address refuses the upload); the
    // other two name contents this device does not hold.
    service.answer("PUT", "/blobs/" + h, 403, "<Error><Code>AccessDenied</Code>Request has expired</Error>");
    const auto task = [&](const std::string &content) {
        const json intent = {{"upload_url", service.baseUrl().toString().toStdString() + "/blobs/" + content}};
        return json{{"content_sha256", content}, {"upload_intent", intent}};
    };
    // The one answer serves both passes, so the same three tasks are open again after the second.
    // That leaves them unresolved and ends the attempt.
    answerSync({ok({{"latest_cursor", 1}, {"republish_tasks", {task(h), task(hashOf('a')), task(hashOf('b'))}}})});
    SyncLogCapture log;

    linkAndSync();

    EXPECT_EQ(device.sync().state().status, SyncStatus::error);
    EXPECT_EQ(device.sync().state().errorMessage, kPendingUploadMessage);
    EXPECT_EQ(log.linesWith(u"Sync paused: unresolved republish tasks=3."_s).size(), 1);
    // One line for each of the two passes. The single PUT attempts are counted further down: 2
    // passes with 2 attempts each make 4.
    EXPECT_EQ(log.linesWith(u"Republish upload failed for "_s + *hash).size(), 2) << "once per pass";
    EXPECT_EQ(log.linesWith(u"Republish skipped for %1: no local track found."_s.arg(QString(64, u'a'))).size(), 2);
    // A pass that sent the track, then a pass with nothing to do but the open tasks.
    const std::vector<json> bodies = syncBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0]["operations"].size(), 1u);
    EXPECT_FALSE(bodies[1].contains("operations"));
    EXPECT_FALSE(bodies[1].contains("uploaded")) << "a failed upload is not reported";
    EXPECT_EQ(service.count("PUT", "/blobs/" + h), 4) << "two attempts in each pass";
    EXPECT_TRUE(device.outbox().isEmpty()) << "the entry the service took stays gone";
    const auto cursor = device.cursorRecord(kVault);
    ASSERT_TRUE(cursor);
    // The cursor moves on although the attempt ends in an error, so events already taken are not
    // asked for again.
    EXPECT_EQ(cursor->lastCursor, 1);
    EXPECT_EQ(QDir(device.home.file(u"tmp"_s)).entryList({u"ondrel_e2ee_*"_s}, QDir::Files | QDir::Hidden),
              QStringList{});

    // Once the service stops asking, the next attempt ends up to date without sending the track.
    answerSync({ok({{"latest_cursor", 1}})});
    device.skip(2s);
    start(device.sync().syncSelectedStorage());
    finish();
    EXPECT_EQ(device.sync().state().status, SyncStatus::upToDate) << errorOf().toStdString();
    ASSERT_EQ(syncBodies().size(), 3u);
    // Comparing the whole body shows that neither operations nor uploads are in it. The held file
    // is named by the first 12 characters of its hash.
    EXPECT_EQ(syncBodies()[2],
              json({{"cursor", 1}, {"limit", 500}, {"inventory_sha256_prefixes", json::array({h.substr(0, 12)})}}));
}

// An answer that carries an event and always more of them, held back 9 seconds each time
// (within the client's time-outs, so each answer comes).
const json kEndlessPage = {
    {"has_more_events", true},
    {"next_cursor", 5},
    {"events",
     json::array({eventOf(5, "playlist_upsert",
                          {{"playlist_uid", "6f1d2c3b-4a59-4e8f-9a0b-1c2d3e4f5a6b"}, {"name", "Endless"}})})}};

TEST_F(HostileServiceTest, AnAttemptStopsAfter180SecondsOfPassesAndTheNextTriggerStartsAfresh)
{
    startDevice();
    // Repeated for each request and held back each time, so the number of passes depends on the
    // clock alone.
    answerSync({ok(kEndlessPage, true)});
    start(device.sync().linkStorageToVault(device.storage(), kVault));
    int answered = 0;
    // Each turn is one pass of 9 seconds. The pass begun at 180 seconds is the 21st (180 / 9 + 1),
    // and its answer brings the clock to 189.
    while (!done()) {
        ASSERT_TRUE(test::waitUntil([&] { return done() || service.heldCount() == 1; }));
        if (done())
            break;
        ++answered;
        // The clock moves while the answer is still held, so the 9 seconds fall within the pass
        // and not between two passes.
        device.clock.advance(9s);
        service.releaseOne();
        // Waits for the next request before the loop looks for a held answer again; otherwise one
        // turn might not stand for one pass.
        ASSERT_TRUE(test::waitUntil([&] { return done() || syncCount() > answered; }));
    }
    finish();

    // Passes begin at 0, 9, …, 180 seconds; the one due at 189 seconds is not begun.
    EXPECT_EQ(syncCount(), 21);
    EXPECT_EQ(device.sync().state().status, SyncStatus::error);
    EXPECT_EQ(device.sync().state().errorMessage, u"Sync exceeded time limit while catching up."_s);
    EXPECT_FALSE(device.sync().isSyncing());
    // Without a stored cursor the next attempt asks for the same events again, so applying an
    // event twice has to be harmless.
    EXPECT_FALSE(device.cursorRecord(kVault).has_value()) << "the cursor stays where it was";
    // The library's state is a loaded copy and has to be read again from the database before it is
    // checked.
    test::await(device.library().refreshStateFromDb());
    // The same event came with each of the 21 answers and still left a single playlist.
    ASSERT_EQ(device.library().state().playlists.size(), 1) << "applied events stay applied";
    EXPECT_EQ(device.library().state().playlists.first().name, u"Endless"_s);

    // The 20-second timer brings a fresh attempt from the stored cursor.
    answerSync({ok({{"latest_cursor", 5}})});
    device.clock.advance(20s);
    ASSERT_TRUE(test::waitUntil([&] { return syncCount() >= 22; }));
    ASSERT_TRUE(device.settled());
    // Index 21 is the 22nd request, the first of the new attempt; it starts at 0 because no cursor
    // was stored.
    EXPECT_EQ(syncBodies().at(21).at("cursor"), 0);
    EXPECT_EQ(device.sync().state().status, SyncStatus::upToDate) << errorOf().toStdString();
    ASSERT_TRUE(device.cursorRecord(kVault).has_value());
    EXPECT_EQ(device.cursorRecord(kVault)->lastCursor, 5);
}

TEST_F(HostileServiceTest, ABackgroundRoundStopsAfter60SecondsSilentlyAndTheNextTickStartsAnother)
{
    startDevice();
    answerSync({ok({{"latest_cursor", 0}})});
    // A normal attempt first links the vault and leaves the status up to date, so any change made
    // by the background round would stand out.
    linkAndSync();
    ASSERT_EQ(device.sync().state().status, SyncStatus::upToDate);

    device.sync().didChangeAppLifecycleState(state::AppLifecycleState::hidden);
    // Attached after the first attempt and the move to the background, so the signals from those
    // are not counted.
    QSignalSpy states(&device.sync(), &state::SyncController::stateChanged);
    answerSync({ok(kEndlessPage, true)});
    // The first attempt has already sent requests, so the round is measured from this count.
    const int before = syncCount();
    start(device.sync().syncSelectedStorage(true)); // in the background: a downloads-only round
    int answered = before;
    // The same stepping as in the 180-second test: 7 passes of 9 seconds reach 63, the first step
    // beyond the limit of 60.
    while (!done()) {
        ASSERT_TRUE(test::waitUntil([&] { return done() || service.heldCount() == 1; }));
        if (done())
            break;
        ++answered;
        device.clock.advance(9s);
        service.releaseOne();
        ASSERT_TRUE(test::waitUntil([&] { return done() || syncCount() > answered; }));
    }
    finish();

    // Passes begin at 0, 9, …, 54 seconds; at 63 seconds the round is over.
    EXPECT_EQ(syncCount() - before, 7);
    EXPECT_FALSE(device.sync().isSyncingDownloads());
    EXPECT_EQ(states.size(), 0) << "a background round never changes the status";
    EXPECT_EQ(device.sync().state().status, SyncStatus::upToDate);
    ASSERT_TRUE(device.cursorRecord(kVault).has_value());
    // This differs from the foreground attempt above, which stores no cursor when its time runs
    // out.
    EXPECT_EQ(device.cursorRecord(kVault)->lastCursor, 5) << "saved as soon as it moved";
    EXPECT_EQ(device.library().state().playlists.size(), 1);

    // The next tick of the timer runs a new round from there.
    answerSync({ok({{"latest_cursor", 5}})});
    const int ended = syncCount();
    device.clock.advance(20s);
    ASSERT_TRUE(test::waitUntil([&] { return syncCount() == ended + 1; }));
    ASSERT_TRUE(device.settled());
    // The round that was cut short had stored 5, so the new one goes on from there instead of from
    // 0.
    EXPECT_EQ(syncBodies().back().at("cursor"), 5);
    EXPECT_EQ(states.size(), 0);
}

TEST_F(HostileServiceTest, HostilePathsAndMalformedEventsChangeNothingOutsideTheStorage)
{
    startDevice();
    const QString music = device.music();
    const QString outside = device.home.file(u"outside"_s);
    // Two files outside the storage, one for the paths that aim at music and one for the paths
    // that aim at a dot file.
    device.home.write(u"outside/victim.mp3"_s, "precious");
    device.home.write(u"outside/.bashrc"_s, "export PATH=precious");
    // Both links lie inside the storage and point out of it, so a path can look harmless as text
    // and still lead outside.
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), (music + u"/out"_s).toUtf8().constData()), 0);
    ASSERT_EQ(
        ::symlink((outside + u"/victim.mp3"_s).toUtf8().constData(), (music + u"/link.mp3"_s).toUtf8().constData()), 0);
    // Where a path that climbs out of the storage would land.
    const QString climbed = QDir::cleanPath(music + u"/Rock/../../../.bashrc.mp3"_s);
    ASSERT_FALSE(QFileInfo::exists(climbed));
    const QStringList outsideBefore = filesUnder(outside);

    struct Hostile
    {
        const char *uid;
        std::string path;
    };
    // Climbing paths, an absolute path, a path through the linked folder, the linked file itself,
    // and the app's own metadata folder, with and without a leading "./".
    const std::vector<Hostile> hostile{
        {"00000000-0000-4000-8000-000000000001", "Rock/../../../.bashrc.mp3"},
        {"00000000-0000-4000-8000-000000000002", "Rock/../../outside/victim.mp3"},
        {"00000000-0000-4000-8000-000000000003", (outside + u"/victim.mp3"_s).toStdString()},
        {"00000000-0000-4000-8000-000000000004", "out/victim.mp3"},
        {"00000000-0000-4000-8000-000000000005", "link.mp3"},
        {"00000000-0000-4000-8000-000000000006", ".ondrel/db/library.sqlite"},
        {"00000000-0000-4000-8000-000000000007", "./.ondrel/x.mp3"},
    };
    json upserts = json::array();
    json deletes = json::array();
    int id = 0;
    for (const Hostile &h : hostile) {
        upserts.push_back(eventOf(++id, "track_upsert",
                                  {{"track_uid", h.uid},
                                   {"relative_path", h.path},
                                   {"content_sha256", hashOf('c')},
                                   {"size_bytes", 8},
                                   {"storage_state", "ready"}}));
        // A delete for each uid follows in a later answer, since deleting a track could reach a
        // file outside just as writing one could.
        deletes.push_back(eventOf(100 + id, "track_delete", {{"track_uid", h.uid}}));
    }
    // Malformed events among them: members of the wrong kind, a payload that names nothing.
    upserts.push_back(eventOf(++id, "track_delete", {{"track_uid", 42}}));
    upserts.push_back(
        eventOf(++id, "track_upsert",
                {{"track_uid", "00000000-0000-4000-8000-000000000009"}, {"relative_path", json::array({"x.mp3"})}}));
    upserts.push_back(eventOf(++id, "playlist_item_add", {{"playlist_uid", true}, {"track_uid", nullptr}}));
    upserts.push_back(
        eventOf(++id, "track_upsert",
                {{"track_uid", "00000000-0000-4000-8000-00000000000a"}, {"metadata_ciphertext", "AAAA"}}));
    upserts.push_back(eventOf(++id, "format_disk", {{"path", "/"}}));
    // Not even an object, so it has no id, type or payload to look at.
    upserts.push_back(17);
    // A well-formed event after them still applies.
    upserts.push_back(eventOf(++id, "playlist_upsert",
                              {{"playlist_uid", "6f1d2c3b-4a59-4e8f-9a0b-1c2d3e4f5a6b"}, {"name", "Still here"}}));
    // The first page announces more, so the deletes are fetched by a second request from the same
    // attempt; the last answer is quiet.
    answerSync({ok({{"events", upserts}, {"next_cursor", 50}, {"has_more_events", true}}),
                ok({{"events", deletes}, {"next_cursor", 200}}), ok({{"latest_cursor", 200}})});
    SyncLogCapture log;

    linkAndSync();

    EXPECT_EQ(device.sync().state().status, SyncStatus::upToDate) << errorOf().toStdString();
    // A missing record falls back to a default entry, so the comparison fails instead of reading
    // an empty optional.
    EXPECT_EQ(device.cursorRecord(kVault).value_or(models::SyncStateEntity{}).lastCursor, 200);
    EXPECT_EQ(filesUnder(outside), outsideBefore);
    EXPECT_EQ(test::fileBytes(outside + u"/victim.mp3"_s), "precious");
    EXPECT_EQ(test::fileBytes(outside + u"/.bashrc"_s), "export PATH=precious");
    EXPECT_FALSE(QFileInfo::exists(climbed));
    // The two links made above are all that may be left. The metadata folder is left out because
    // the app itself writes there.
    EXPECT_EQ(filesUnder(music, true), (QStringList{u"link.mp3"_s, u"out"_s})) << "nothing new in the storage";
    EXPECT_TRUE(QFileInfo(music + u"/.ondrel/db/library.sqlite"_s).isFile());
    EXPECT_EQ(log.linesWith(u"Skip malformed sync event"_s).size(), 8);
    for (const Hostile &h : hostile)
        EXPECT_FALSE(track(QString::fromLatin1(h.uid)).has_value()) << h.path;
    test::await(device.library().refreshStateFromDb());
    EXPECT_TRUE(device.library().state().tracks.isEmpty());
    ASSERT_EQ(device.library().state().playlists.size(), 1);
    EXPECT_EQ(device.library().state().playlists.first().name, u"Still here"_s);
    EXPECT_EQ(temporary.downloads(), QStringList{});
}

TEST_F(HostileServiceTest, AnAnswerOfAnUnreadableShapeFailsTheAttemptAndAppliesNothing)
{
    startDevice();
    answerSync({ok({{"latest_cursor", 0}})});
    linkAndSync();
    ASSERT_EQ(device.sync().state().status, SyncStatus::upToDate);

    // A valid event with a name of its own: if it showed up, part of an unreadable answer would
    // have been applied.
    const json playlist = eventOf(
        3, "playlist_upsert", {{"playlist_uid", "6f1d2c3b-4a59-4e8f-9a0b-1c2d3e4f5a6b"}, {"name", "Never applied"}});
    // A payload that is text, a task list that is text, and an event list that is text. In the
    // first, the good event stands before the bad one, so the answer has to be read as a whole
    // before anything is applied.
    const std::vector<json> unreadable{
        {{"events", json::array({playlist, json{{"id", 4}, {"type", "track_delete"}, {"payload", "x"}}})},
         {"next_cursor", 4}},
        {{"events", json::array({json{{"id", 3}}})}, {"republish_tasks", "all"}, {"next_cursor", 4}},
        {{"events", "everything"}, {"next_cursor", 4}},
    };
    for (const json &answer : unreadable) {
        answerSync({ok(answer)});
        const int before = syncCount();
        device.skip(2s);
        start(device.sync().syncSelectedStorage());
        finish();
        EXPECT_EQ(device.sync().state().status, SyncStatus::error) << answer.dump();
        EXPECT_FALSE(errorOf().isEmpty()) << answer.dump();
        // The first request and three repetitions; finish() lets the waits between them pass.
        EXPECT_EQ(syncCount() - before, 4) << "repeated like any failure a repetition may cure";
        // The answers carry next_cursor 4, and storing it would skip the events that could not be
        // read.
        EXPECT_EQ(device.cursorRecord(kVault).value_or(models::SyncStateEntity{}).lastCursor, 0) << answer.dump();
    }
    test::await(device.library().refreshStateFromDb());
    EXPECT_TRUE(device.library().state().playlists.isEmpty());
}

TEST_F(HostileServiceTest, ForgedAndMisplacedBlobsWriteNothingOutsideAndLeaveNoTemporaryFile)
{
    makeSong(u"Source.flac"_s, u"Source"_s);
    startDevice();
    const QString music = device.music();
    const QString outside = device.home.file(u"outside"_s);
    device.home.write(u"outside/victim.mp3"_s, "precious");
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), (music + u"/out"_s).toUtf8().constData()), 0);
    const QStringList outsideBefore = filesUnder(outside);
    // Kept to compare with the one blob that should arrive.
    const QByteArray source = test::fileBytes(device.musicFile(u"Source.flac"_s));

    // Real blobs of this account, encrypted for the content they are handed out for.
    const auto blobFor = [&](const std::string &content) {
        const auto path = test::await(
            device.e2ee().encryptFileForUpload(QString::fromStdString(content), device.musicFile(u"Source.flac"_s)));
        EXPECT_TRUE(path);
        const QByteArray bytes = test::fileBytes(path.value_or(QString()));
        QFile::remove(path.value_or(QString()));
        return bytes.toStdString();
    };
    const std::string forged = hashOf('1'), replayed = hashOf('2'), climbing = hashOf('3'), linked = hashOf('4');
    std::string tampered = blobFor(forged);
    // back() on an empty string is undefined, so the blob is checked before its last byte is
    // changed.
    ASSERT_FALSE(tampered.empty());
    // Flips a single bit of the last byte, the smallest damage the decryption has to notice.
    tampered.back() = char(tampered.back() ^ 0x01);
    service.answer("GET", "/blob/forged", 200, tampered);
    // A genuine blob, but encrypted for another content id. It must be refused for the id it is
    // handed out for, although nothing in it was altered.
    service.answer("GET", "/blob/replayed", 200, blobFor(climbing)); // another content's blob
    service.answer("GET", "/blob/climbing", 200, blobFor(climbing));
    service.answer("GET", "/blob/linked", 200, blobFor(linked));

    const auto upsert = [](int id, const char *uid, const std::string &path, const std::string &content) {
        return eventOf(id, "track_upsert",
                       {{"track_uid", uid}, {"relative_path", path}, {"content_sha256", content}, {"size_bytes", 10}});
    };
    const std::string base = service.baseUrl().toString().toStdString();
    // The path given here is separate from the one in the event. For the last two tracks the event
    // has an "encrypted/" path, and the service's path is the one that aims at the outside.
    const auto url = [&](const std::string &content, const std::string &blob, const std::string &servicePath) {
        return json{{"content_sha256", content},
                    {"status", "ready"},
                    {"download_url", base + "/blob/" + blob},
                    {"relative_path", servicePath}};
    };
    // The events announce the four tracks, the second answer hands out their addresses, and the
    // third ends the attempt.
    answerSync(
        {ok({{"latest_cursor", 4},
             {"events",
              {upsert(1, "00000000-0000-4000-8000-0000000000f1", "Forged.mp3", forged),
               upsert(2, "00000000-0000-4000-8000-0000000000f2", "Replayed.mp3", replayed),
               upsert(3, "00000000-0000-4000-8000-0000000000f3", "encrypted/3f2a91c077", climbing),
               upsert(4, "00000000-0000-4000-8000-0000000000f4", "encrypted/4e5d6c7b8a", linked)}}}),
         ok({{"latest_cursor", 4},
             {"download_urls",
              {url(forged, "forged", "Forged.mp3"), url(replayed, "replayed", "Replayed.mp3"),
               url(climbing, "climbing", "../../../outside/victim.mp3"), url(linked, "linked", "out/stolen.mp3")}}}),
         ok({{"latest_cursor", 4}})});
    SyncLogCapture log;

    linkAndSync();

    EXPECT_EQ(device.sync().state().status, SyncStatus::upToDate) << errorOf().toStdString();
    // Outside the storage nothing changed; inside, only the blob that verified arrived, under
    // the service's path cut down to a place inside.
    EXPECT_EQ(filesUnder(outside), outsideBefore);
    EXPECT_EQ(test::fileBytes(outside + u"/victim.mp3"_s), "precious");
    // "../../../outside/victim.mp3" lost its climbing parts and became outside/victim.mp3 within
    // the music folder. "out/stolen.mp3" would have passed through the link and was not written.
    EXPECT_EQ(filesUnder(music, true), (QStringList{u"Source.flac"_s, u"out"_s, u"outside/victim.mp3"_s}));
    EXPECT_EQ(test::fileBytes(music + u"/outside/victim.mp3"_s), source);
    EXPECT_EQ(temporary.downloads(), QStringList{}) << "no temporary download is left";
    EXPECT_EQ(log.linesWith(u"Download failed for "_s + QString::fromStdString(forged)).size(), 1);
    EXPECT_EQ(log.linesWith(u"Download failed for "_s + QString::fromStdString(replayed)).size(), 1);
    // Logged as skipped and not as failed: the blob itself is genuine, but its place is refused.
    EXPECT_EQ(log.linesWith(u"Download skipped for "_s + QString::fromStdString(linked)).size(), 1);
    // The forged contents wait 30 seconds and are not reported as missing.
    for (const std::string &content : {forged, replayed})
        EXPECT_EQ(device.clock.nowUtc().secsTo(device.transfers().downloadRetryAt(QString::fromStdString(content))), 30)
            << content;
    // An entry here would mean that the device reports the content as missing, although the
    // service did deliver something.
    EXPECT_TRUE(test::await(device.failureQueue().takeDue(kVault)).isEmpty());
    const auto placed = track(u"00000000-0000-4000-8000-0000000000f3"_s);
    ASSERT_TRUE(placed);
    EXPECT_TRUE(placed->hasLocalFile);
    EXPECT_EQ(placed->path, u"outside/victim.mp3"_s);
    for (const char *uid : {"00000000-0000-4000-8000-0000000000f1", "00000000-0000-4000-8000-0000000000f2",
                            "00000000-0000-4000-8000-0000000000f4"}) {
        const auto waiting = track(QString::fromLatin1(uid));
        // The tracks stay in the library without a local file, so a bad blob does not cost the
        // entry.
        ASSERT_TRUE(waiting) << uid;
        EXPECT_FALSE(waiting->hasLocalFile) << uid;
    }
}

TEST_F(HostileServiceTest, TransferAddressesThatAreNoWebAddressesAreNeverUsed)
{
    makeSong(u"Blue.mp3"_s, u"Blue in Green"_s);
    startDevice();
    const auto hash = test::await(device.e2ee().computeContentIdForFilePath(device.musicFile(u"Blue.mp3"_s)));
    ASSERT_TRUE(hash);
    const QString outside = device.home.file(u"outside"_s);
    device.home.write(u"outside/victim.mp3"_s, "precious");
    const QStringList outsideBefore = filesUnder(outside);
    // Points at an existing local file: an upload would write over it, and a download would copy
    // it into the library.
    const std::string local = QUrl::fromLocalFile(outside + u"/victim.mp3"_s).toString().toStdString();
    const std::string wanted = hashOf('d');
    // The service asks for this device's file to be "uploaded" over a local file, and hands
    // out a local file as the download of a wanted content.
    answerSync({ok({{"latest_cursor", 1},
                    {"events", json::array({eventOf(1, "track_upsert",
                                                    {{"track_uid", "00000000-0000-4000-8000-0000000000d1"},
                                                     {"relative_path", "Wanted.mp3"},
                                                     {"content_sha256", wanted},
                                                     {"size_bytes", 8}})})},
                    {"republish_tasks", json::array({json{{"content_sha256", hash->toStdString()},
                                                          {"upload_intent", {{"upload_url", local}}}}})}}),
                ok({{"latest_cursor", 1},
                    {"download_urls", json::array({json{{"content_sha256", wanted}, {"download_url", local}}})}}),
                ok({{"latest_cursor", 1}})});
    SyncLogCapture log;

    linkAndSync();

    EXPECT_EQ(test::fileBytes(outside + u"/victim.mp3"_s), "precious");
    EXPECT_EQ(filesUnder(outside), outsideBefore);
    // Wanted.mp3 is missing from the list, so the local file was not taken for the download.
    EXPECT_EQ(filesUnder(device.music(), true), QStringList{u"Blue.mp3"_s});
    EXPECT_EQ(log.linesWith(u"Republish upload failed for "_s + *hash).size(), 1);
    EXPECT_EQ(log.linesWith(u"Download failed for "_s + QString::fromStdString(wanted)).size(), 1);
    EXPECT_FALSE(syncBodies().at(1).contains("uploaded")) << "nothing was uploaded";
    EXPECT_EQ(temporary.downloads(), QStringList{});
    EXPECT_EQ(QDir(device.home.file(u"tmp"_s)).entryList({u"ondrel_e2ee_*"_s}, QDir::Files | QDir::Hidden),
              QStringList{});
    // The second answer no longer asks for the upload, so no task is left open and the attempt
    // ends normally. With the task repeated it would end as pending, as in the test of failed
    // uploads.
    EXPECT_EQ(device.sync().state().status, SyncStatus::upToDate) << errorOf().toStdString();
}

} // namespace
