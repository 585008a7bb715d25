/*
 * Drives the sync exchange directly, without HTTP: each request goes in as JSON and comes back as
 * a status and a JSON body, and a thrown refusal is turned into the same shape. The fixture keeps
 * one store, blob folder, URL signer, movable clock and set of limits per test and builds a new
 * exchange on them for each request, so what one request leaves for the next lies in the store and
 * the folder. The tests let several devices of one account act in turn. Event ids start at 1 in
 * each test's new store, which is why cursors and ids appear as plain numbers.
 */
#include "domain/api_error.h"
#include "domain/sync_exchange.h"
#include "signing/blob_urls.h"
#include "storage/folder_blob_store.h"
#include "sync_test_store.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace ondrel::server;
using nlohmann::json;

namespace {

// Content hashes of 64 equal characters. Inventories report just the first 12 characters of a
// hash, so these two have to differ within that prefix to be told apart.
const std::string kH1(64, '1');
const std::string kH2(64, '2');
const std::string kT1 = "6f1c2a3b-0000-4000-8000-000000000001";
const std::string kT2 = "6f1c2a3b-0000-4000-8000-000000000002";
using ondrel::server::test_support::kForeignVault;
using ondrel::server::test_support::kVault;
const std::string kP1 = "6f1c2a3b-0000-4000-8000-0000000000a1";

// A call that returned counts as 200; a refusal carries the status and body of its ApiError, so
// tests check both in the same way.
struct Answer
{
    int status = 0;
    json body;
};

// The exchange on a real metadata store (SQLite file) and a real blob folder; each request
// runs in one transaction, as the service runs it.
class SyncExchangeTest : public ::testing::Test
{
protected:
    // Nothing is fetched from this base URL: the tests compare the URLs as text and put blobs into
    // the folder themselves. The 900 comes back in the answers as expires_in.
    SyncExchangeTest()
        : m_blobs(m_db.dir / "blobs"), m_urls(
                                           m_signer, [] { return std::string("http://127.0.0.1:9"); }, 900)
    {}

    // Turns the outcome of a call into an Answer. Only ApiError is caught; any other exception
    // passes through and fails the test instead of looking like a refusal.
    template <class F>
    static Answer answerOf(F &&call)
    {
        try {
            // The branch is picked at compile time from the call's return type: text is parsed
            // first, so both kinds of call end up as JSON that can be compared member by member.
            if constexpr (std::is_same_v<decltype(call()), std::string>)
                return {200, json::parse(call())};
            else
                return {200, call()};
        } catch (const ApiError &e) {
            return {e.status(), e.body()};
        }
    }

    // One request of a device of account "acct". The body is handed over both as text and parsed,
    // and both come from the same JSON value, so they cannot disagree. An empty key means a
    // request without an idempotency key.
    Answer sync(const std::string &device, const json &body, const std::string &key = {},
                const std::string &vault = kVault)
    {
        // Built anew for each request, so a test may change limits, quotas or the clock between
        // two requests and the next one works with the new values.
        const SyncExchange exchange(*m_db.store, clock, m_blobs, m_urls, quotas, limits);
        return answerOf([&] { return exchange.sync({"acct", device, ""}, vault, key, body.dump(), body); });
    }

    // Asks as dev-b, while the tests make their changes as dev-a: the answer depends on what the
    // service holds, not on what the asking device sent.
    Answer downloadUrl(const std::string &trackUid)
    {
        const SyncExchange exchange(*m_db.store, clock, m_blobs, m_urls, quotas, limits);
        return answerOf([&] { return exchange.trackDownloadUrl({"acct", "dev-b", ""}, kVault, trackUid); });
    }

    // Takes the place of a device's PUT. Nothing checks the bytes here, so a test can plant a bad
    // upload; the exchange judges the object once a device lists the hash under "uploaded".
    void storeBlob(const std::string &hash, const std::string &bytes)
    {
        auto writer = m_blobs.create(objectKeyFor(kVault, hash));
        writer->write(bytes.data(), bytes.size());
        writer->commit();
    }

    // The size is that of the plain file. The blob that passes for it is 35 bytes longer: size 100
    // goes with "NVB2" plus 131 bytes, 135 in all, and size 10 with "NVB2" plus 41, 45 in all.
    static json trackUpsert(const std::string &uid, const std::string &hash, int size, bool local)
    {
        return {{"type", "track_upsert"},
                {"payload",
                 {{"track_uid", uid},
                  {"has_local_file", local},
                  {"size_bytes", size},
                  {"added_at", "2026-03-05T10:00:00Z"},
                  {"format", "mp3"},
                  {"content_sha256", hash},
                  {"metadata_ciphertext", "c2VjcmV0"},
                  {"metadata_nonce", "bm9uY2U="}}}};
    }

    // Keeps the order of the answer, so comparing with a list checks the order of the events as
    // well as their ids.
    static std::vector<std::int64_t> eventIds(const Answer &answer)
    {
        std::vector<std::int64_t> ids;
        for (const auto &event : answer.body["events"])
            ids.push_back(event["id"]);
        return ids;
    }

    // The order of these members matters: m_blobs is built from the folder of m_db, and m_urls
    // from m_signer, so both must come after what they use. Destruction runs the other way round,
    // so the blob store is gone before m_db removes the folder.
    SyncRequestLimits limits;
    QuotaConfig quotas;
    ondrel::server::test_support::ManualClock clock{1772755170LL * 1000};
    ondrel::server::test_support::SyncTestStore m_db;
    UrlSigner m_signer{std::string(32, 's')};
    FolderBlobStore m_blobs;
    BlobUrls m_urls;
};

TEST_F(SyncExchangeTest, ATrackTravelsFromOneDeviceToTheOtherThroughAVerifiedUpload)
{
    // The two operations become events 1 and 2. Device a says that it has the file, in the upsert
    // and in its inventory, so the request for the upload comes back in this same answer.
    auto a =
        sync("dev-a", {{"cursor", 0},
                       {"limit", 500},
                       {"operations",
                        {trackUpsert(kT1, kH1, 100, true),
                         {{"type", "playlist_upsert"}, {"payload", {{"playlist_uid", kP1}, {"name", "enc:v1:x"}}}}}},
                       {"inventory_sha256_prefixes", {kH1.substr(0, 12)}}});
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body["applied_ops"], 2);
    EXPECT_EQ(a.body["events"], json::array()); // its own events are passed over...
    EXPECT_EQ(a.body["next_cursor"], 2);        // ...but the cursor moves past them
    EXPECT_EQ(a.body["latest_cursor"], 2);
    EXPECT_EQ(a.body["has_more_events"], false);
    ASSERT_EQ(a.body["republish_tasks"].size(), 1u);
    const auto task = a.body["republish_tasks"][0];
    EXPECT_EQ(task["content_sha256"], kH1);
    EXPECT_EQ(task["upload_intent"]["object_key"], "encrypted/" + kVault + "/" + kH1);
    EXPECT_EQ(task["upload_intent"]["headers"]["Content-Type"], "application/octet-stream");
    EXPECT_TRUE(task["upload_intent"]["upload_url"].get<std::string>().starts_with(
        "http://127.0.0.1:9/v1/blobs/encrypted/" + kVault + "/" + kH1 + "?"));

    // Device b wrote neither event, so it gets both. It wants H1 before any upload, which gives a
    // status with a time to retry instead of a URL.
    auto b = sync("dev-b", {{"cursor", 0}, {"limit", 500}, {"want_downloads", {kH1}}});
    ASSERT_EQ(b.status, 200);
    ASSERT_EQ(eventIds(b), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(b.body["events"][0]["type"], "track_upsert");
    EXPECT_EQ(b.body["events"][0]["payload"]["storage_state"], "missing");
    EXPECT_EQ(b.body["events"][0]["payload"]["metadata_ciphertext"], "c2VjcmV0");
    EXPECT_EQ(b.body["events"][1]["payload"]["name"], "enc:v1:x");
    EXPECT_EQ(b.body["download_urls"], json::array());
    EXPECT_EQ(b.body["download_statuses"][0]["status"], "pending_upload");
    EXPECT_EQ(b.body["download_statuses"][0]["retry_after_seconds"], 20);

    // An upload of the wrong size or form does not count and is deleted; the task stays open
    // with a fresh URL.
    for (const std::string bad : {"NVB2" + std::string(100, 'x'), "NVB3" + std::string(131, 'x')}) {
        // The first bad blob has the right opening but 104 bytes instead of 135; the second has
        // 135 bytes but opens with "NVB3". Each fails on one point alone, so both checks are
        // exercised.
        storeBlob(kH1, bad);
        // The clock has to move for the fresh URL to differ from the one in the first task, which
        // is what the last check of the loop compares.
        clock.advanceSeconds(10);
        a = sync("dev-a", {{"cursor", 2}, {"uploaded", {{{"content_sha256", kH1}}}}});
        EXPECT_EQ(a.body["uploaded_ready"], json::array());
        EXPECT_FALSE(m_blobs.head(objectKeyFor(kVault, kH1), 0));
        ASSERT_EQ(a.body["republish_tasks"].size(), 1u);
        EXPECT_NE(a.body["republish_tasks"][0]["upload_intent"]["upload_url"], task["upload_intent"]["upload_url"]);
    }

    storeBlob(kH1, "NVB2" + std::string(131, 'x'));
    a = sync("dev-a", {{"cursor", 2}, {"uploaded", {{{"content_sha256", kH1}}}}});
    EXPECT_EQ(a.body["uploaded_ready"], json::array({kH1}));
    EXPECT_EQ(a.body["republish_tasks"], json::array());
    // The accepted upload logged event 3 on behalf of device a, so a does not see it; device b
    // finds it below from cursor 2.
    EXPECT_EQ(a.body["events"], json::array());

    b = sync("dev-b", {{"cursor", 2}, {"want_downloads", {kH1}}});
    ASSERT_EQ(b.body["events"].size(), 1u);
    EXPECT_EQ(b.body["events"][0]["type"], "track_storage_ready");
    EXPECT_EQ(b.body["events"][0]["payload"], (json{{"track_uid", kT1}, {"content_sha256", kH1}}));
    ASSERT_EQ(b.body["download_urls"].size(), 1u);
    EXPECT_EQ(b.body["download_urls"][0]["status"], "ready");
    EXPECT_EQ(b.body["download_urls"][0]["expires_in"], 900);
    EXPECT_EQ(b.body["download_statuses"], json::array());

    // A later upsert of content the service holds says so.
    auto b2 = sync("dev-b", {{"cursor", 3}, {"operations", {trackUpsert(kT2, kH1, 100, true)}}});
    // Device b's upsert is event 4, the first after cursor 3. Its content was uploaded for another
    // track, so it is ready at once and b is not asked to upload it again.
    a = sync("dev-a", {{"cursor", 3}});
    EXPECT_EQ(a.body["events"][0]["payload"]["storage_state"], "ready");
    EXPECT_EQ(b2.body["republish_tasks"], json::array());
}

TEST_F(SyncExchangeTest, WantedContentsGetTheStatusOfWhatTheServiceAndTheDevicesHold)
{
    // Both upserts say that the device has no local file, so the tracks are known while no device
    // is known to hold their content.
    sync("dev-a", {{"operations", {trackUpsert(kT1, kH1, 50, false), trackUpsert(kT2, kH2, 70, false)}}});
    // Nobody holds H1 or H2 yet; an unknown hash is missing.
    const std::string unknown(64, 'f');
    auto b = sync("dev-b", {{"want_downloads", {kH1, unknown}}});
    EXPECT_EQ(b.body["download_statuses"], (json{{{"content_sha256", kH1}, {"status", "unrecoverable"}},
                                                 {{"content_sha256", unknown}, {"status", "missing"}}}));

    // Device C reports H2 in its inventory: B's want turns into a task for C.
    sync("dev-c", {{"inventory_sha256_prefixes", {kH2.substr(0, 12)}}});
    // The want itself opens the task. Device c's next request carries no inventory, and the one it
    // reported before still stands.
    b = sync("dev-b", {{"want_downloads", {kH2}}});
    EXPECT_EQ(b.body["download_statuses"][0]["status"], "pending_upload");
    auto c = sync("dev-c", {{"cursor", 2}});
    ASSERT_EQ(c.body["republish_tasks"].size(), 1u);
    EXPECT_EQ(c.body["republish_tasks"][0]["content_sha256"], kH2);
    // C's next whole inventory no longer holds it: the task is withdrawn.
    c = sync("dev-c", {{"cursor", 2}, {"inventory_sha256_prefixes", {std::string(12, '9')}}});
    EXPECT_EQ(c.body["republish_tasks"], json::array());
}

TEST_F(SyncExchangeTest, ALostObjectIsForgottenAndRequestedAgainFromAHolder)
{
    // The inventory stays on record after the upload. It is what lets the service ask device a
    // again once the object is lost.
    sync("dev-a",
         {{"operations", {trackUpsert(kT1, kH1, 10, true)}}, {"inventory_sha256_prefixes", {kH1.substr(0, 12)}}});
    storeBlob(kH1, "NVB2" + std::string(41, 'x'));
    auto a = sync("dev-a", {{"uploaded", {{{"content_sha256", kH1}}}}});
    ASSERT_EQ(a.body["uploaded_ready"], json::array({kH1}));

    // A failure report for an object that is fine changes nothing.
    auto b = sync("dev-b", {{"download_failures", {kH1}}, {"want_downloads", {kH1}}});
    EXPECT_EQ(b.body["download_urls"].size(), 1u);

    // Deletes the file behind the service's back, so the store still counts H1 as ready. The
    // failure report makes the exchange look at the folder again, and the want in the same request
    // is already answered from the corrected state.
    fs::remove(m_db.dir / "blobs" / "objects" / objectKeyFor(kVault, kH1));
    b = sync("dev-b", {{"download_failures", {kH1}}, {"want_downloads", {kH1}}});
    EXPECT_EQ(b.body["download_urls"], json::array());
    EXPECT_EQ(b.body["download_statuses"][0]["status"], "pending_upload");
    a = sync("dev-a", {{"cursor", 2}});
    ASSERT_EQ(a.body["republish_tasks"].size(), 1u);
    EXPECT_EQ(a.body["republish_tasks"][0]["content_sha256"], kH1);
}

TEST_F(SyncExchangeTest, EventsArePagedAfterTheCursorPassingOverTheDevicesOwn)
{
    // Events 1..10: odd ids from A, even ids from B.
    for (int i = 0; i < 5; ++i) {
        // The tracks were never added, yet each delete is logged as an event, which makes it a
        // cheap way to fill the log.
        sync("dev-a", {{"operations", {{{"type", "track_delete"}, {"payload", {{"track_uid", kT1}}}}}}});
        sync("dev-b", {{"operations", {{{"type", "track_delete"}, {"payload", {{"track_uid", kT2}}}}}}});
    }
    struct Page
    {
        std::int64_t cursor;
        int limit;
        std::vector<std::int64_t> ids;
        std::int64_t next;
        bool more;
    };
    // From cursor 0 with limit 2, events 1 and 3 are a's own and do not count towards the limit:
    // the page is 2 and 4, and the next cursor is 4. From cursor 8, event 9 is passed over and 10
    // ends the log. A cursor at the end stays where it is.
    for (const auto &page : std::vector<Page>{{0, 2, {2, 4}, 4, true},
                                              {4, 2, {6, 8}, 8, true},
                                              {8, 2, {10}, 10, false},
                                              {9, 2, {10}, 10, false},
                                              {10, 2, {}, 10, false},
                                              {0, 500, {2, 4, 6, 8, 10}, 10, false}}) {
        SCOPED_TRACE(page.cursor);
        const auto answer = sync("dev-a", {{"cursor", page.cursor}, {"limit", page.limit}});
        EXPECT_EQ(eventIds(answer), page.ids);
        EXPECT_EQ(answer.body["next_cursor"], page.next);
        EXPECT_EQ(answer.body["has_more_events"], page.more);
        EXPECT_EQ(answer.body["latest_cursor"], 10);
    }
    // A limit above 500 is served as 500.
    EXPECT_EQ(sync("dev-a", {{"limit", 100000}}).status, 200);
}

TEST_F(SyncExchangeTest, MalformedRequestsAreRefusedWholeWithTheirReason)
{
    const json badTrack = trackUpsert("not-a-uuid", kH1, 10, true);
    // Each body has one fault, paired with a piece of the error text that must name it. In the
    // case with two operations the first is valid, so the text has to point at operations[1] and
    // the first must not be applied either.
    const std::vector<std::pair<json, std::string>> cases = {
        {json::array(), "JSON object"},
        {{{"cursor", -1}}, "cursor"},
        {{{"cursor", "5"}}, "cursor"},
        {{{"limit", 0}}, "limit"},
        {{{"operations", "x"}}, "operations must be a list"},
        {{{"operations", {{{"type", "track_rename"}, {"payload", json::object()}}}}}, "known operation type"},
        {{{"operations", {{{"type", "track_delete"}, {"payload", "x"}}}}}, "payload must be an object"},
        {{{"operations", {trackUpsert(kT1, kH1, 10, true), badTrack}}}, "operations[1].payload.track_uid"},
        {{{"operations", {trackUpsert(kT1, "XYZ", 10, true)}}}, "content_sha256"},
        {{{"operations", {trackUpsert(kT1, kH1, 0, true)}}}, "size_bytes"},
        {{{"operations",
           {{{"type", "playlist_upsert"}, {"payload", {{"playlist_uid", kP1}, {"name", std::string(20000, 'n')}}}}}}},
         "longer than"},
        {{{"operations",
           {{{"type", "track_delete"}, {"payload", {{"track_uid", kT1}, {"x", {{{{{{{{{{1}}}}}}}}}}}}}}}}},
         "nested"},
        {{{"want_downloads", {"abc"}}}, "want_downloads[0]"},
        {{{"inventory_sha256_prefixes", {"12345"}}}, "inventory_sha256_prefixes[0]"},
        {{{"want_downloads", json::array({json(1)})}}, "want_downloads[0]"},
    };
    for (const auto &[body, reason] : cases) {
        // Cut short because one of the bodies holds a name of 20000 characters.
        SCOPED_TRACE(body.dump().substr(0, 200));
        const auto answer = sync("dev-a", body);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.body["code"], "INVALID_REQUEST");
        EXPECT_NE(answer.body["error"].get<std::string>().find(reason), std::string::npos) << answer.body;
    }
    // Nothing of the refused requests was applied.
    EXPECT_EQ(sync("dev-b", json::object()).body["latest_cursor"], 0);

    // Members that may be left out may also be null.
    json nulls = trackUpsert(kT2, kH1, 10, true);
    for (const char *member : {"has_local_file", "content_sha256", "format", "metadata_nonce"})
        nulls["payload"][member] = nullptr;
    EXPECT_EQ(sync("dev-a", {{"operations", {nulls}}, {"want_downloads", nullptr}}).status, 200);
    EXPECT_EQ(sync("dev-b", json::object()).body["latest_cursor"], 1);
}

TEST_F(SyncExchangeTest, ATrackAboveTheLimitIsRefusedWithTheLimitBeforeOtherErrors)
{
    limits.maxTrackBytes = 1000;
    // The first operation is malformed too, but the answer is about the size of the second: sizes
    // are looked at across the whole list before the operations are validated. 1001 is refused and
    // 1000, the limit itself, is accepted below.
    const auto answer = sync("dev-a", {{"operations", {{{"type", "nope"}}, trackUpsert(kT1, kH1, 1001, true)}}});
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body["max_size_bytes"], 1000);
    EXPECT_EQ(answer.body["code"], "TRACK_TOO_LARGE");
    EXPECT_EQ(sync("dev-a", {{"operations", {trackUpsert(kT1, kH1, 1000, true)}}}).status, 200);
}

TEST_F(SyncExchangeTest, TrackDownloadUrlFollowsTheTracksCurrentContent)
{
    // The status follows the track's life: 404 while it is unknown, 409 while its content has not
    // been uploaded, 200 once it is ready, and 404 again after the delete.
    EXPECT_EQ(downloadUrl(kT1).status, 404);
    sync("dev-a", {{"operations", {trackUpsert(kT1, kH1, 10, true)}}});
    EXPECT_EQ(downloadUrl(kT1).status, 409);
    storeBlob(kH1, "NVB2" + std::string(41, 'x'));
    sync("dev-a", {{"uploaded", {{{"content_sha256", kH1}}}}});
    const auto answer = downloadUrl(kT1);
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(
        answer.body["download_url"].get<std::string>().find("/v1/blobs/encrypted/" + kVault + "/" + kH1 + "?m=GET"),
        std::string::npos);
    sync("dev-a", {{"operations", {{{"type", "track_delete"}, {"payload", {{"track_uid", kT1}}}}}}});
    EXPECT_EQ(downloadUrl(kT1).status, 404);
}

TEST_F(SyncExchangeTest, AKeyedRequestIsAppliedOnceAndItsKeyServesNoOtherBody)
{
    const json body = {{"cursor", 0}, {"operations", {trackUpsert(kT1, kH1, 10, false)}}};
    const auto first = sync("dev-a", body, "key-1");
    ASSERT_EQ(first.status, 200);
    // An hour later a newly computed answer could differ from the first; the equal body shows that
    // the stored answer is given back.
    clock.advanceSeconds(3600);
    const auto again = sync("dev-a", body, "key-1");
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(sync("dev-b", json::object()).body["latest_cursor"], 1); // applied once

    const auto other = sync("dev-a", {{"cursor", 1}}, "key-1");
    EXPECT_EQ(other.status, 422);
    EXPECT_EQ(other.body["code"], "IDEMPOTENCY_KEY_REUSED");

    // After a day the key is forgotten and the body is a new request.
    clock.advanceSeconds(24 * 3600);
    // 25 hours have passed since the first use and 24 since the replay. The operation is applied a
    // second time, so the key protects a retry only within its lifetime.
    EXPECT_EQ(sync("dev-a", body, "key-1").body["applied_ops"], 1);
    EXPECT_EQ(sync("dev-a", body, std::string(129, 'k')).status, 400);
}

TEST_F(SyncExchangeTest, AnotherAccountsVaultIsNotFoundAndUntouched)
{
    // A vault of another account gets the same 404 as one that does not exist, so the status does
    // not tell whether the id is in use.
    const auto answer = sync("dev-a", {{"operations", {trackUpsert(kT1, kH1, 10, true)}}}, "", kForeignVault);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(sync("dev-a", json::object(), "", "no-such-vault").status, 404);
    m_db.store->read([](MetadataTx &tx) { EXPECT_EQ(tx.sync().latestEventId(kForeignVault), 0); });
}

TEST_F(SyncExchangeTest, TheDailySyncQuotaRefusesUntilMidnightAndRollsNothingIn)
{
    quotas.dailySyncRequests = 2;
    clock.setMs(1772755170LL * 1000); // 23:59:30 UTC
    EXPECT_EQ(sync("dev-a", json::object()).status, 200);
    EXPECT_EQ(sync("dev-a", json::object()).status, 200);
    // The third request of the day exceeds the quota of 2. At 23:59:30 midnight is 30 seconds
    // away, which is the retry time expected below.
    const auto refused = sync("dev-a", {{"operations", {trackUpsert(kT1, kH1, 10, true)}}});
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body["code"], "SYNC_DAILY_QUOTA_EXCEEDED");
    EXPECT_EQ(refused.body["retry_after_seconds"], 30);
    EXPECT_EQ(refused.body["reset_at"], "2026-03-06T00:00:00Z");
    clock.advanceSeconds(30);
    // Checks two things at once: the new day admits requests again, and a latest cursor of 0 shows
    // that the refused upsert left no event.
    EXPECT_EQ(sync("dev-a", json::object()).body["latest_cursor"], 0);
}

} // namespace
