// The pre-signed upload on the wire, against the real service: how a connection carries an
// upload (Expect: 100-continue, keep-alive, pipelined requests), bodies that end early, run long
// or stall, and answers given before a body was read.
#include "raw_http_connection.h"
#include "sync_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

using namespace ondrel::servertest;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Where one upload goes, seen from both sides: the request target for the wire, and the places on
// disk the tests inspect afterwards.
struct UploadTarget
{
    std::string target; // path and signed query
    fs::path objectFile;
    fs::path incoming;
};

// An upload task for a track of `plainBytes`, as the service hands it to a device.
UploadTarget uploadTarget(ServerProcess &server, std::uint64_t plainBytes)
{
    // Each call logs in under a fresh random address, so the vault and its upload task belong to
    // an account no other call has used.
    const Device device = loginDevice(server, "wire-" + newUuid() + "@example.com");
    const std::string vault = createVault(server, device);
    // The track's hash is 64 random hex digits, so two calls practically never announce the same
    // content.
    std::string hash(64, '0');
    const std::string hex = "0123456789abcdef";
    std::mt19937 rng{std::random_device{}()};
    for (char &c : hash)
        c = hex[rng() % 16];
    auto answer = syncVault(server, device, vault, {{"operations", {trackUpsert(newUuid(), hash, plainBytes, true)}}});
    // A non-fatal check, because gtest's ASSERT macros need a function returning void; after a
    // failure the lines below still run on whatever came back.
    EXPECT_EQ(answer.status, 200);
    const json intent = answer.body["republish_tasks"][0]["upload_intent"];
    return {localTarget(server, intent["upload_url"]),
            server.dataDir() / "blobs" / "objects" / intent["object_key"].get<std::string>(),
            server.dataDir() / "blobs" / "incoming"};
}

// An encrypted blob of a file of `plainBytes`, with bytes that differ along its length.
std::string patternedBlob(std::size_t plainBytes)
{
    std::string blob = blobOfSize(plainBytes);
    std::mt19937 rng{7};
    // The first four bytes stay as blobOfSize wrote them. The rest comes from a generator with a
    // fixed seed, so every run sends the same bytes, and a lost, repeated or swapped stretch shows
    // up when the stored file is compared.
    for (std::size_t i = 4; i < blob.size(); ++i)
        blob[i] = char(rng());
    return blob;
}

// A complete request without a body, 42 bytes long. Its answer is easy to recognise, which shows
// whether bytes behind or inside an upload were taken as a request.
const std::string kHealthz = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

} // namespace

TEST(ServerUploadWire, ExpectContinueIsAnsweredBeforeTheBodyIsSent)
{
    // The checks below read files under the server's data directory, so they need blobs kept on
    // local disk.
    ONDREL_SKIP_WHEN_BLOBS_IN_S3();
    ServerProcess server;
    const auto upload = uploadTarget(server, 3u << 20);
    const std::string blob = patternedBlob(3u << 20);

    RawHttpConnection connection(server.port());
    // Only the head goes out here. A service that waited for the body first would send nothing,
    // and the read below would come back empty.
    connection.send(putHead(upload.target, blob.size(), "Expect: 100-continue\r\n"));
    const auto interim = connection.readAnswer();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->status, 100);
    connection.send(blob);
    const auto answer = connection.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(json::parse(answer->body)["size_bytes"], blob.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data, as
    // EXPECT_EQ would.
    EXPECT_TRUE(readFile(upload.objectFile) == blob);
}

TEST(ServerUploadWire, OneConnectionCarriesAnUploadAndTheRequestsPipelinedBehindIt)
{
    ONDREL_SKIP_WHEN_BLOBS_IN_S3();
    ServerProcess server;
    const auto upload = uploadTarget(server, 5u << 20);
    const std::string blob = patternedBlob(5u << 20);

    // The request behind the body arrives in the same read as the body's last bytes.
    RawHttpConnection connection(server.port());
    connection.send(putHead(upload.target, blob.size()) + blob + kHealthz);
    // HTTP/1.1 answers pipelined requests in order, so the first answer belongs to the upload and
    // the second to the health request.
    const auto stored = connection.readAnswer();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 200) << stored->body;
    // HTTP/1.1 connections persist by default; the missing header means the service has not
    // announced a close.
    EXPECT_EQ(stored->headers.count("connection"), 0u);
    const auto health = connection.readAnswer();
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(health->body, R"({"status":"ok"})");
    EXPECT_TRUE(readFile(upload.objectFile) == blob);

    // The connection stays open for a further upload of the same object.
    connection.send(putHead(upload.target, blob.size()) + blob);
    // The same signed target is accepted a second time, although its object is already stored.
    const auto again = connection.readAnswer();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200) << again->body;
    EXPECT_TRUE(fs::is_empty(upload.incoming));
}

TEST(ServerUploadWire, ABodyEndingBeforeItsLengthStoresNothing)
{
    ONDREL_SKIP_WHEN_BLOBS_IN_S3();
    ServerProcess server;
    const auto upload = uploadTarget(server, 4u << 20);
    const std::string blob = patternedBlob(4u << 20);

    RawHttpConnection connection(server.port());
    // The head announces the whole blob, but only its first 3 MiB follow.
    connection.send(putHead(upload.target, blob.size()) + blob.substr(0, 3u << 20));
    // Closes just the sending direction: the service sees the end of the body, while its 400 can
    // still be read here.
    connection.shutdownWrite();
    const auto answer = connection.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    EXPECT_EQ(json::parse(answer->body)["code"], "INVALID_REQUEST");
    EXPECT_TRUE(connection.closedByService());
    EXPECT_FALSE(fs::exists(upload.objectFile));
    // fs::is_empty throws if the directory is missing, so this also relies on the incoming
    // directory existing after the failure.
    EXPECT_TRUE(fs::is_empty(upload.incoming));
}

TEST(ServerUploadWire, ABodyLongerThanItsLengthIsStoredUpToItsLengthAndTheRestIsNoRequest)
{
    ONDREL_SKIP_WHEN_BLOBS_IN_S3();
    ServerProcess server;
    const auto upload = uploadTarget(server, 1u << 20);
    const std::string blob = patternedBlob(1u << 20);

    RawHttpConnection connection(server.port());
    // The 300 surplus bytes contain no line break, so they cannot form even a request line.
    connection.send(putHead(upload.target, blob.size()) + blob + std::string(300, 'z'));
    // Ends the surplus, so the service need not wait for more of a line that never finishes.
    connection.shutdownWrite();
    const auto answer = connection.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
    EXPECT_TRUE(readFile(upload.objectFile) == blob);
    // Both outcomes are accepted: a 400 for the surplus, or a close without a further answer.
    const auto rest = connection.readAnswer();
    if (rest)
        EXPECT_EQ(rest->status, 400); // the surplus is answered as a malformed request, never served
    EXPECT_TRUE(connection.closedByService());
}

TEST(ServerUploadWire, AStalledUploadTimesOutAndLeavesNothing)
{
    ONDREL_SKIP_WHEN_BLOBS_IN_S3();
    ServerProcess::Options options;
    // One second keeps the test short; the limit has to be in the options before the server is
    // constructed.
    options.config = json{{"read_timeout_seconds", 1}};
    ServerProcess server(options);
    const auto upload = uploadTarget(server, 4u << 20);
    const std::string blob = patternedBlob(4u << 20);

    RawHttpConnection connection(server.port());
    // Unlike the body that ends early, the sending side stays open here, so the service gets no
    // end of stream and has to notice the silence by itself.
    connection.send(putHead(upload.target, blob.size()) + blob.substr(0, 2u << 20));
    // The service gives up on its own (read time-out) while the client keeps the connection.
    const auto answer = connection.readAnswer();
    // An answer before the close is optional, but if one comes it must be a 400.
    if (answer)
        EXPECT_EQ(answer->status, 400);
    EXPECT_TRUE(connection.closedByService());
    EXPECT_FALSE(fs::exists(upload.objectFile));
    EXPECT_TRUE(fs::is_empty(upload.incoming));
}

// Answers given before the body was read end the connection: the unread body, here made of
// requests, is never read as requests of its own.
struct EarlyAnswerCase
{
    // Serves as both test name and selector: it must match one of the strings compared in the test
    // body, otherwise the request stays empty.
    const char *name;
    // The final status, after any interim 100.
    int status;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of
// EarlyAnswerCase; without it a failing case is printed as raw bytes.
void PrintTo(const EarlyAnswerCase &c, std::ostream *os) { *os << c.name; }

class ServerEarlyAnswer : public ::testing::TestWithParam<EarlyAnswerCase>
{};

TEST_P(ServerEarlyAnswer, EndsTheConnectionAndNoPartOfTheBodyIsServed)
{
    ONDREL_SKIP_WHEN_BLOBS_IN_S3();
    ServerProcess::Options options;
    options.config = json{{"max_json_body_bytes", 1024}};
    ServerProcess server(options);
    const auto upload = uploadTarget(server, 100);
    std::string smuggled;
    // Whole requests are appended until the size passes 1100: 26 copies make 1092 bytes, so a 27th
    // is added and the body ends at 1134, above the 1024 allowed for JSON and the 100-byte track
    // announced for the upload.
    while (smuggled.size() <= 1100) // above every limit below
        smuggled += kHealthz;

    const std::string which = GetParam().name;
    std::string request;
    if (which == "altered signature") {
        std::string target = upload.target;
        // Replaces the last character with a different one whatever it was, keeping the target's
        // length unchanged.
        target.back() = target.back() == '0' ? '1' : '0';
        request = putHead(target, smuggled.size()) + smuggled;
    } else if (which == "larger than the URL allows") {
        request = putHead(upload.target, smuggled.size()) + smuggled;
    } else if (which == "chunked upload") {
        char size[16];
        // Chunk sizes are written in hex without a prefix: 1134 bytes become "46e".
        std::snprintf(size, sizeof size, "%zx", smuggled.size());
        // The chunked body is well formed and closed by a zero chunk, so the expected 411 is about
        // the missing Content-Length.
        request = "PUT " + upload.target
                  + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
                    "Transfer-Encoding: chunked\r\n\r\n"
                  + size + "\r\n" + smuggled + "\r\n0\r\n\r\n";
    } else if (which == "JSON body above the limit") {
        // The body is not JSON either; expecting 413 means its size is judged before its content.
        request = "POST /v1/auth/email/request HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "Content-Length: "
                  + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled;
    } else if (which == "download with a body") {
        request = "GET " + upload.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                  + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled;
    } else if (which == "refused upload after 100 Continue") {
        std::string target = upload.target;
        target.back() = target.back() == '0' ? '1' : '0';
        // The body is left out here and sent further down only if the service asks for it with a
        // 100.
        request = putHead(target, smuggled.size(), "Expect: 100-continue\r\n");
    }

    RawHttpConnection connection(server.port());
    connection.send(request);
    auto answer = connection.readAnswer();
    ASSERT_TRUE(answer);
    // The service may also refuse at once; then the body is never sent and this first answer is
    // the one checked.
    if (answer->status == 100) { // the client goes on with the body it announced
        connection.send(smuggled);
        answer = connection.readAnswer();
        ASSERT_TRUE(answer);
    }
    EXPECT_EQ(answer->status, GetParam().status) << answer->body;
    EXPECT_EQ(answer->headers["connection"], "close");
    EXPECT_TRUE(json::parse(answer->body)["code"].is_string());
    // Had any of the 27 embedded requests been served, its answer would arrive here; the test
    // passes when none comes within five seconds.
    EXPECT_FALSE(connection.readAnswer(std::chrono::seconds(5))) << "a part of the body was served as a request";
    EXPECT_FALSE(fs::exists(upload.objectFile));
}

INSTANTIATE_TEST_SUITE_P(Refusals, ServerEarlyAnswer,
                         ::testing::Values(EarlyAnswerCase{"altered signature", 403},
                                           EarlyAnswerCase{"larger than the URL allows", 413},
                                           EarlyAnswerCase{"chunked upload", 411},
                                           EarlyAnswerCase{"JSON body above the limit", 413},
                                           EarlyAnswerCase{"download with a body", 413},
                                           EarlyAnswerCase{"refused upload after 100 Continue", 403}),
                         [](const auto &info) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // so "altered signature" becomes "altered_signature". Names must stay
                             // distinct after the replacement.
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
