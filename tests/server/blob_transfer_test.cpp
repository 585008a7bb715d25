// Pre-signed blob transfers and daily quotas, against the real service.
#include "sync_helpers.h"

#include <gtest/gtest.h>

using namespace ondrel::servertest;
using nlohmann::json;

namespace {

const std::string kHash(64, 'b');

struct UploadSetup
{
    Device device;
    std::string vault;
    json intent;
};

UploadSetup askForUpload(ServerProcess &server, const std::string &email, std::uint64_t sizeBytes,
                         const std::string &hash = kHash)
{
    UploadSetup setup{loginDevice(server, email), {}, {}};
    setup.vault = createVault(server, setup.device);
    auto answer =
        syncVault(server, setup.device, setup.vault, {{"operations", {trackUpsert(newUuid(), hash, sizeBytes, true)}}});
    EXPECT_EQ(answer.status, 200);
    setup.intent = answer.body["republish_tasks"][0]["upload_intent"];
    return setup;
}

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

} // namespace

TEST(ServerBlobs, AlteredExpiredOrMisusedUrlsAreRefused)
{
    ONDREL_SKIP_WHEN_BLOBS_IN_S3();
    ServerProcess server;
    auto setup = askForUpload(server, "urls@example.com", 100);
    const std::string url = setup.intent["upload_url"];
    const std::string sig = url.substr(url.find("&s=") + 3);
    std::string otherSig = sig;
    otherSig[5] = otherSig[5] == 'a' ? 'b' : 'a';

    const std::vector<std::pair<std::string, std::string>> refused = {
        {"tampered signature", replaced(url, sig, otherSig)},
        {"larger size", replaced(url, "&n=135&", "&n=99999&")},
        {"another object", replaced(url, kHash, std::string(64, 'd'))},
        {"path trick", replaced(url, "encrypted/", "encrypted/../../keys/")},
        {"encoded path trick", replaced(url, "encrypted/", "encrypted/%2e%2e/%2e%2e/")},
        {"no query", url.substr(0, url.find('?'))},
    };
    for (const auto &[what, bad] : refused) {
        SCOPED_TRACE(what);
        json intent = setup.intent;
        intent["upload_url"] = bad;
        auto res = putBlob(server, intent, blobOfSize(100));
        ASSERT_TRUE(res);
        EXPECT_TRUE(res->status == 403 || res->status == 404) << res->status;
        EXPECT_TRUE(jsonOf(res)["code"].is_string());
    }
    // An upload URL does not download, and a body above its limit is refused.
    EXPECT_EQ(getBlob(server, url)->status, 403);
    EXPECT_EQ(putBlob(server, setup.intent, blobOfSize(101))->status, 413);
    EXPECT_FALSE(std::filesystem::exists(server.dataDir() / "blobs" / "objects"
                                         / setup.intent["object_key"].get<std::string>()));

    // After its lifetime the URL is refused too.
    server.advance(std::chrono::seconds(3601));
    EXPECT_EQ(putBlob(server, setup.intent, blobOfSize(100))->status, 403);
}

TEST(ServerQuotas, DailyQuotasRefuseUntilTheNextUtcMidnight)
{
    ONDREL_SKIP_WHEN_BLOBS_IN_S3();
    ServerProcess::Options options;
    options.config =
        json{{"quotas", {{"daily_sync_requests", 4}, {"daily_upload_bytes", 300}, {"daily_download_bytes", 300}}}};
    options.startTimeMs = 1'780'012'800'000 - 120'000; // 2026-05-29T00:00:00Z minus two minutes
    ServerProcess server(options);
    auto setup = askForUpload(server, "quota@example.com", 100); // sync request 1
    const std::string blob = blobOfSize(100);                    // 135 bytes

    ASSERT_EQ(putBlob(server, setup.intent, blob)->status, 200); // 135 of 300 uploaded
    auto again = putBlob(server, setup.intent, blob);            // 270
    ASSERT_EQ(again->status, 200);
    auto over = putBlob(server, setup.intent, blob); // would be 405
    EXPECT_EQ(over->status, 429);
    const json refusal = jsonOf(over);
    EXPECT_EQ(refusal["code"], "UPLOAD_DAILY_QUOTA_EXCEEDED");
    EXPECT_EQ(refusal["retry_after_seconds"], 120);
    EXPECT_EQ(refusal["reset_at"], "2026-05-29T00:00:00Z");
    EXPECT_TRUE(refusal["error"].is_string());

    auto ready = syncVault(server, setup.device, setup.vault,
                           {{"uploaded", {{{"content_sha256", kHash}}}}, {"want_downloads", {kHash}}}); // 2
    ASSERT_EQ(ready.body["download_urls"].size(), 1u);
    const std::string download = ready.body["download_urls"][0]["download_url"];
    EXPECT_EQ(getBlob(server, download)->status, 200); // 135 of 300 sent
    EXPECT_EQ(getBlob(server, download)->status, 200); // 270
    auto egress = getBlob(server, download);
    EXPECT_EQ(egress->status, 429);
    EXPECT_EQ(jsonOf(egress)["code"], "EGRESS_DAILY_QUOTA_EXCEEDED");

    EXPECT_EQ(syncVault(server, setup.device, setup.vault, {{"cursor", 0}}).status, 200); // 3
    EXPECT_EQ(syncVault(server, setup.device, setup.vault, {{"cursor", 0}}).status, 200); // 4
    auto sync = syncVault(server, setup.device, setup.vault, {{"cursor", 0}});
    EXPECT_EQ(sync.status, 429);
    EXPECT_EQ(sync.body["code"], "SYNC_DAILY_QUOTA_EXCEEDED");
    EXPECT_EQ(sync.body["reset_at"], "2026-05-29T00:00:00Z");

    // A new UTC day starts every count again.
    server.advance(std::chrono::seconds(120));
    EXPECT_EQ(syncVault(server, setup.device, setup.vault, {{"cursor", 0}}).status, 200);
    EXPECT_EQ(getBlob(server, download)->status, 200);
    EXPECT_EQ(putBlob(server, setup.intent, blob)->status, 200);
}
