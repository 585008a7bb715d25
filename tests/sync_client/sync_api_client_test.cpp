/*
 * Runs SyncApiClient against local servers and checks both what reaches the wire and which
 * SyncApiException comes back. The scripted service answers by method and path and records the
 * requests, while await() drives a request coroutine to its end and failureOf() turns its
 * exception into a value to inspect. Timeouts are provoked by a held answer, by a socket that
 * never accepts and by a clock moved by hand. The last part checks the rule for service addresses
 * and that the client applies it before sending.
 */
#include "platform/clock.h"
#include "platform/fake_clock.h"
#include "services/sync/service_address.h"
#include "services/sync/sync_api_client.h"
#include "support/scripted_service.h"
#include "support/wait.h"

#include <QTcpServer>

#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>

#include <gtest/gtest.h>

#include <ostream>

using namespace std::chrono_literals;
using ondrel::platform::FakeClock;
using ondrel::platform::SystemClock;
using ondrel::services::Json;
using ondrel::services::SyncApiClient;
using ondrel::services::SyncApiException;
using ondrel::test::ScriptedService;

namespace {

// Runs `task` to its end and answers the SyncApiException it raised (fails the test when it
// raised none).
template <typename Task>
SyncApiException failureOf(Task task)
{
    // Only SyncApiException is caught; an exception of another type leaves this function and fails
    // the test with its own message.
    try {
        ondrel::test::await(std::move(task));
    } catch (const SyncApiException &e) {
        return e;
    }
    // ADD_FAILURE is used because the fatal ASSERT macros need a function returning void. The
    // empty exception lets the caller carry on with its checks.
    ADD_FAILURE() << "no SyncApiException";
    return SyncApiException(QString());
}

class SyncApiClientTest : public ::testing::Test
{
protected:
    // The service and the clock must stand before the client, whose initializer uses both.
    ScriptedService service;
    SystemClock clock;
    SyncApiClient client{service.baseUrl(), clock};
};

TEST_F(SyncApiClientTest, RequestThatNeedsATokenFailsWith401AndSendsNothingWithoutOne)
{
    // The unary plus turns each lambda into a plain function pointer. Without it the lambdas would
    // have three unrelated types and could not share one list. deleteJson() takes no flag here,
    // yet it needs a token just as the two calls that pass true.
    for (auto *run :
         {+[](SyncApiClient &c) { return c.deleteJson(QStringLiteral("/v1/vaults/v1")); },
          +[](SyncApiClient &c) { return c.getJson(QStringLiteral("/v1/vaults"), {}, true); },
          +[](SyncApiClient &c) { return c.postJson(QStringLiteral("/v1/vaults"), Json::object(), {}, true); }}) {
        // An empty token has to count as no token; otherwise a request would go out with a bearer
        // header that holds nothing.
        for (const std::optional<QString> &token : {std::optional<QString>(), std::optional<QString>(QString())}) {
            client.setAccessToken(token);
            // The coroutine starts running when it is called, so a refusal made before its first
            // suspension leaves the task ready at once, with no turn of the event loop.
            QCoro::Task<Json> task = run(client);
            EXPECT_TRUE(task.isReady()) << "refused before anything was sent";
            const SyncApiException e = failureOf(std::move(task));
            EXPECT_EQ(e.statusCode(), 401);
            EXPECT_EQ(e.message(), QStringLiteral("Authorization required."));
            EXPECT_STREQ(e.what(), "[401] Authorization required.");
        }
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(SyncApiClientTest, SendsTheBearerTokenOnlyWhereRequiredAndReadsItWhenTheRequestStarts)
{
    service.answer("GET", "/v1/info", 200, R"({"latest_version":"1.2.0"})");
    service.answer("GET", "/v1/crypto/context", 200, R"({"salt":"AA=="})");
    // The blank in the path checks escaping: the answer is found only if the path arrives as the
    // same text after decoding.
    service.answer("DELETE", "/v1/vaults/v 1", 200, "");

    // The value holds the characters that separate query items, so without escaping it would
    // arrive as "a" followed by a second item "b".
    const Json info = ondrel::test::await(
        client.getJson(QStringLiteral("/v1/info"), {{QStringLiteral("device_uid"), QStringLiteral("a&b=c d")}}));
    EXPECT_EQ(info, Json::parse(R"({"latest_version":"1.2.0"})"));

    client.setAccessToken(QStringLiteral("token-1"));
    ondrel::test::await(client.getJson(QStringLiteral("/v1/info")));
    ondrel::test::await(client.getJson(QStringLiteral("/v1/crypto/context"), {}, true));
    // The token is replaced between two requests on the same client. The third request keeps
    // token-1 and the fourth carries token-2, so the value cannot be fixed when the client is
    // built.
    client.setAccessToken(QStringLiteral("token-2"));
    EXPECT_EQ(ondrel::test::await(client.deleteJson(QStringLiteral("/v1/vaults/v 1"))), Json::object());

    const auto requests = service.requests();
    // This has to be fatal, since the checks below index into the list.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].queryValue("device_uid"), "a&b=c d");
    for (const auto &r : requests)
        EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_FALSE(requests[0].headers.count("Authorization"));
    EXPECT_FALSE(requests[1].headers.count("Authorization")) << "a request without auth carries no token";
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer token-1");
    EXPECT_EQ(requests[3].method, "DELETE");
    EXPECT_EQ(requests[3].header("Authorization"), "Bearer token-2");
}

TEST_F(SyncApiClientTest, PostsAJsonBodyWithExtraHeadersUnderTheBasePath)
{
    ScriptedService prefixed;
    prefixed.answer("POST", "/api/v1/vaults/v1/sync", 200, R"({"events":[],"cursor":7})");
    QUrl base = prefixed.baseUrl();
    // The base path ends with a slash and the request path begins with one. They must join to
    // /api/v1/vaults/v1/sync with a single slash to match the scripted path.
    base.setPath(QStringLiteral("/api/"));
    SyncApiClient under(base, clock);
    under.setAccessToken(QStringLiteral("t"));

    // "b" comes before "a" on purpose: the body is compared as text below, so members must keep
    // their insertion order and the umlaut must go out as UTF-8, not as an escape.
    const Json body = Json::parse(R"({"b":1,"a":"ü"})");
    const Json answer = ondrel::test::await(
        under.postJson(QStringLiteral("/v1/vaults/v1/sync"), body, {{"Idempotency-Key", "k-1"}}, true));
    EXPECT_EQ(answer["cursor"], 7);
    const auto requests = prefixed.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Idempotency-Key"), "k-1");
    EXPECT_EQ(requests[0].body, R"({"b":1,"a":"ü"})");
}

// One error answer of the service together with what the exception must report for it.
struct ErrorCase
{
    const char *name;
    int status;
    const char *body;
    const char *message; // nullptr: the transport's own message (not empty)
    // Empty when the body offers no code, whether it is JSON or not.
    std::optional<QString> code;
};

// GoogleTest finds this overload through the namespace of ErrorCase and prints the case name;
// without it a failing case would be shown as raw bytes.
void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.name; }

// Joins the fixture with a parameter, so each case starts with a fresh service and client.
class SyncApiClientErrorTest : public SyncApiClientTest, public ::testing::WithParamInterface<ErrorCase>
{};

TEST_P(SyncApiClientErrorTest, MapsTheErrorResponse)
{
    const ErrorCase &c = GetParam();
    service.answer("POST", "/v1/auth/refresh", c.status, c.body);
    // The call asks for no authorization, so it goes out without a token and the status comes from
    // the scripted answer, not from the client's own 401.
    const SyncApiException e =
        failureOf(client.postJson(QStringLiteral("/v1/auth/refresh"), Json{{"refresh_token", "r"}}));
    EXPECT_EQ(e.statusCode(), c.status);
    if (c.message)
        EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
    else
        EXPECT_FALSE(e.message().isEmpty());
    EXPECT_EQ(e.code(), c.code);
    // With a status the text has a prefix: 404 and "Vault not found" give "[404] Vault not found".
    EXPECT_EQ(e.toString(), QStringLiteral("[%1] ").arg(c.status) + e.message());
    EXPECT_EQ(QString::fromUtf8(e.what()), e.toString());
    // Parsing with exceptions turned off yields a discarded value for the HTML page and the empty
    // body, and those cases skip the body check.
    const Json parsed = Json::parse(c.body, nullptr, false);
    if (!parsed.is_discarded())
        EXPECT_EQ(e.body(), std::optional<Json>(parsed)) << "the body as received";
}

// "error" is preferred to "message" if it is text; an object there falls through to "message". A
// null "code" falls through to "error_code", and a number becomes text, as 4131 becomes "4131".
// The lambda at the end supplies the test names, which must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Bodies, SyncApiClientErrorTest,
    ::testing::Values(
        ErrorCase{"MessageOnly", 404, R"({"message":"Vault not found"})", "Vault not found", std::nullopt},
        ErrorCase{
            "ErrorWinsOverMessage", 429,
            R"({"error":"Daily sync quota exceeded","message":"ignored","code":"SYNC_DAILY_QUOTA_EXCEEDED","retry_after_seconds":60})",
            "Daily sync quota exceeded", QStringLiteral("SYNC_DAILY_QUOTA_EXCEEDED")},
        ErrorCase{"NumericErrorCode", 400, R"({"error":"Too large","error_code":4131,"max_size_bytes":10})",
                  "Too large", QStringLiteral("4131")},
        ErrorCase{"NullCodeFallsBackToErrorCode", 409, R"({"error":"x","code":null,"error_code":"E"})", "x",
                  QStringLiteral("E")},
        ErrorCase{"ErrorNotText", 500, R"({"error":{"detail":"x"},"message":"Internal"})", "Internal", std::nullopt},
        ErrorCase{"NoTextAtAll", 503, R"({"code":"DOWN"})", nullptr, QStringLiteral("DOWN")},
        ErrorCase{"NotJson", 502, "<html>Bad gateway</html>", nullptr, std::nullopt},
        ErrorCase{"EmptyBody", 500, "", nullptr, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SyncApiClientTest, EmptySuccessBodyIsAnEmptyObjectAndAnythingButAnObjectFails)
{
    service.answer("POST", "/v1/auth/logout", 204, "");
    EXPECT_EQ(ondrel::test::await(client.postJson(QStringLiteral("/v1/auth/logout"))), Json::object());

    // One body is valid JSON of the wrong kind, the other is no JSON. The service did answer 200,
    // but the failure concerns the content, so the exception carries no status.
    for (const char *body : {"[1,2]", "not json"}) {
        service.answer("GET", "/v1/info", 200, body);
        const SyncApiException e = failureOf(client.getJson(QStringLiteral("/v1/info")));
        EXPECT_EQ(e.statusCode(), std::nullopt) << body;
        EXPECT_FALSE(e.message().isEmpty());
    }
}

TEST_F(SyncApiClientTest, ConnectionFailureHasNoStatusNoBodyAndTheTransportMessage)
{
    quint16 closedPort = 0;
    {
        // Listening without a port number makes the system pick a free one. Leaving the block
        // closes the socket, and the number then serves as an address that refuses connections.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    } // closed: nothing listens there any more
    SyncApiClient unreachable(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)), clock);
    const SyncApiException e = failureOf(unreachable.getJson(QStringLiteral("/v1/info")));
    EXPECT_EQ(e.statusCode(), std::nullopt);
    EXPECT_EQ(e.body(), std::nullopt);
    EXPECT_EQ(e.code(), std::nullopt);
    EXPECT_FALSE(e.message().isEmpty());
    // With no status the bracketed prefix is left out.
    EXPECT_EQ(e.toString(), e.message());
}

TEST_F(SyncApiClientTest, AnswerThatDoesNotComeInTimeFailsWithoutStatus)
{
    // A held answer stays back until release(), so the request gets through and just the receive
    // limit can end it.
    service.answer("GET", "/v1/info", {200, "{}", /*held*/ true});
    SyncApiClient::Timeouts timeouts;
    // The limit appears in the message in seconds: 50 ms reads as 0.05 s.
    timeouts.receive = 50ms;
    SyncApiClient impatient(service.baseUrl(), clock, timeouts);
    const SyncApiException e = failureOf(impatient.getJson(QStringLiteral("/v1/info")));
    EXPECT_EQ(e.statusCode(), std::nullopt);
    EXPECT_EQ(e.message(), QStringLiteral("Receiving the answer of the sync service timed out after 0.05 s."));
    service.release();
}

TEST_F(SyncApiClientTest, RequestThatCannotBeSentInTimeFailsWithoutStatus)
{
    // A listening socket that never accepts: the kernel completes the connection, then the
    // body stops moving once its buffers are full.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The port stays zero, so the system chooses a free one on bind().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // Overwrites the address with the one really bound. The port is in network byte order, hence
    // ntohs() below.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    SyncApiClient::Timeouts timeouts;
    timeouts.send = 100ms;
    // Hides the fixture's client, which talks to the scripted service.
    SyncApiClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(ntohs(address.sin_port))), clock, timeouts);
    Json big = Json::object();
    // 8 MiB is meant to exceed what the socket buffers on both ends take in. A small body would
    // fit into them, and sending would seem complete although nobody reads.
    big["payload"] = std::string(8 * 1024 * 1024, 'x');
    const SyncApiException e = failureOf(client.postJson(QStringLiteral("/v1/app/events"), std::move(big)));
    EXPECT_EQ(e.statusCode(), std::nullopt);
    EXPECT_EQ(e.message(), QStringLiteral("Sending the request to the sync service timed out after 0.1 s."));
    ::close(listener);
}

TEST_F(SyncApiClientTest, ConnectionThatIsNotUpInTimeFailsWithoutStatus)
{
    // This clock moves only through advance(), so the default limit of 10 s is tested without
    // waiting: at 9999 ms the task is still pending, and one more millisecond reaches the limit.
    FakeClock fake;
    SyncApiClient slow(service.baseUrl(), fake);
    QCoro::Task<Json> task = slow.getJson(QStringLiteral("/v1/info"));
    fake.advance(9999ms);
    EXPECT_FALSE(task.isReady());
    fake.advance(1ms); // still connecting: the event loop has not run since the request started
    const SyncApiException e = failureOf(std::move(task));
    EXPECT_EQ(e.statusCode(), std::nullopt);
    EXPECT_EQ(e.message(), QStringLiteral("Connecting to the sync service timed out after 10 s."));
}

TEST_F(SyncApiClientTest, TokenNeverFollowsARedirectToAnotherOrigin)
{
    // A second server on its own port counts as another origin. It would answer the redirected
    // request with success, so a client that followed would show up in its request list.
    ScriptedService elsewhere;
    elsewhere.answer("GET", "/v1/vaults", 200, "{}");
    const std::string target = elsewhere.baseUrl().toString().toStdString() + "/v1/vaults";
    // A redirect the scripted service cannot express through answer(): a local server of its own.
    httplib::Server redirecting;
    redirecting.Get("/v1/vaults",
                    [&](const httplib::Request &, httplib::Response &res) { res.set_redirect(target, 302); });
    // Binding before the thread starts makes the port known here at once.
    const int port = redirecting.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { redirecting.listen_after_bind(); });
    // Listening begins on the other thread, so wait until the server reports that it runs; the
    // request and the later stop() then meet a live server.
    while (!redirecting.is_running())
        std::this_thread::yield();

    SyncApiClient redirected(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), clock);
    redirected.setAccessToken(QStringLiteral("secret-token"));
    const SyncApiException e = failureOf(redirected.getJson(QStringLiteral("/v1/vaults"), {}, true));
    // stop() makes the listening call return so that join() can finish. The thread uses the server
    // by reference and must end before it is destroyed; destroying a thread that was not joined
    // would terminate the program.
    redirecting.stop();
    serving.join();
    EXPECT_TRUE(elsewhere.requests().empty()) << "the token went to another origin";
    // The redirect itself is reported as the failure, with its own status.
    EXPECT_EQ(e.statusCode(), 302) << e.what();
}

// ---------------------------------------------------------------------------------------
// The service address rule

struct AddressCase
{
    const char *url;
    bool allowed;
};

void PrintTo(const AddressCase &c, std::ostream *os) { *os << c.url; }

class ServiceAddressRuleTest : public ::testing::TestWithParam<AddressCase>
{};

TEST_P(ServiceAddressRuleTest, PlainHttpOnlyToThisComputer)
{
    const AddressCase &c = GetParam();
    const QUrl url(QString::fromUtf8(c.url));
    // The result is empty for an allowed address and otherwise holds the reason, which the client
    // must repeat word for word as its message below.
    const auto problem = ondrel::services::serviceUrlProblem(url);
    EXPECT_EQ(!problem.has_value(), c.allowed) << (problem ? problem->toStdString() : "");
    if (c.allowed)
        return;
    // A client on a refused address fails every request at once, before sending anything.
    SystemClock clock;
    SyncApiClient client(url, clock);
    // No token is asked for, so the refusal can come only from the address.
    QCoro::Task<Json> task = client.getJson(QStringLiteral("/v1/info"));
    EXPECT_TRUE(task.isReady());
    const SyncApiException e = failureOf(std::move(task));
    EXPECT_EQ(e.statusCode(), std::nullopt);
    EXPECT_EQ(e.message(), *problem);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ServiceAddressRuleTest,
    ::testing::Values(AddressCase{"https://sync.example.com", true}, AddressCase{"https://192.168.1.20:8443/api", true},
                      AddressCase{"http://localhost:8080", true}, AddressCase{"http://LocalHost.", true},
                      AddressCase{"http://127.0.0.1:9000", true}, AddressCase{"http://127.45.6.7", true},
                      AddressCase{"http://[::1]:8080", true}, AddressCase{"http://sync.example.com", false},
                      AddressCase{"http://192.168.1.20:8080", false},
                      AddressCase{"http://127.0.0.1.example.com", false},
                      AddressCase{"http://localhost.example.com", false}, AddressCase{"http://[::2]", false},
                      AddressCase{"http://0.0.0.0", false}, AddressCase{"ftp://localhost", false},
                      AddressCase{"localhost:8080", false}, AddressCase{"", false}));

} // namespace
