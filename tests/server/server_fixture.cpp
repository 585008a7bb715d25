/*
 * Runs the service as a child process and gives tests its clients, clock, sign-in codes and
 * throwaway storage. ServerProcess turns its options and the ONDREL_TEST_ variables into an
 * argument list, ChildProcess forks and reads the output through a pipe, and the port for the
 * clients is parsed from a line the service prints. The output is read only within waitForLine and
 * signalAndWait, so the log file grows only during those calls. A process has to be stopped or
 * killed before the same object starts it again; folder, database and bucket name stay the same
 * across such restarts.
 */
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of environ to the program.
extern char **environ;

namespace ondrel::servertest {
namespace {

// A client writing a body that the service refuses early (411, 413) gets EPIPE, not a signal that
// ends the test binary.
const bool kSigpipeIgnored = [] {
    // Runs during the initialisation of globals, before the tests. An ignored signal stays ignored
    // through fork and execve, so child processes inherit this.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();
using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}
} // namespace

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// mkdtemp writes the chosen name over the six X's in place, so it needs the string's own writable
// buffer. The caller removes the folder.
std::filesystem::path makeTempDir(const std::string &prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// A random version 4 UUID: the 4 is fixed, and y becomes 8 + 0..3, one of 8, 9, a, b. The
// generator is per thread, so no lock is needed.
std::string newUuid()
{
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    const char *hex = "0123456789abcdef";
    std::string s = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
    for (char &c : s) {
        if (c == 'x')
            c = hex[rng() % 16];
        else if (c == 'y')
            c = hex[8 + rng() % 4];
    }
    return s;
}

// No answer gives JSON null and a body that is not JSON gives a discarded value, without an
// exception. Neither is an object, so is_object() covers both failures.
nlohmann::json jsonOf(const httplib::Result &res)
{
    if (!res)
        return nullptr;
    return nlohmann::json::parse(res->body, nullptr, false);
}

std::optional<std::string> codeInMessage(const std::string &message)
{
    static const std::regex pattern("sign-in code: ([0-9]{6})");
    std::smatch m;
    if (std::regex_search(message, m, pattern))
        return m[1].str();
    return std::nullopt;
}

// A failed connection returns an empty string, just like a service that closes without answering.
std::string rawHttpExchange(int port, const std::string &request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    // One deadline for the whole exchange, so an answer that trickles in cannot extend it with
    // each read.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (;;) {
        // With the blank line found at 60 and Content-Length 15, the answer is complete at 60 + 4
        // + 15 = 79 bytes. A match after the headers is body text and does not count. Without the
        // header in this exact spelling, reading goes on until the close or the deadline.
        const auto headerEnd = answer.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
            const auto lengthAt = answer.find("Content-Length: ");
            if (lengthAt != std::string::npos && lengthAt < headerEnd
                && answer.size() >= headerEnd + 4 + std::stoul(answer.substr(lengthAt + 16)))
                break;
        }
        pollfd p{fd, POLLIN, 0};
        if (remainingMs(deadline) == 0 || ::poll(&p, 1, remainingMs(deadline)) <= 0)
            break;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

// ---- ChildProcess ----

ChildProcess::~ChildProcess()
{
    // A positive m_pid means the child has not been reaped yet. signalAndWait throws on a
    // time-out, and an exception must not leave a destructor.
    if (m_pid > 0) {
        try {
            signalAndWait(SIGKILL, std::chrono::seconds(10));
        } catch (...) {
        }
    }
    if (m_out >= 0)
        ::close(m_out);
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

void ChildProcess::start(const std::vector<std::string> &argv, const std::filesystem::path &logFile,
                         const std::map<std::string, std::string> &extraEnv)
{
    // Lines of an earlier run are dropped, or waitForLine could return the old port after a
    // restart. The log file is not truncated: drain appends, so it holds the output of all runs.
    m_logFile = logFile;
    m_lines.clear();
    m_consumed = 0;
    m_pending.clear();
    int fds[2];
    // Close-on-exec keeps the pipe's original descriptors out of the new program; the copies that
    // dup2 makes as 1 and 2 do not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> envText;
    for (char **e = environ; *e; ++e)
        envText.emplace_back(*e);
    for (const auto &[k, v] : extraEnv)
        envText.push_back(k + "=" + v);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        // Both arrays point into argv and envText, which live until execve replaces the process,
        // and both must end in a null pointer. args[0] is taken as a path, with no search in PATH.
        // If execve fails, _exit leaves with 127 without running the exit handlers copied from the
        // test binary.
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char *> env;
        for (auto &e : envText)
            env.push_back(e.data());
        env.push_back(nullptr);
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has closed its write end by now; while it held one, read would not report the end
    // of the child's output.
    m_out = fds[0];
    m_pid = pid;
    // A pidfd becomes readable when the process exits, so poll can wait for it together with the
    // pipe. If the call fails this is -1, and signalAndWait manages without it.
    m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Makes one wait and at most one read of 4096 bytes, so callers loop. It may return without a new
// complete line.
void ChildProcess::drain(std::chrono::milliseconds timeout)
{
    pollfd p{m_out, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
        return;
    char buf[4096];
    const ssize_t n = ::read(m_out, buf, sizeof buf);
    // The write ends are closed. m_out = -1 is how waitForLine and signalAndWait learn that no
    // more output will come.
    if (n <= 0) {
        ::close(m_out);
        m_out = -1;
        return;
    }
    // Bytes go to the log as they come, unfinished lines included. The stream closes at once, so
    // logText sees them.
    std::ofstream(m_logFile, std::ios::app).write(buf, n);
    m_pending.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    // A line split over two reads, such as "listening on 127.0" and ".0.1:4000\n", is joined in
    // m_pending and stored once its newline arrives. A last line without a newline reaches the log
    // but not waitForLine.
    while ((nl = m_pending.find('\n')) != std::string::npos) {
        m_lines.push_back(m_pending.substr(0, nl));
        m_pending.erase(0, nl + 1);
    }
}

std::string ChildProcess::waitForLine(const std::string &marker, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // m_consumed outlives the call, so each line is looked at once and the next call searches
        // after the line returned here.
        while (m_consumed < m_lines.size()) {
            const std::string &line = m_lines[m_consumed++];
            if (line.find(marker) != std::string::npos)
                return line;
        }
        // Checked after the stored lines, so a marker printed just before the exit is still found.
        if (m_out < 0)
            throw std::runtime_error("the process ended before printing \"" + marker + "\"");
        if (remainingMs(deadline) == 0)
            throw std::runtime_error("timed out waiting for \"" + marker + "\"");
        drain(std::chrono::milliseconds(remainingMs(deadline)));
    }
}

int ChildProcess::signalAndWait(int signal, std::chrono::milliseconds timeout)
{
    // With no process running the result is 0, the same as the status of a normal exit with code
    // 0.
    if (m_pid <= 0)
        return 0;
    ::kill(m_pid, signal);
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid)
            break;
        // m_pid is kept here, so a later call, or the destructor with SIGKILL, can try again.
        if (remainingMs(deadline) == 0)
            throw std::runtime_error("the process did not exit in time");
        // Keep reading its output (a full pipe would block it), and wake on its exit.
        if (m_out >= 0) {
            // Without a pidfd the second entry is left out. The wait is capped at one second so
            // that waitpid is asked again even if neither descriptor wakes the poll.
            pollfd p[2] = {{m_out, POLLIN, 0}, {m_pidfd, POLLIN, 0}};
            ::poll(p, m_pidfd >= 0 ? 2 : 1, std::min(remainingMs(deadline), 1000));
            if (p[0].revents)
                drain(std::chrono::milliseconds(0));
        } else if (m_pidfd >= 0) {
            // The output has ended but the process has not, so its exit is all that is left to
            // wait for.
            pollfd p{m_pidfd, POLLIN, 0};
            ::poll(&p, 1, remainingMs(deadline));
        } else {
            ::waitpid(m_pid, &status, 0);
            break;
        }
    }
    // What the process wrote before its exit can still be in the pipe. Reading to the end
    // completes the log before the caller looks at it.
    while (m_out >= 0)
        drain(std::chrono::milliseconds(0));
    // Once reaped, the number may be given to another process, so it must not be signalled again.
    m_pid = -1;
    if (m_pidfd >= 0) {
        ::close(m_pidfd);
        m_pidfd = -1;
    }
    return status;
}

// ---- TestDatabase ----

namespace {
// Runs one SQL command with psql on the cluster's maintenance database.
void runPsql(const std::string &clusterUrl, const std::string &sql)
{
    // The database being created or dropped cannot be the one psql is connected to.
    const std::string target = clusterUrl + "/postgres";
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only stdout is silenced; psql's error messages still reach the test output.
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::execlp("psql", "psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", target.c_str(), "-c", sql.c_str(),
                 static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // ON_ERROR_STOP makes a failed statement a nonzero exit, and a psql that cannot be run ends
    // with 127, so both throw here.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("psql failed: " + sql);
}
} // namespace

std::optional<std::string> testPostgresUrl()
{
    const char *url = std::getenv("ONDREL_TEST_POSTGRES");
    if (!url || !*url)
        return std::nullopt;
    return std::string(url);
}

std::optional<TestS3> testS3()
{
    // An unset variable and an empty one are treated alike. Four of the five values are required;
    // the region has a default.
    auto value = [](const char *name) {
        const char *text = std::getenv(name);
        return std::string(text ? text : "");
    };
    TestS3 s3{value("ONDREL_TEST_S3_ENDPOINT"), value("ONDREL_TEST_S3_BUCKET"), value("ONDREL_TEST_S3_REGION"),
              value("ONDREL_TEST_S3_ACCESS_KEY"), value("ONDREL_TEST_S3_SECRET_KEY")};
    if (s3.endpoint.empty() || s3.bucket.empty() || s3.accessKey.empty() || s3.secretKey.empty())
        return std::nullopt;
    if (s3.region.empty())
        s3.region = "us-east-1";
    return s3;
}

TestDatabase::TestDatabase(const std::string &clusterUrl) : m_clusterUrl(clusterUrl)
{
    // Twelve characters plus 16 hex digits make 28, within PostgreSQL's 63-byte limit. The pieces
    // stop before the UUID's first hyphen, so the name needs no quotes in SQL.
    m_name = "ondrel_test_" + newUuid().substr(0, 8) + newUuid().substr(0, 8);
    runPsql(m_clusterUrl, "CREATE DATABASE " + m_name);
    m_url = m_clusterUrl + "/" + m_name;
}

TestDatabase::~TestDatabase()
{
    try {
        // FORCE ends connections still open, which would otherwise make the drop fail.
        runPsql(m_clusterUrl, "DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
    } catch (...) {
    }
}

// ---- ServerProcess ----

ServerProcess::ServerProcess() : ServerProcess(Options{}) {}

ServerProcess::ServerProcess(Options options)
    : m_options(std::move(options)), m_root(makeTempDir("ondrel_server_test_"))
{
    // A process that shares another's data creates neither database nor bucket name; databaseUrl
    // and s3 ask the owner instead.
    if (const auto cluster = testPostgresUrl(); cluster && !m_options.sharedWith)
        m_database = std::make_unique<TestDatabase>(*cluster);
    if (testS3() && !m_options.sharedWith)
        m_bucket = "ondrel-t-" + newUuid().substr(0, 8) + newUuid().substr(0, 8);
    // The clock file has to exist before start passes its path to the service.
    setTimeMs(m_options.startTimeMs);
    if (m_options.startNow)
        start();
}

ServerProcess::~ServerProcess()
{
    try {
        // The service stops before its folder goes. If stop throws, m_process is destroyed ahead
        // of m_database, since members go in reverse order, and kills the service before the drop.
        // A sharing process has only its own files in m_root; the owner's data stays.
        stop();
    } catch (...) {
    }
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

void ServerProcess::start()
{
    // Port 0 lets the system pick a free port, so it can change with a restart, and clients made
    // earlier may point to the old one.
    std::vector<std::string> argv = {
        ONDREL_SERVER_EXECUTABLE,   "--data", dataDir().string(), "--listen", "127.0.0.1:0", "--test-clock",
        (m_root / "clock").string()};
    if (!m_options.config.empty()) {
        std::ofstream(m_root / "config.json") << m_options.config.dump(2);
        argv.push_back("--config");
        argv.push_back((m_root / "config.json").string());
    }
    if (const std::string database = databaseUrl(); !database.empty()) {
        argv.push_back("--database");
        argv.push_back(database);
    }
    if (const auto store = s3()) {
        const auto keys = m_root / "s3_keys";
        std::ofstream(keys, std::ios::trunc)
            << "access_key_id = " << store->accessKey << "\nsecret_access_key = " << store->secretKey << "\n";
        std::filesystem::permissions(keys, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        argv.insert(argv.end(), {"--s3-endpoint", store->endpoint, "--s3-bucket", store->bucket, "--s3-region",
                                 store->region, "--s3-keys-file", keys.string()});
    }
    // Last on the command line, so a test can override the arguments above.
    argv.insert(argv.end(), m_options.extraArgs.begin(), m_options.extraArgs.end());
    m_process.start(argv, logFile(), m_options.env);
    // Throws when the service ends before this line, which is how a refused start reaches the
    // test.
    const std::string line = m_process.waitForLine("listening on 127.0.0.1:", std::chrono::seconds(30));
    const auto at = line.find("127.0.0.1:") + std::strlen("127.0.0.1:");
    m_port = std::stoi(line.substr(at));
    auto res = client().Get("/healthz");
    if (!res || res->status != 200)
        throw std::runtime_error("the service does not answer /healthz");
}

std::string ServerProcess::databaseUrl() const
{
    if (m_options.sharedWith)
        return m_options.sharedWith->databaseUrl();
    return m_database ? m_database->url() : std::string();
}

std::optional<TestS3> ServerProcess::s3() const
{
    if (m_options.sharedWith)
        return m_options.sharedWith->s3();
    auto store = testS3();
    // Endpoint and keys come from the environment; the bucket is this process's own, not the one
    // named there.
    if (store)
        store->bucket = m_bucket;
    return store;
}

int ServerProcess::stop() { return m_process.signalAndWait(SIGTERM, std::chrono::seconds(30)); }

int ServerProcess::interrupt() { return m_process.signalAndWait(SIGINT, std::chrono::seconds(30)); }

void ServerProcess::kill() { m_process.signalAndWait(SIGKILL, std::chrono::seconds(30)); }

httplib::Client ServerProcess::client() const
{
    httplib::Client c("127.0.0.1", m_port);
    c.set_connection_timeout(5, 0);
    c.set_read_timeout(30, 0);
    c.set_write_timeout(30, 0);
    return c;
}

httplib::Headers ServerProcess::bearer(const std::string &accessToken)
{
    return {{"Authorization", "Bearer " + accessToken}};
}

// Holds what has been read from the pipe so far; later output of a running service is added when
// it is stopped.
std::string ServerProcess::logText() const { return readFile(logFile()); }

void ServerProcess::setTimeMs(std::int64_t ms)
{
    m_timeMs = ms;
    // Written aside and renamed over the old file, so the service reads either the old time or the
    // new one, not a half-written number.
    const auto temp = m_root / "clock.tmp";
    std::ofstream(temp, std::ios::trunc) << ms << "\n";
    std::filesystem::rename(temp, m_root / "clock");
}

std::optional<std::string> ServerProcess::latestMailboxCode(const std::string &email) const
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // With the error code a missing mailbox folder gives an empty loop, not an exception.
    for (const auto &entry : std::filesystem::directory_iterator(dataDir() / "mailbox", ec)) {
        if (entry.path().extension() == ".eml")
            files.push_back(entry.path());
    }
    // "Newest" rests on the names: the last in sort order is taken as the latest message.
    std::sort(files.begin(), files.end());
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        const std::string text = readFile(*it);
        // The surrounding line breaks make this match a whole header line, so a longer address
        // containing this one is not taken for it. The first match decides, even if no code is
        // found in it.
        if (text.find("\r\nTo: " + email + "\r\n") != std::string::npos)
            return codeInMessage(text);
    }
    return std::nullopt;
}

// EXPECT is used because gtest's ASSERT macros need a function returning void. A failed step is
// recorded and the tokens come back empty. Without a deviceUid each login is a new device.
LoginTokens ServerProcess::login(const std::string &email, const std::string &deviceUid)
{
    auto c = client();
    auto requested = c.Post("/v1/auth/email/request", nlohmann::json{{"email", email}}.dump(), "application/json");
    EXPECT_TRUE(requested && requested->status == 200) << (requested ? requested->body : "no answer");
    const auto code = latestMailboxCode(email);
    EXPECT_TRUE(code.has_value());
    auto verified = c.Post("/v1/auth/email/verify",
                           nlohmann::json{{"email", email},
                                          {"code", code.value_or("")},
                                          {"device_uid", deviceUid.empty() ? newUuid() : deviceUid},
                                          {"platform", "windows"}}
                               .dump(),
                           "application/json");
    EXPECT_TRUE(verified && verified->status == 200) << (verified ? verified->body : "no answer");
    const auto body = jsonOf(verified);
    // value() throws on anything but an object, so a missing or unreadable answer has to be caught
    // first.
    if (!body.is_object())
        return {};
    return LoginTokens{body.value("access_token", ""), body.value("refresh_token", "")};
}

} // namespace ondrel::servertest
