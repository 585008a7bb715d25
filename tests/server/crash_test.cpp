// A service killed (SIGKILL) in the middle of an upload or a sync request, then restarted on
// the same data: nothing partial becomes visible, nothing is applied twice, nothing is lost.
#include "sync_helpers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ondrel::servertest;
using nlohmann::json;

namespace {

const std::string kHash(64, 'e');

// A loopback connection that sends raw bytes.
class RawConnection
{
public:
    explicit RawConnection(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            throw std::runtime_error("connect failed");
    }
    ~RawConnection() { close(); }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    void send(const std::string &bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("send failed");
            sent += std::size_t(n);
        }
    }

private:
    int m_fd = -1;
};

// Runs `start`, then waits (inotify, with a deadline) for `events` on `folder`.
bool waitForEventIn(const std::filesystem::path &folder, std::uint32_t events, std::chrono::milliseconds timeout,
                    const std::function<void()> &start)
{
    const int fd = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(fd, folder.c_str(), events);
    start();
    pollfd p{fd, POLLIN, 0};
    const bool written = ::poll(&p, 1, int(timeout.count())) == 1;
    ::close(fd);
    return written;
}

std::string requestHead(const std::string &method, const std::string &target, const std::string &type,
                        std::size_t length, const std::string &extra = {})
{
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + type
           + "\r\nContent-Length: " + std::to_string(length) + "\r\n" + extra + "\r\n";
}

} // namespace

TEST(ServerCrash, AnUploadCutByAKillLeavesNoObjectAndIsAskedForAgain)
{
    ONDREL_SKIP_WHEN_BLOBS_IN_S3();
    ServerProcess server;
    const Device a = loginDevice(server, "crash-upload@example.com");
    const std::string vault = createVault(server, a);
    const std::uint64_t plain = 8u << 20;
    auto first = syncVault(server, a, vault, {{"operations", {trackUpsert(newUuid(), kHash, plain, true)}}});
    const json intent = first.body["republish_tasks"][0]["upload_intent"];
    const std::string blob = blobOfSize(plain);
    const auto objectFile = server.dataDir() / "blobs" / "objects" / intent["object_key"].get<std::string>();

    {
        RawConnection upload(server.port());
        ASSERT_TRUE(waitForEventIn(server.dataDir() / "blobs" / "incoming", IN_MODIFY, std::chrono::seconds(20), [&] {
            upload.send(
                requestHead("PUT", localTarget(server, intent["upload_url"]), "application/octet-stream", blob.size())
                + blob.substr(0, 3u << 20));
        })) << "the upload never reached the disk";
        server.kill();
    }
    server.start();

    EXPECT_FALSE(std::filesystem::exists(objectFile));
    EXPECT_TRUE(std::filesystem::is_empty(server.dataDir() / "blobs" / "incoming"));
    auto after = syncVault(server, a, vault, {{"cursor", 1}, {"uploaded", {{{"content_sha256", kHash}}}}});
    ASSERT_EQ(after.status, 200);
    EXPECT_EQ(after.body["uploaded_ready"], json::array());
    ASSERT_EQ(after.body["republish_tasks"].size(), 1u);

    ASSERT_EQ(putBlob(server, after.body["republish_tasks"][0]["upload_intent"], blob)->status, 200);
    after = syncVault(server, a, vault, {{"cursor", 1}, {"uploaded", {{{"content_sha256", kHash}}}}});
    EXPECT_EQ(after.body["uploaded_ready"], json::array({kHash}));
    EXPECT_EQ(std::filesystem::file_size(objectFile), blob.size());
}

TEST(ServerCrash, AnUploadAbandonedByItsClientLeavesNothingBehind)
{
    ONDREL_SKIP_WHEN_BLOBS_IN_S3();
    ServerProcess server;
    const Device a = loginDevice(server, "abandoned@example.com");
    const std::string vault = createVault(server, a);
    const std::uint64_t plain = 4u << 20;
    auto first = syncVault(server, a, vault, {{"operations", {trackUpsert(newUuid(), kHash, plain, true)}}});
    const json intent = first.body["republish_tasks"][0]["upload_intent"];
    const std::string blob = blobOfSize(plain);
    const auto incoming = server.dataDir() / "blobs" / "incoming";

    RawConnection upload(server.port());
    ASSERT_TRUE(waitForEventIn(incoming, IN_MODIFY, std::chrono::seconds(20), [&] {
        upload.send(
            requestHead("PUT", localTarget(server, intent["upload_url"]), "application/octet-stream", blob.size())
            + blob.substr(0, 2u << 20));
    }));
    ASSERT_TRUE(waitForEventIn(incoming, IN_DELETE, std::chrono::seconds(20), [&] { upload.close(); }))
        << "the partial upload was not discarded";
    EXPECT_TRUE(std::filesystem::is_empty(incoming));
    EXPECT_FALSE(
        std::filesystem::exists(server.dataDir() / "blobs" / "objects" / intent["object_key"].get<std::string>()));
    auto after = syncVault(server, a, vault, {{"cursor", 1}, {"uploaded", {{{"content_sha256", kHash}}}}});
    EXPECT_EQ(after.body["uploaded_ready"], json::array());
    EXPECT_EQ(after.body["republish_tasks"].size(), 1u);
}

TEST(ServerCrash, ASyncRequestCutByAKillIsAppliedWholeOrNotAtAllAndItsRetryOnce)
{
    ServerProcess server;
    const Device a = loginDevice(server, "crash-sync@example.com");
    const std::string vault = createVault(server, a);
    json operations = json::array();
    for (int i = 0; i < 1000; ++i)
        operations.push_back(trackUpsert(newUuid(), std::string(63, 'a') + "0123456789"[i % 10], 100 + i, true));
    const json body = {{"cursor", 0}, {"limit", 500}, {"operations", operations}};
    const std::string text = body.dump();
    const std::string key = newUuid();

    {
        RawConnection sync(server.port());
        sync.send(requestHead("POST", "/v1/vaults/" + vault + "/sync", "application/json", text.size(),
                              "Authorization: Bearer " + a.token + "\r\nIdempotency-Key: " + key + "\r\n")
                  + text);
        server.kill();
    }
    server.start();

    const std::int64_t seen = syncVault(server, a, vault, {{"cursor", 0}}).body["latest_cursor"];
    EXPECT_TRUE(seen == 0 || seen == 1000) << seen;

    // The player sends the same request again with the same key.
    const auto retry = syncVault(server, a, vault, body, key);
    ASSERT_EQ(retry.status, 200) << retry.body;
    EXPECT_EQ(retry.body["latest_cursor"], 1000);
    EXPECT_EQ(syncVault(server, a, vault, {{"cursor", 0}}).body["latest_cursor"], 1000);
}
