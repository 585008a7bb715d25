#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ondrel::servertest {

// A child process with its stdout and stderr on one pipe, copied line by line into a log file.
// Waiting is event-driven (poll on the pipe or on a pidfd with a deadline); nothing sleeps.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    void start(const std::vector<std::string> &argv, const std::filesystem::path &logFile,
               const std::map<std::string, std::string> &extraEnv = {});
    // Reads output until a line contains `marker`; returns that line (throws on exit or time-out).
    std::string waitForLine(const std::string &marker, std::chrono::milliseconds timeout);
    // Sends `signal` and waits for the exit; returns the wait status (throws on time-out).
    int signalAndWait(int signal, std::chrono::milliseconds timeout);
    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

private:
    void drain(std::chrono::milliseconds timeout);

    pid_t m_pid = -1;
    int m_pidfd = -1;
    int m_out = -1;
    std::string m_pending;
    std::vector<std::string> m_lines;
    std::size_t m_consumed = 0;
    std::filesystem::path m_logFile;
};

// The PostgreSQL cluster the service tests run against: ONDREL_TEST_POSTGRES (a postgresql://
// URI of a superuser, set by tests/server/with_postgres.sh), or none for SQLite.
std::optional<std::string> testPostgresUrl();

// A new, empty database on the test cluster, dropped (with its connections) at the end.
class TestDatabase
{
public:
    explicit TestDatabase(const std::string &clusterUrl);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    const std::string &url() const { return m_url; }

private:
    std::string m_clusterUrl;
    std::string m_name;
    std::string m_url;
};

// The S3-compatible store the service tests run against (set by tests/server/with_ceph.sh:
// ONDREL_TEST_S3_ENDPOINT, _BUCKET, _REGION, _ACCESS_KEY, _SECRET_KEY), or none for blobs in
// the data folder.
struct TestS3
{
    std::string endpoint;
    std::string bucket;
    std::string region;
    std::string accessKey;
    std::string secretKey;
};
std::optional<TestS3> testS3();

struct LoginTokens
{
    std::string accessToken;
    std::string refreshToken;
};

// The real `ondrel-server` on a free loopback port, with a temporary data folder and a test
// clock file, stopped (SIGTERM) and removed at the end. Under tests/server/with_postgres.sh its
// metadata lives in a new database of the test cluster (kept across restarts, dropped at the end);
// under tests/server/with_ceph.sh its blobs live in a bucket of its own on the test store (made by
// the service at start, shared with a second process).
//
//   ServerProcess server;                       // started
//   auto tokens = server.login("a@example.com");
//   auto res = server.client().Get("/v1/vaults", server.bearer(tokens.accessToken));
//   server.advance(std::chrono::seconds(61));   // moves the service's clock
//   server.kill();  server.start();             // crash and restart on the same data
class ServerProcess
{
public:
    struct Options
    {
        nlohmann::json config = nlohmann::json::object(); // written to config.json when not empty
        std::vector<std::string> extraArgs;
        std::map<std::string, std::string> env;
        std::int64_t startTimeMs = 1'780'000'000'000; // 2026-05-28T20:26:40Z
        bool startNow = true;
        // A second service process on the data folder (keys, blobs, mailbox) and metadata
        // (SQLite file or PostgreSQL database) of `sharedWith`, which must outlive it.
        const ServerProcess *sharedWith = nullptr;
    };

    ServerProcess();
    explicit ServerProcess(Options options);
    ~ServerProcess();

    void start();
    int stop();      // SIGTERM; returns the wait status
    int interrupt(); // SIGINT (Ctrl+C); returns the wait status
    void kill();     // SIGKILL (crash tests)

    int port() const { return m_port; }
    pid_t pid() const { return m_process.pid(); }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    httplib::Client client() const;
    static httplib::Headers bearer(const std::string &accessToken);

    const std::filesystem::path &root() const { return m_root; }
    std::filesystem::path dataDir() const
    {
        return m_options.sharedWith ? m_options.sharedWith->dataDir() : m_root / "data";
    }
    std::filesystem::path logFile() const { return m_root / "server.log"; }
    // The store and bucket of this process's blobs under with_ceph.sh; none with blobs in
    // DATA/blobs.
    std::optional<TestS3> s3() const;
    std::string logText() const;

    void setTimeMs(std::int64_t ms);
    std::int64_t timeMs() const { return m_timeMs; }
    void advance(std::chrono::milliseconds by) { setTimeMs(m_timeMs + by.count()); }

    // The code of the newest message to `email` in DATA/mailbox (none when there is none).
    std::optional<std::string> latestMailboxCode(const std::string &email) const;
    // Request a code, read it from the mailbox, verify: the token pair (asserts on failure).
    LoginTokens login(const std::string &email, const std::string &deviceUid = "");

private:
    Options m_options;
    std::filesystem::path m_root;
    std::unique_ptr<TestDatabase> m_database; // PostgreSQL runs only, when not shared
    std::string m_bucket;                     // S3 runs only, when not shared
    std::string databaseUrl() const;
    std::int64_t m_timeMs = 0;
    int m_port = 0;
    ChildProcess m_process;
};

// The code in a message written in the format of the service's sign-in mail.
std::optional<std::string> codeInMessage(const std::string &message);
std::string readFile(const std::filesystem::path &file);
std::string newUuid();
std::filesystem::path makeTempDir(const std::string &prefix);
nlohmann::json jsonOf(const httplib::Result &res);
// Sends `request` as is on a new loopback connection and returns what arrives until the service
// closes it or its answer's body is complete (for requests httplib's client would not send).
std::string rawHttpExchange(int port, const std::string &request);

} // namespace ondrel::servertest
