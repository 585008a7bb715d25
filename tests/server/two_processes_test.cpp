// Two service processes on one data folder and one metadata store (SQLite, or PostgreSQL under
// tests/server/with_postgres.sh): nothing a request needs lives in one process's memory, and
// requests of one account racing on both processes stay exact.
#include "raw_http_connection.h"
#include "sync_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <csignal>
#include <latch>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

using namespace ondrel::servertest;
using nlohmann::json;

namespace {

// The track id is new on each call, so two calls never give the same body. Tests rely on that to
// count operations and to reuse a key with a different body. The track has no local file, so there
// is nothing to upload.
json oneTrack() { return {{"cursor", 0}, {"operations", {trackUpsert(newUuid(), std::string(64, 'a'), 10, false)}}}; }

// Two processes sharing everything, with one clock between them.
struct TwoServers
{
    // The second process is given a pointer to the first, so first must be declared, and thus
    // started, before second. On destruction the second goes first.
    explicit TwoServers(json config = json::object())
        : first(optionsWith(config, nullptr)), second(optionsWith(config, &first))
    {}

    static ServerProcess::Options optionsWith(const json &config, const ServerProcess *sharedWith)
    {
        ServerProcess::Options options;
        options.config = config;
        options.sharedWith = sharedWith;
        return options;
    }

    // Even numbers give the first process and odd ones the second, so a loop counter passed in
    // alternates between them.
    ServerProcess &at(int i) { return i % 2 ? second : first; }
    // The second clock is set to the first one's time instead of being advanced by the same step,
    // so the two cannot drift apart.
    void advance(std::chrono::milliseconds by)
    {
        first.advance(by);
        second.setTimeMs(first.timeMs());
    }

    ServerProcess first;
    ServerProcess second;
};

// A transfer to a URL that the service handed out. One of its own blob URLs goes to the process
// that did not sign it (a load balancer may pick either: their signing key and blob folder are
// shared); any other URL (an S3 bucket) goes to its own host.
httplib::Result transfer(TwoServers &servers, const std::string &url, const std::string *bytes)
{
    const auto pathAt = url.find('/', url.find("://") + 3);
    const std::string origin = url.substr(0, pathAt);
    const std::string target = url.substr(pathAt);
    std::unique_ptr<httplib::Client> client;
    if (origin == servers.first.baseUrl())
        client = std::make_unique<httplib::Client>(servers.second.client());
    else if (origin == servers.second.baseUrl())
        client = std::make_unique<httplib::Client>(servers.first.client());
    else
        client = std::make_unique<httplib::Client>(origin);
    // Null bytes mean a download; otherwise the bytes are uploaded.
    return bytes ? client->Put(target, *bytes, "application/octet-stream") : client->Get(target);
}

// Every event another device sees from cursor 0 on, page by page (small pages: more chances
// for a race to show).
std::vector<json> pullAll(ServerProcess &server, const Device &device, const std::string &vault)
{
    // A device's own events are not in its pages, so callers pass a device that did not write what
    // they count. On a refused page the failure is recorded and the events gathered so far are
    // returned, which ends the loop instead of asking for the same page forever.
    std::vector<json> events;
    std::int64_t cursor = 0;
    for (;;) {
        const auto page = syncVault(server, device, vault, {{"cursor", cursor}, {"limit", 50}});
        EXPECT_EQ(page.status, 200) << page.body;
        if (page.status != 200)
            break;
        for (const auto &event : page.body["events"])
            events.push_back(event);
        cursor = page.body["next_cursor"];
        if (!page.body["has_more_events"].get<bool>())
            break;
    }
    return events;
}

// Events without a track id give an empty string instead of throwing.
std::string trackOf(const json &event) { return event["payload"].value("track_uid", ""); }

} // namespace

TEST(TwoProcesses, DevicesAlternatingBetweenProcessesSeeOneAccount)
{
    TwoServers servers;
    ServerProcess &first = servers.first;
    ServerProcess &second = servers.second;

    // A code asked for on one process holds the address's cooldown on the other and is
    // verified there.
    const std::string email = "both@example.com";
    const auto request = [&](ServerProcess &server) {
        return server.client().Post("/v1/auth/email/request", json{{"email", email}}.dump(), "application/json");
    };
    auto asked = request(first);
    ASSERT_TRUE(asked && asked->status == 200);
    auto again = request(second);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 429) << again->body;
    Device a{newUuid(), {}};
    // The code is read from the first process, where it was asked for, and handed to the second.
    // Were there no code, the empty string would be refused and the assertion below would report
    // it.
    auto verified = second.client().Post(
        "/v1/auth/email/verify",
        json{{"email", email}, {"code", first.latestMailboxCode(email).value_or("")}, {"device_uid", a.uid}}.dump(),
        "application/json");
    ASSERT_TRUE(verified && verified->status == 200) << (verified ? verified->body : "no answer");
    a.token = jsonOf(verified).value("access_token", "");
    // Device b logs in with the same address, so the clock has to pass the cooldown that the 429
    // above showed.
    servers.advance(std::chrono::seconds(61));
    Device b = loginDevice(second, email);
    const std::string vault = createVault(first, a);

    // An idempotent request answered by one process is answered the same by the other.
    const std::string key = newUuid();
    const json body = oneTrack();
    const auto answer = syncVault(first, a, vault, body, key);
    ASSERT_EQ(answer.status, 200) << answer.body;
    const auto replay = syncVault(second, a, vault, body, key);
    EXPECT_EQ(replay.status, 200);
    EXPECT_EQ(replay.body, answer.body);
    // oneTrack() makes a new track id, so this is a different body under a used key, which the
    // other process must refuse as well.
    const auto reused = syncVault(second, a, vault, oneTrack(), key);
    EXPECT_EQ(reused.status, 422) << reused.body;

    // Both devices write at once, each alternating between the processes: every operation is
    // applied exactly once and both processes page the same log.
    constexpr int kRounds = 12;
    std::vector<std::thread> writers;
    for (Device *device : {&a, &b}) {
        // The device pointer is captured by value because the loop variable changes while the
        // threads run. Each request has a new key, so none of them can be taken for a replay.
        writers.emplace_back([&, device] {
            for (int i = 0; i < kRounds; ++i) {
                const auto sent = syncVault(servers.at(i), *device, vault, oneTrack(), newUuid());
                EXPECT_EQ(sent.status, 200) << sent.body;
            }
        });
    }
    for (auto &w : writers)
        w.join();
    // Each device pulls the other's operations (ids may skip values a rolled-back attempt took).
    for (ServerProcess *server : {&first, &second}) {
        // Device b sees a's 12 rounds and the keyed request from above, 13 in all; device a sees
        // b's 12. The replay and the refused body add nothing.
        for (const auto &[device, expected] : {std::pair{&b, kRounds + 1}, std::pair{&a, kRounds}}) {
            const auto pull = syncVault(*server, *device, vault, {{"cursor", 0}, {"limit", 500}});
            ASSERT_EQ(pull.status, 200) << pull.body;
            // The list's size and the set's size are both compared: a lost event lowers both,
            // while an event listed twice makes them differ.
            std::set<std::int64_t> ids;
            for (const auto &event : pull.body["events"])
                ids.insert(event["id"].template get<std::int64_t>());
            EXPECT_EQ(pull.body["events"].size(), std::size_t(expected));
            EXPECT_EQ(ids.size(), std::size_t(expected));
        }
    }
}

TEST(TwoProcesses, TwoDevicesSyncALibraryWithUploadsDownloadsAndDeletesThroughEitherProcess)
{
    TwoServers servers;
    const std::string email = "library@example.com";
    const Device a = loginDevice(servers.first, email);
    servers.advance(std::chrono::seconds(61));
    const Device b = loginDevice(servers.second, email);
    const std::string vault = createVault(servers.second, a);

    // Device a adds three tracks with their files; each request goes to the next process, and
    // every transfer to the other one than the process that signed its URL.
    struct Track
    {
        std::string uid;
        std::string hash;
        std::string blob;
    };
    std::vector<Track> tracks;
    for (int i = 0; i < 3; ++i) {
        // The plain sizes are 1000, 1777 and 2554 and each blob has its own fill character, so a
        // mix-up between tracks shows in the length and in the content. The hashes are made up and
        // differ in their last character.
        const std::uint64_t plain = 1000 + 777 * i;
        tracks.push_back({newUuid(), std::string(63, 'a') + "123"[i], blobOfSize(plain, char('p' + i))});
    }
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Track &track = tracks[i];
        // The operation states the plain size. blobOfSize adds 35 bytes, 4 for "NVB2" and 31 more,
        // so the first blob has 1035 bytes and 1035 - 35 gives 1000 again.
        const auto sent =
            syncVault(servers.at(int(i)), a, vault,
                      {{"operations", {trackUpsert(track.uid, track.hash, track.blob.size() - 35, true)}}}, newUuid());
        ASSERT_EQ(sent.status, 200) << sent.body;
        // Stays null when no task names this track's hash, and the assertion below then shows the
        // whole answer.
        json intent;
        for (const auto &task : sent.body["republish_tasks"])
            if (task["content_sha256"] == track.hash)
                intent = task["upload_intent"];
        ASSERT_TRUE(intent.is_object()) << sent.body;
        const auto put = transfer(servers, intent["upload_url"], &track.blob);
        ASSERT_TRUE(put && put->status == 200) << (put ? put->body : "no answer");
        // For i = 0 the first process took the operation and this report goes to the second, so
        // the report is judged by a process that did not hand out the task.
        const auto reported = syncVault(servers.at(int(i) + 1), a, vault,
                                        {{"cursor", 0}, {"uploaded", {{{"content_sha256", track.hash}}}}});
        EXPECT_EQ(reported.body["uploaded_ready"], json::array({track.hash})) << reported.body;
    }

    // Device b sees the library through one process and fetches the files through the other.
    std::int64_t cursor = 0;
    std::set<std::string> ready;
    std::set<std::string> known;
    // Three upserts and three storage events in pages of two take more than one page, so both
    // processes serve part of the log. The bound of ten keeps a cursor that does not advance from
    // looping forever; the counts below would then fail.
    for (int page = 0; page < 10; ++page) {
        const auto pulled = syncVault(servers.at(page), b, vault, {{"cursor", cursor}, {"limit", 2}});
        ASSERT_EQ(pulled.status, 200) << pulled.body;
        for (const auto &event : pulled.body["events"]) {
            if (event["type"] == "track_upsert")
                known.insert(trackOf(event));
            if (event["type"] == "track_storage_ready")
                ready.insert(event["payload"]["content_sha256"].get<std::string>());
        }
        cursor = pulled.body["next_cursor"];
        if (!pulled.body["has_more_events"].get<bool>())
            break;
    }
    EXPECT_EQ(known.size(), tracks.size());
    EXPECT_EQ(ready.size(), tracks.size());
    // The wants are objects with a content_sha256 member here, where other requests list the bare
    // hashes.
    json wanted = json::array();
    for (const auto &track : tracks)
        wanted.push_back({{"content_sha256", track.hash}});
    const auto urls = syncVault(servers.first, b, vault, {{"cursor", cursor}, {"want_downloads", wanted}});
    ASSERT_EQ(urls.status, 200) << urls.body;
    ASSERT_EQ(urls.body["download_urls"].size(), tracks.size()) << urls.body;
    for (const auto &link : urls.body["download_urls"]) {
        // Links are matched to tracks by hash, so their order in the answer does not matter. The
        // check for the end iterator must come before the blob is compared through it.
        const auto track = std::find_if(tracks.begin(), tracks.end(),
                                        [&](const Track &t) { return t.hash == link["content_sha256"]; });
        ASSERT_NE(track, tracks.end());
        const auto got = transfer(servers, link["download_url"], nullptr);
        ASSERT_TRUE(got && got->status == 200);
        EXPECT_EQ(got->body, track->blob);
    }

    // Device a deletes one track through one process; b's next pull through the other shows it.
    const auto deleted = syncVault(servers.second, a, vault,
                                   {{"operations", {{{"type", "track_delete"}, {"payload", {{"track_uid", tracks[1].uid}}}}}}},
                                   newUuid());
    ASSERT_EQ(deleted.status, 200) << deleted.body;
    // The cursor still stands at the end of the log as it was before the delete, so the delete
    // must be the one event that comes back.
    const auto after = syncVault(servers.first, b, vault, {{"cursor", cursor}});
    ASSERT_EQ(after.status, 200) << after.body;
    ASSERT_EQ(after.body["events"].size(), 1u) << after.body;
    EXPECT_EQ(after.body["events"][0]["type"], "track_delete");
    EXPECT_EQ(trackOf(after.body["events"][0]), tracks[1].uid);
}

TEST(TwoProcesses, TheSameKeySentToBothProcessesAtOnceIsAppliedOnceAndAnsweredTheSame)
{
    TwoServers servers;
    // The writer and the reader are two devices of one account. The reader sends no operations, so
    // it will see all the events of the writer.
    const Device a = loginDevice(servers.first, "same-key@example.com");
    servers.advance(std::chrono::seconds(61));
    const Device reader = loginDevice(servers.second, "same-key@example.com");
    const std::string vault = createVault(servers.first, a);

    constexpr int kKeys = 10;
    std::vector<std::pair<std::string, json>> requests;
    for (int i = 0; i < kKeys; ++i)
        requests.emplace_back(newUuid(), oneTrack());
    // Sized before the threads start, and each thread writes a slot of its own, so no lock is
    // needed.
    std::vector<std::array<Answer, 2>> answers(kKeys);
    // Holds the 20 threads back until the last has arrived, so that the two requests with one key
    // really overlap. The count must match the number of threads, or they would wait forever.
    std::latch go(2 * kKeys);
    std::vector<std::thread> threads;
    for (int i = 0; i < kKeys; ++i) {
        for (int side = 0; side < 2; ++side) {
            threads.emplace_back([&, i, side] {
                go.arrive_and_wait();
                answers[i][side] = syncVault(servers.at(side), a, vault, requests[i].second, requests[i].first);
            });
        }
    }
    for (auto &t : threads)
        t.join();

    for (int i = 0; i < kKeys; ++i) {
        EXPECT_EQ(answers[i][0].status, 200) << answers[i][0].body;
        // Either side may be the one that did the work. Equal bodies mean that the other waited
        // for or found that result instead of applying the request again or failing.
        EXPECT_EQ(answers[i][0].body, answers[i][1].body);
    }
    const auto events = pullAll(servers.second, reader, vault);
    std::multiset<std::string> applied;
    for (const auto &event : events)
        applied.insert(trackOf(event));
    // The total shows that nothing was applied beyond the ten requests; the counts per track below
    // show that each was applied once and that no duplicate hides a missing one.
    EXPECT_EQ(events.size(), std::size_t(kKeys));
    for (const auto &[key, body] : requests)
        EXPECT_EQ(applied.count(body["operations"][0]["payload"]["track_uid"].get<std::string>()), 1u);
}

TEST(TwoProcesses, AQuotaAdmittedOnBothProcessesAtOnceIsNeverExceeded)
{
    constexpr int kDailyRequests = 15;
    TwoServers servers(json{{"quotas", {{"daily_sync_requests", kDailyRequests}}}});
    const Device a = loginDevice(servers.first, "quota-race@example.com");
    const std::string vault = createVault(servers.first, a);

    constexpr int kThreadsPerProcess = 4;
    constexpr int kRequestsPerThread = 8;
    std::atomic<int> admitted{0};
    std::atomic<int> refused{0};
    std::latch go(2 * kThreadsPerProcess);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2 * kThreadsPerProcess; ++t) {
        threads.emplace_back([&, t] {
            go.arrive_and_wait();
            for (int i = 0; i < kRequestsPerThread; ++i) {
                // Each thread stays with one process, four on either side, so the quota is used up
                // from both at the same time. Every request has a new key and body and counts by
                // itself.
                const auto sent = syncVault(servers.at(t), a, vault, oneTrack(), newUuid());
                if (sent.status == 200)
                    ++admitted;
                else if (sent.status == 429 && sent.body.value("code", "") == "SYNC_DAILY_QUOTA_EXCEEDED")
                    ++refused;
                else
                    ADD_FAILURE() << sent.status << " " << sent.body;
            }
        });
    }
    for (auto &t : threads)
        t.join();
    // 8 threads send 8 requests each, 64 in all: 15 must be admitted and the other 49 refused. A
    // counter kept per process would admit up to 30.
    EXPECT_EQ(admitted, kDailyRequests);
    EXPECT_EQ(refused, 2 * kThreadsPerProcess * kRequestsPerThread - kDailyRequests);

    // The next UTC day: a reader finds exactly the admitted requests' operations.
    servers.advance(std::chrono::hours(24));
    // The reader's own pulls count as sync requests too, so they would be refused before the day
    // has changed.
    const Device reader = loginDevice(servers.second, "quota-race@example.com");
    EXPECT_EQ(pullAll(servers.second, reader, vault).size(), std::size_t(kDailyRequests));
}

TEST(TwoProcesses, AReaderPagingWhileBothProcessesWriteSeesEveryEventExactlyOnce)
{
    TwoServers servers;
    const std::string email = "cursor-race@example.com";
    const Device a = loginDevice(servers.first, email);
    servers.advance(std::chrono::seconds(61));
    const Device b = loginDevice(servers.second, email);
    servers.advance(std::chrono::seconds(61));
    const Device reader = loginDevice(servers.first, email);
    const std::string vault = createVault(servers.first, a);

    constexpr int kRequestsPerWriter = 10;
    constexpr int kOpsPerRequest = 3;
    // Guards writtenTracks, which all four writers fill.
    std::mutex written;
    std::set<std::string> writtenTracks;
    std::atomic<int> writersLeft{4};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            // Writers 0 and 1 share device a, 2 and 3 share device b, so requests of one device
            // race with each other too.
            const Device &device = w < 2 ? a : b;
            for (int i = 0; i < kRequestsPerWriter; ++i) {
                json operations = json::array();
                std::vector<std::string> uids;
                for (int k = 0; k < kOpsPerRequest; ++k) {
                    uids.push_back(newUuid());
                    operations.push_back(trackUpsert(uids.back(), std::string(64, 'b'), 10, false));
                }
                // Starting from w + i, the writers do not all turn to the same process in the same
                // round.
                const auto sent = syncVault(servers.at(w + i), device, vault, {{"operations", operations}}, newUuid());
                EXPECT_EQ(sent.status, 200) << sent.body;
                if (sent.status == 200) {
                    std::lock_guard lock(written);
                    writtenTracks.insert(uids.begin(), uids.end());
                }
            }
            --writersLeft;
        });
    }

    // The reader pages with small pages, alternating processes, while the writers go on, then
    // until nothing is left once they are done.
    std::map<std::string, int> seen;
    std::set<std::int64_t> ids;
    std::int64_t cursor = 0;
    for (int round = 0;; ++round) {
        // Read before the page is fetched. If it were read afterwards, a writer could commit its
        // last events between the page and the check, and the loop would end without them.
        const bool writersDone = writersLeft == 0;
        const auto page = syncVault(servers.at(round), reader, vault, {{"cursor", cursor}, {"limit", 4}});
        if (page.status != 200) {
            // Breaks out instead of using a fatal assertion: returning from here would destroy
            // threads that have not been joined, which ends the whole program.
            ADD_FAILURE() << page.status << " " << page.body;
            break;
        }
        for (const auto &event : page.body["events"]) {
            ++seen[trackOf(event)];
            const std::int64_t id = event["id"];
            // The cursor is still the one the page was asked with. The danger tested here is an
            // event that becomes visible late: if 8 is shown before 7 is committed, a reader that
            // has moved on to 8 never gets 7, and the counts below come out short.
            EXPECT_GT(id, cursor);
            EXPECT_TRUE(ids.insert(id).second) << "event " << id << " seen twice";
        }
        cursor = page.body["next_cursor"];
        if (writersDone && !page.body["has_more_events"].get<bool>())
            break;
    }
    for (auto &w : writers)
        w.join();

    // Compared before the loop below, because seen[uid] adds an entry with count 0 for a track
    // that was missed.
    EXPECT_EQ(seen.size(), writtenTracks.size());
    for (const auto &uid : writtenTracks)
        EXPECT_EQ(seen[uid], 1) << uid;
    // 4 writers with 10 requests of 3 operations make 120 tracks, so a refused request cannot go
    // unnoticed.
    EXPECT_EQ(writtenTracks.size(), std::size_t(4 * kRequestsPerWriter * kOpsPerRequest));
}

TEST(TwoProcesses, AProcessKilledMidRequestLeavesItWholeOrAbsentAndItsRetryOnTheOtherAnswersRight)
{
    TwoServers servers;
    const std::string email = "kill-one@example.com";
    const Device a = loginDevice(servers.first, email);
    servers.advance(std::chrono::seconds(61));
    const Device b = loginDevice(servers.second, email);
    const std::string vault = createVault(servers.first, a);

    json operations = json::array();
    // A thousand operations make the request long enough for the kill to have a chance of landing
    // inside it. The hashes start with 'c', which sets them apart from the 'a' hashes that device
    // b writes.
    for (int i = 0; i < 1000; ++i)
        operations.push_back(trackUpsert(newUuid(), std::string(63, 'c') + "0123456789"[i % 10], 100 + i, true));
    const json body = {{"cursor", 0}, {"limit", 500}, {"operations", operations}};
    const std::string text = body.dump();
    const std::string key = newUuid();

    // Device b keeps syncing on the second process the whole time.
    std::atomic<bool> stop{false};
    std::atomic<int> served{0};
    std::thread other([&] {
        while (!stop) {
            const auto sent = syncVault(servers.second, b, vault, oneTrack(), newUuid());
            EXPECT_EQ(sent.status, 200) << sent.body;
            ++served;
        }
    });
    {
        RawHttpConnection cut(servers.first.port());
        cut.send("POST /v1/vaults/" + vault + "/sync HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "Content-Length: " + std::to_string(text.size()) + "\r\nAuthorization: Bearer " + a.token
                 + "\r\nIdempotency-Key: " + key + "\r\n\r\n" + text);
        // Follows the send at once, without reading an answer. The request may not have been read,
        // may be half done or may be committed, and the test has to hold in each case.
        servers.first.kill();
    }
    // Requiring three more requests after the kill shows that the dead process left nothing behind
    // that blocks the survivor. One alone could have been nearly finished at the kill.
    const int servedAtKill = served;
    // The other process goes on serving after the kill.
    while (served < servedAtKill + 3)
        std::this_thread::yield();
    stop = true;
    other.join();

    // Read as device b, whose own events are passed over, so these are device a's operations.
    const auto ofDeviceA = [&] {
        int count = 0;
        for (const auto &event : pullAll(servers.second, b, vault))
            count += event["payload"]["content_sha256"].get<std::string>()[0] == 'c';
        return count;
    };
    const int before = ofDeviceA();
    // Any number in between would mean that part of the request was committed.
    EXPECT_TRUE(before == 0 || before == 1000) << before;

    // The player sends the same request again with the same key; a load balancer routes it to
    // the survivor.
    const auto retry = syncVault(servers.second, a, vault, body, key);
    ASSERT_EQ(retry.status, 200) << retry.body;
    // Right in both cases: if the request was committed before the kill, its stored answer is
    // given back; if not, it is applied now. The count of 1000 that follows rules out a second
    // application.
    EXPECT_EQ(retry.body["applied_ops"], 1000);
    EXPECT_EQ(ofDeviceA(), 1000);
    const auto again = syncVault(servers.second, a, vault, body, key);
    EXPECT_EQ(again.body, retry.body);

    // The killed process starts again on the shared data and answers the key the same way.
    servers.first.start();
    EXPECT_EQ(syncVault(servers.first, a, vault, body, key).body, retry.body);
}

TEST(TwoProcesses, AProcessStartingOnTheSharedFolderKeepsTheUploadTheOtherIsReceiving)
{
    ONDREL_SKIP_WHEN_BLOBS_IN_S3();
    // The processes are started one by one here, because the second must come up in the middle of
    // the upload.
    ServerProcess first;
    const Device a = loginDevice(first, "upload-kept@example.com");
    const std::string vault = createVault(first, a);
    const std::string hash(64, 'd');
    const std::uint64_t plain = 6u << 20;
    const auto sent = syncVault(first, a, vault, {{"operations", {trackUpsert(newUuid(), hash, plain, true)}}});
    ASSERT_EQ(sent.status, 200) << sent.body;
    const json intent = sent.body["republish_tasks"][0]["upload_intent"];
    const std::string blob = blobOfSize(plain);
    const auto incoming = first.dataDir() / "blobs" / "incoming";

    RawHttpConnection upload(first.port());
    // The watch is set up before the first byte is sent, so the first write into the folder cannot
    // be missed.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(watch, incoming.c_str(), IN_MODIFY);
    // The head is given the size of the whole blob but only the first 2 MiB follow, so the service
    // is left waiting with an unfinished upload.
    upload.send(putHead(localTarget(first, intent["upload_url"]), blob.size()) + blob.substr(0, 2u << 20));
    pollfd p{watch, POLLIN, 0};
    // Waits up to 20 seconds for a write. A timeout gives 0 and an error -1, so both count as not
    // receiving.
    const bool receiving = ::poll(&p, 1, 20'000) == 1;
    ::close(watch);
    // Without a partly written file on disk the start of the second process would prove nothing,
    // so the test stops here.
    ASSERT_TRUE(receiving) << "the upload never reached the disk";

    ServerProcess::Options options;
    options.sharedWith = &first;
    ServerProcess second(options); // its blob store opens the shared folder while the upload runs

    // The rest of the blob, 4 MiB and 35 bytes. If the second process had cleared the folder on
    // its start, the upload could not be completed or would not be found afterwards.
    upload.send(blob.substr(2u << 20));
    const auto answer = upload.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
    const auto reported = syncVault(second, a, vault, {{"cursor", 1}, {"uploaded", {{{"content_sha256", hash}}}}});
    EXPECT_EQ(reported.body["uploaded_ready"], json::array({hash})) << reported.body;
    // The finished upload has left the folder for incoming data, and no remainder is left behind.
    EXPECT_TRUE(std::filesystem::is_empty(incoming));
}

TEST(TwoProcesses, ARefreshTokenSentToBothProcessesAtOnceIsHonouredOnceAndItsReuseEndsTheLogin)
{
    TwoServers servers;
    const LoginTokens tokens = servers.first.login("refresh-race@example.com");
    std::array<Answer, 2> answers;
    std::latch go(2);
    std::vector<std::thread> threads;
    for (int side = 0; side < 2; ++side) {
        threads.emplace_back([&, side] {
            go.arrive_and_wait();
            answers[side] = answerOf(servers.at(side).client().Post(
                "/v1/auth/refresh", json{{"refresh_token", tokens.refreshToken}}.dump(), "application/json"));
        });
    }
    for (auto &t : threads)
        t.join();
    // Either process may win, so the statuses are compared without regard to order.
    const std::multiset<int> statuses = {answers[0].status, answers[1].status};
    EXPECT_EQ(statuses, (std::multiset<int>{200, 401}));
    // The second use was a reuse: the login's whole family ends, the new pair included.
    const Answer &honoured = answers[0].status == 200 ? answers[0] : answers[1];
    // A request without an answer has a null body, on which value() would throw, so the type is
    // checked first.
    const std::string rotated = honoured.body.is_object() ? honoured.body.value("refresh_token", "") : "";
    const auto after = servers.second.client().Post("/v1/auth/refresh", json{{"refresh_token", rotated}}.dump(),
                                                    "application/json");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 401);
}
