// Blobs in an S3-compatible bucket, against a real Ceph RADOS Gateway started by
// tests/server/with_ceph.sh; skipped without one.
#include "server_config.h"
#include "storage/s3_blob_store.h"
#include "sync_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

using namespace ondrel::server;
using namespace ondrel::servertest;
using nlohmann::json;

namespace {

// Goes first in a test body: it declares gateway there, and GTEST_SKIP returns from the test, so
// the lines after it may dereference gateway unchecked.
#define REQUIRE_TEST_S3()                                                                                              \
    const auto gateway = testS3();                                                                                     \
    if (!gateway)                                                                                                      \
    GTEST_SKIP() << "no S3 store: run under tests/server/with_ceph.sh"

S3Config configOf(const TestS3 &store)
{
    S3Config config;
    config.endpoint = store.endpoint;
    config.bucket = store.bucket;
    config.region = store.region;
    config.accessKeyId = store.accessKey;
    config.secretAccessKey = store.secretKey;
    return config;
}

// Shaped like a hex SHA-256 but computed from no content: the tests need keys that differ, not
// keys that match their bytes. Eight rounds of eight hex digits give the 64 characters.
std::string randomHash()
{
    std::string hash;
    while (hash.size() < 64)
        hash += newUuid().substr(0, 8);
    for (char &c : hash) {
        if (c == '-')
            c = '0';
    }
    return hash.substr(0, 64);
}

// Real time, not the fixture's test clock, because the gateway judges a URL's lifetime by its own
// clock.
std::int64_t systemSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Reads in steps of at most 400 bytes, so a 1000-byte blob takes 400, 400 and 200.
std::string readAll(BlobReader &reader)
{
    std::string out(reader.size(), '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        // Small steps: each is a ranged GET of its own.
        const auto n = reader.read(got, out.data() + got, std::min<std::size_t>(400, out.size() - got));
        if (n == 0)
            break;
        got += n;
    }
    // After an early end the string is cut to what arrived, so the caller's comparison fails on
    // length instead of meeting zero padding.
    out.resize(got);
    return out;
}

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    const auto at = text.find(from);
    // Without this check a pattern missing from the URL would leave it unaltered, and the case
    // would be testing a valid URL.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// One object goes through its whole life here: uploaded and downloaded by URL, read by signed
// requests, kept through a series of refused URLs, then removed. The refusals run while the object
// exists, so that a 403 speaks about the URL and not about a missing object.
TEST(S3BlobStore, PreSignedUrlsMoveTheBytesAndAreRefusedWhenAlteredExpiredOrMisused)
{
    REQUIRE_TEST_S3();
    S3BlobStore store(configOf(*gateway));
    const S3Client &client = store.client();
    const std::string vault = "v" + newUuid().substr(0, 8);
    const std::string hash = randomHash();
    const std::string key = objectKeyFor(vault, hash);
    const std::string blob = blobOfSize(1000, 'z');

    const std::string putUrl = client.presignedUrl("PUT", key, 600);
    // rfind with position 0 is a prefix test: the URL must start with endpoint, bucket and key,
    // then the query.
    ASSERT_EQ(putUrl.rfind(gateway->endpoint + "/" + gateway->bucket + "/" + key + "?", 0), 0u) << putUrl;
    auto put = putBlob(json{{"upload_url", putUrl}}, blob);
    ASSERT_TRUE(put);
    ASSERT_EQ(put->status, 200) << put->body;
    const std::string getUrl = client.presignedUrl("GET", key, 600);
    auto got = getBlob(getUrl);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_TRUE(got->body == blob);

    // The service's own view: signed HEAD and ranged GETs.
    EXPECT_EQ(store.head(key, 4), (BlobHead{blob.size(), "NVB2"}));
    const auto reader = store.open(key);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(readAll(*reader) == blob);
    EXPECT_FALSE(store.head(objectKeyFor(vault, randomHash()), 4));

    // The signature is taken as the last 64 characters of the URL. Its first digit becomes 1 if it
    // was 0, and 0 otherwise, which guarantees a different value of the same length.
    std::string otherSignature = getUrl.substr(getUrl.size() - 64);
    otherSignature[0] = otherSignature[0] == '0' ? '1' : '0';
    S3Config wrongKeys = configOf(*gateway);
    // The access key stays valid and one letter of the secret changes, so the gateway knows the
    // key but computes another signature.
    wrongKeys.secretAccessKey[0] = wrongKeys.secretAccessKey[0] == 'A' ? 'B' : 'A';
    const S3Client stranger(wrongKeys);
    // Turning 600 into 6000 leaves the old signature over a changed query. The expired URL is
    // correctly signed, but dated 3600 seconds back with a 60-second life, so it ran out 3540
    // seconds ago. The upload URL fails because the method is signed too.
    const std::vector<std::pair<std::string, std::string>> refusedGets = {
        {"altered signature", getUrl.substr(0, getUrl.size() - 64) + otherSignature},
        {"another object", replaced(getUrl, hash, randomHash())},
        {"longer lifetime", replaced(getUrl, "X-Amz-Expires=600", "X-Amz-Expires=6000")},
        {"expired", client.presignedUrl("GET", key, 60, systemSeconds() - 3600)},
        {"upload URL", putUrl},
        {"other keys", stranger.presignedUrl("GET", key, 600)},
    };
    for (const auto &[what, url] : refusedGets) {
        SCOPED_TRACE(what);
        auto res = getBlob(url);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403);
    }
    const std::vector<std::pair<std::string, std::string>> refusedPuts = {
        {"expired", client.presignedUrl("PUT", key, 60, systemSeconds() - 3600)},
        {"download URL", getUrl},
        {"other keys", stranger.presignedUrl("PUT", key, 600)},
    };
    for (const auto &[what, url] : refusedPuts) {
        SCOPED_TRACE(what);
        auto res = putBlob(json{{"upload_url", url}}, blobOfSize(10));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403);
    }
    // The refused PUTs carried 10 bytes, so an unchanged size of 1000 shows that none of them
    // replaced the object.
    EXPECT_EQ(store.head(key, 4), (BlobHead{blob.size(), "NVB2"}));

    store.remove(key);
    EXPECT_FALSE(store.head(key, 4));
    // The URL is still correctly signed and within its 600 seconds, so the answer is 404 for the
    // missing object, not 403.
    EXPECT_EQ(getBlob(getUrl)->status, 404);
}

// The service hands out upload URLs, the test puts right and wrong bytes straight into the bucket,
// and the next sync reports all of them as uploaded. The service has to tell them apart by the
// stored objects.
TEST(S3BlobStore, TheServiceRefusesAndDeletesWrongUploadsAndDeletesAVaultsObjects)
{
    REQUIRE_TEST_S3();
    ServerProcess server;
    const auto bucket = server.s3();
    ASSERT_TRUE(bucket);
    EXPECT_NE(bucket->bucket, gateway->bucket);
    // A direct view of the service's own bucket, which shows what is really stored whatever the
    // service answers.
    S3BlobStore store(configOf(*bucket));
    const Device device = loginDevice(server, "s3@example.com");
    const std::string vault = createVault(server, device);
    const std::string kept = createVault(server, device, "Kept");

    struct Case
    {
        const char *what;
        std::string hash;
        std::string blob;
        bool ready;
    };
    // All four are announced as 100 bytes, so 99 and 101 are wrong by size. The last keeps the 100
    // bytes and changes the first four, so the magic alone gives it away.
    const std::vector<Case> uploads = {
        {"whole", randomHash(), blobOfSize(100), true},
        {"one byte short", randomHash(), blobOfSize(99), false},
        {"one byte long", randomHash(), blobOfSize(101), false},
        {"no magic", randomHash(), "NVB1" + blobOfSize(100).substr(4), false},
    };
    json operations = json::array();
    for (const auto &upload : uploads)
        operations.push_back(trackUpsert(newUuid(), upload.hash, 100, true));
    auto asked = syncVault(server, device, vault, {{"cursor", 0}, {"operations", operations}});
    ASSERT_EQ(asked.status, 200) << asked.body;
    ASSERT_EQ(asked.body["republish_tasks"].size(), uploads.size());

    // Straight to the bucket, with the URLs as the service handed them out.
    json reported = json::array();
    for (const auto &task : asked.body["republish_tasks"]) {
        // Matched by hash, so the test does not depend on the order of the tasks.
        const auto upload = std::find_if(uploads.begin(), uploads.end(),
                                         [&](const Case &c) { return c.hash == task["content_sha256"]; });
        ASSERT_NE(upload, uploads.end());
        const json intent = task["upload_intent"];
        EXPECT_EQ(intent["upload_url"].get<std::string>().rfind(bucket->endpoint + "/" + bucket->bucket + "/", 0), 0u);
        auto put = putBlob(intent, upload->blob);
        ASSERT_TRUE(put);
        // The bucket takes the wrong uploads as well; they are refused when the next sync reports
        // them.
        ASSERT_EQ(put->status, 200) << upload->what;
        reported.push_back({{"content_sha256", upload->hash}});
    }
    auto answer = syncVault(server, device, vault, {{"cursor", 0}, {"uploaded", reported}});
    ASSERT_EQ(answer.status, 200) << answer.body;
    for (const auto &upload : uploads) {
        SCOPED_TRACE(upload.what);
        const auto &ready = answer.body["uploaded_ready"];
        EXPECT_EQ(std::find(ready.begin(), ready.end(), upload.hash) != ready.end(), upload.ready);
        // A refused upload must be gone from the bucket, not just left out of uploaded_ready.
        EXPECT_EQ(store.head(objectKeyFor(vault, upload.hash), 0).has_value(), upload.ready);
    }
    // Refused uploads are asked for again.
    EXPECT_EQ(answer.body["republish_tasks"].size(), uploads.size() - 1);

    auto wanted = syncVault(server, device, vault, {{"cursor", 0}, {"want_downloads", {uploads[0].hash}}});
    ASSERT_EQ(wanted.body["download_urls"].size(), 1u) << wanted.body;
    const std::string download = wanted.body["download_urls"][0]["download_url"];
    EXPECT_TRUE(getBlob(download)->body == uploads[0].blob);

    // Deleting the vault deletes its objects, and only its.
    const std::string otherKey = objectKeyFor(kept, randomHash());
    // Put into the second vault without telling the service; it must survive the deletion of the
    // first vault.
    ASSERT_EQ(putBlob(json{{"upload_url", store.client().presignedUrl("PUT", otherKey, 600)}}, blobOfSize(5))->status,
              200);
    ASSERT_EQ(server.client().Delete("/v1/vaults/" + vault, ServerProcess::bearer(device.token))->status, 200);
    EXPECT_FALSE(store.head(objectKeyFor(vault, uploads[0].hash), 0));
    EXPECT_EQ(getBlob(download)->status, 404);
    EXPECT_TRUE(store.head(otherKey, 0));

    // The store's keys appear nowhere in what the service writes to its log.
    const std::string log = server.logText();
    // Finding this line shows that the log was captured; searching an empty text for the keys
    // would prove nothing.
    EXPECT_NE(log.find("blobs in the S3 bucket " + bucket->bucket), std::string::npos) << log;
    EXPECT_EQ(log.find(bucket->accessKey), std::string::npos);
    EXPECT_EQ(log.find(bucket->secretKey), std::string::npos);
}

TEST(S3BlobStore, AServiceWithWrongKeysStopsAtStartWithoutShowingThem)
{
    REQUIRE_TEST_S3();
    const auto folder = makeTempDir("ondrel_s3_keys_");
    const auto keys = folder / "wrong_keys";
    const std::string wrongSecret = "Wrong" + newUuid();
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // service reads it.
    std::ofstream(keys) << "# not the store's\naccess_key_id = " << gateway->accessKey
                        << "\nsecret_access_key = " << wrongSecret << "\n";
    ServerProcess::Options wrong;
    // With a start from the constructor the exception would leave no object to ask for the log.
    wrong.startNow = false;
    wrong.extraArgs = {"--s3-keys-file", keys.string()}; // after the fixture's own: wins
    ServerProcess refused(wrong);
    // start throws for a time-out too; the HTTP 403 looked for in the log ties the failure to the
    // keys.
    EXPECT_THROW(refused.start(), std::runtime_error);
    const std::string log = refused.logText();
    EXPECT_NE(log.find("HTTP 403"), std::string::npos) << log;
    EXPECT_EQ(log.find(gateway->accessKey), std::string::npos);
    EXPECT_EQ(log.find(wrongSecret), std::string::npos);
    std::filesystem::remove_all(folder);
}
