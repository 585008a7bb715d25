// The sync exchange between devices, against the real service.
#include "sync_helpers.h"

#include <gtest/gtest.h>

using namespace ondrel::servertest;
using nlohmann::json;

namespace {
const std::string kHash(64, 'c');
} // namespace

TEST(ServerSync, TwoDevicesShareOperationsAndAFileThroughPreSignedUrls)
{
    ServerProcess server;
    const Device a = loginDevice(server, "two@example.com");
    server.advance(std::chrono::seconds(61)); // the code cooldown of the address
    const Device b = loginDevice(server, "two@example.com");
    const std::string vault = createVault(server, a);
    const std::string track = newUuid();
    const std::string playlist = newUuid();

    auto first = syncVault(
        server, a, vault,
        {{"cursor", 0},
         {"limit", 500},
         {"operations",
          {trackUpsert(track, kHash, 1000, true),
           {{"type", "playlist_upsert"}, {"payload", {{"playlist_uid", playlist}, {"name", "enc:v1:abc"}}}},
           {{"type", "playlist_item_add"},
            {"payload", {{"playlist_uid", playlist}, {"track_uid", track}, {"added_at", "2026-05-28T20:00:00Z"}}}}}},
         {"inventory_sha256_prefixes", {kHash.substr(0, 12)}}},
        newUuid());
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.body["events"], json::array());
    EXPECT_EQ(first.body["next_cursor"], 3);
    ASSERT_EQ(first.body["republish_tasks"].size(), 1u);
    const json intent = first.body["republish_tasks"][0]["upload_intent"];
    EXPECT_EQ(intent["object_key"], "encrypted/" + vault + "/" + kHash);

    // B sees A's operations, the track still without a stored file.
    auto pull = syncVault(server, b, vault, {{"cursor", 0}, {"limit", 2}, {"want_downloads", {kHash}}});
    ASSERT_EQ(pull.status, 200) << pull.body;
    ASSERT_EQ(pull.body["events"].size(), 2u);
    EXPECT_EQ(pull.body["events"][0]["payload"]["storage_state"], "missing");
    EXPECT_EQ(pull.body["has_more_events"], true);
    EXPECT_EQ(pull.body["download_statuses"][0]["status"], "pending_upload");
    pull = syncVault(server, b, vault, {{"cursor", pull.body["next_cursor"]}, {"limit", 2}});
    EXPECT_EQ(pull.body["events"][0]["type"], "playlist_item_add");
    EXPECT_EQ(pull.body["has_more_events"], false);
    const std::int64_t bCursor = pull.body["next_cursor"];

    // A uploads through its task's URL and reports it.
    const std::string blob = blobOfSize(1000, 'q');
    auto put = putBlob(server, intent, blob);
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 200) << put->body;
    auto reported = syncVault(server, a, vault, {{"cursor", 3}, {"uploaded", {{{"content_sha256", kHash}}}}});
    EXPECT_EQ(reported.body["uploaded_ready"], json::array({kHash}));
    EXPECT_EQ(reported.body["republish_tasks"], json::array());

    // B is told and downloads the same bytes.
    auto ready = syncVault(server, b, vault, {{"cursor", bCursor}, {"want_downloads", {kHash}}});
    ASSERT_EQ(ready.body["events"].size(), 1u);
    EXPECT_EQ(ready.body["events"][0]["type"], "track_storage_ready");
    EXPECT_EQ(ready.body["events"][0]["payload"]["track_uid"], track);
    ASSERT_EQ(ready.body["download_urls"].size(), 1u);
    auto got = getBlob(server, ready.body["download_urls"][0]["download_url"]);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_TRUE(got->body == blob);

    auto single = answerOf(server.client().Get("/v1/vaults/" + vault + "/tracks/" + track + "/download-url",
                                               ServerProcess::bearer(b.token)));
    ASSERT_EQ(single.status, 200);
    EXPECT_TRUE(getBlob(server, single.body["download_url"])->body == blob);
    EXPECT_EQ(server.client()
                  .Get("/v1/vaults/" + vault + "/tracks/" + newUuid() + "/download-url", ServerProcess::bearer(b.token))
                  ->status,
              404);

    // Deleting the vault takes its files along.
    EXPECT_EQ(server.client().Delete("/v1/vaults/" + vault, ServerProcess::bearer(a.token))->status, 200);
    EXPECT_FALSE(std::filesystem::exists(server.dataDir() / "blobs" / "objects" / "encrypted" / vault));
    EXPECT_EQ(getBlob(server, ready.body["download_urls"][0]["download_url"])->status, 404);
}

TEST(ServerSync, AnIdempotencyKeyReplaysItsFirstAnswerAndServesNoOtherBody)
{
    ServerProcess server;
    const Device a = loginDevice(server, "keys@example.com");
    const std::string vault = createVault(server, a);
    const json body = {{"cursor", 0}, {"operations", {trackUpsert(newUuid(), kHash, 10, false)}}};
    const std::string key = newUuid();
    const auto first = syncVault(server, a, vault, body, key);
    ASSERT_EQ(first.status, 200);
    const auto replay = syncVault(server, a, vault, body, key);
    EXPECT_EQ(replay.status, 200);
    EXPECT_EQ(replay.body, first.body);
    EXPECT_EQ(syncVault(server, a, vault, json::object()).body["latest_cursor"], 1) << "applied once";

    const auto reused = syncVault(server, a, vault, {{"cursor", 1}}, key);
    EXPECT_EQ(reused.status, 422);
    EXPECT_EQ(reused.body["code"], "IDEMPOTENCY_KEY_REUSED");
    EXPECT_TRUE(reused.body["error"].is_string());
}

TEST(ServerSync, AnotherAccountsTokenFindsNoVault)
{
    ServerProcess server;
    const Device owner = loginDevice(server, "owner@example.com");
    const Device intruder = loginDevice(server, "intruder@example.com");
    const std::string vault = createVault(server, owner);
    const std::string track = newUuid();
    ASSERT_EQ(syncVault(server, owner, vault, {{"operations", {trackUpsert(track, kHash, 10, true)}}}).status, 200);

    const auto sync = syncVault(server, intruder, vault, {{"cursor", 0}});
    EXPECT_EQ(sync.status, 404);
    EXPECT_EQ(sync.body["code"], "VAULT_NOT_FOUND");
    EXPECT_EQ(answerOf(server.client().Get("/v1/vaults/" + vault + "/tracks/" + track + "/download-url",
                                           ServerProcess::bearer(intruder.token)))
                  .status,
              404);
    EXPECT_EQ(syncVault(server, {"", "forged-token"}, vault, {{"cursor", 0}}).status, 401);
    EXPECT_EQ(syncVault(server, owner, vault, {{"cursor", 0}}).body["latest_cursor"], 1);
}

TEST(ServerSync, ATrackAboveTheServicesLimitIsRefusedWithTheLimit)
{
    ServerProcess::Options options;
    options.config = json{{"max_track_size_bytes", 5000}};
    ServerProcess server(options);
    const Device a = loginDevice(server, "large@example.com");
    const std::string vault = createVault(server, a);
    const auto refused = syncVault(server, a, vault, {{"operations", {trackUpsert(newUuid(), kHash, 5001, true)}}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body["max_size_bytes"], 5000);
    EXPECT_EQ(syncVault(server, a, vault, {{"operations", {trackUpsert(newUuid(), kHash, 5000, true)}}}).status, 200);
}
