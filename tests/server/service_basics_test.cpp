// What the service answers without a login, and how it meets bad input.
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>

using namespace ondrel::servertest;
using nlohmann::json;

TEST(ServerBasics, InfoAndAppEvents)
{
    ServerProcess::Options options;
    options.config = json{{"latest_version", "2.5.0"}};
    ServerProcess server(options);
    auto info = server.client().Get("/v1/info?device_uid=" + newUuid());
    ASSERT_EQ(info->status, 200);
    EXPECT_EQ(jsonOf(info)["latest_version"], "2.5.0");

    auto c = server.client();
    EXPECT_EQ(c.Post("/v1/app/events", R"({"event":"first_open"})", "application/json")->status, 200);
    EXPECT_EQ(c.Post("/v1/app/events", R"({"event":"uninstall"})", "application/json")->status, 400);
}

// Brotli at the HTTP library's top quality cost more CPU per sync answer than all the rest of
// the exchange: answers come gzip-compressed or plain, whatever the client offers.
TEST(ServerBasics, AnswersAreNeverBrotliCompressed)
{
    ServerProcess server;
    const struct
    {
        std::string offered;
        std::string expected;
    } cases[] = {
        {"br", ""}, {"br, gzip", "gzip"}, {"gzip;q=1.0, br;q=0.9", "gzip"}, {"gzip, deflate, br", "gzip"}, {"", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offered);
        auto client = server.client();
        httplib::Headers headers;
        if (!c.offered.empty())
            headers.emplace("Accept-Encoding", c.offered);
        const auto info = client.Get("/v1/info?device_uid=" + newUuid(), headers);
        ASSERT_TRUE(info);
        ASSERT_EQ(info->status, 200);
        EXPECT_EQ(info->get_header_value("Content-Encoding"), c.expected);
        EXPECT_TRUE(jsonOf(info).contains("latest_version"));
    }
}

TEST(ServerBasics, HostileBodiesAreRefusedWithJsonErrors)
{
    ServerProcess::Options options;
    options.config = json{{"max_json_body_bytes", 4096}};
    ServerProcess server(options);
    const auto t = server.login("hostile@example.com");
    auto c = server.client();
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "[";
    struct Case
    {
        std::string path;
        std::string body;
        int status;
    };
    const std::vector<Case> cases = {
        {"/v1/auth/email/request", "{", 400},
        {"/v1/auth/email/request", "", 400},
        {"/v1/auth/email/request", "[1,2]", 400},
        {"/v1/auth/email/request", "\"text\"", 400},
        {"/v1/auth/email/request", R"({"email":["a@b.c"]})", 400},
        {"/v1/auth/email/request", "{\"email\":\"\xff\xfe@b.c\"}", 400},
        {"/v1/auth/email/request", deep, 413},
        {"/v1/auth/email/request", "{\"a\":" + std::string(2000, '[') + std::string(2000, ']') + "}", 400},
        {"/v1/auth/email/request", "{\"email\":\"" + std::string(5000, 'a') + "\"}", 413},
        {"/v1/vaults", "{\"name\":" + std::string(100, '[') + "]}", 400},
        {"/v1/vaults", "{\"name\": \"x\", \"name\": }", 400},
    };
    for (const auto &k : cases) {
        auto res = c.Post(k.path, ServerProcess::bearer(t.accessToken), k.body, "application/json");
        ASSERT_TRUE(res) << k.path;
        EXPECT_EQ(res->status, k.status) << k.body.substr(0, 60);
        const json body = jsonOf(res);
        EXPECT_TRUE(body["error"].is_string() && body["code"].is_string()) << res->body;
    }

    // A body announced far larger than the limit is refused before a byte of it is read.
    const std::string huge = rawHttpExchange(server.port(), "POST /v1/vaults HTTP/1.1\r\nHost: x\r\n"
                                                            "Content-Type: application/json\r\n"
                                                            "Content-Length: 10000000000\r\n\r\n");
    EXPECT_EQ(huge.rfind("HTTP/1.1 413", 0), 0u) << huge;
    EXPECT_NE(huge.find("PAYLOAD_TOO_LARGE"), std::string::npos);

    // Unknown routes answer JSON too, and the service is still healthy afterwards.
    auto unknown = c.Get("/v1/nothing-here");
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(jsonOf(unknown)["code"], "NOT_FOUND");
    EXPECT_EQ(c.Get("/healthz")->status, 200);
    EXPECT_EQ(server.client().Get("/v1/vaults", ServerProcess::bearer(t.accessToken))->status, 200);
}

TEST(ServerBasics, ChunkedJsonBodiesAreRefused)
{
    ServerProcess server;
    auto c = server.client();
    auto res = c.Post(
        "/v1/auth/email/request",
        [](size_t offset, httplib::DataSink &sink) {
            if (offset == 0)
                sink.write(R"({"email":"chunk@example.com"})", 29);
            sink.done();
            return true;
        },
        "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 411);
    EXPECT_EQ(jsonOf(res)["code"], "LENGTH_REQUIRED");
}

TEST(ServerBasics, StopsGracefullyOnSigintAndSigtermAndKeepsItsDataAcrossRestarts)
{
    ServerProcess server;
    const auto t = server.login("restart@example.com");
    const std::string id = jsonOf(server.client().Post("/v1/vaults", ServerProcess::bearer(t.accessToken),
                                                       R"({"name":"Kept"})", "application/json"))["id"];
    const int status = server.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(server.logText().find("SIGTERM: stopping"), std::string::npos);

    server.start();
    const int interrupted = server.interrupt();
    EXPECT_TRUE(WIFEXITED(interrupted) && WEXITSTATUS(interrupted) == 0) << interrupted;
    EXPECT_NE(server.logText().find("SIGINT: stopping"), std::string::npos);

    server.start();
    auto list = jsonOf(server.client().Get("/v1/vaults", ServerProcess::bearer(t.accessToken)));
    ASSERT_EQ(list["vaults"].size(), 1u);
    EXPECT_EQ(list["vaults"][0]["id"], id);
}

TEST(ServerBasics, RefusesBadStartOptions)
{
    const auto dir = makeTempDir("ondrel_server_opts_");
    struct Case
    {
        std::vector<std::string> args;
        std::string expected;
    };
    std::ofstream(dir / "bad.json") << "{ not json";
    std::ofstream(dir / "secret.json") << R"({"smtp":{"host":"mail.example.com","sender":"a@b.c","password":"x"}})";
    std::ofstream(dir / "plain.json") << R"({"smtp":{"host":"mail.example.com","sender":"a@b.c","security":"none"}})";
    std::ofstream(dir / "s3.json")
        << R"({"s3":{"endpoint":"http://127.0.0.1:1","bucket":"b-1","secret_access_key":"x"}})";
    std::ofstream(dir / "half_keys") << "# a comment\naccess_key_id = AKID\n";
    std::ofstream(dir / "odd_keys") << "access_key_id = AKID\nsecret_acces_key = NEVER-SHOWN-SECRET\n";
    const auto s3 = [&](std::vector<std::string> more) {
        std::vector<std::string> args = {"--data", (dir / "d").string()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const std::vector<Case> cases = {
        {{}, "--data DIR is required"},
        {s3({"--s3-endpoint", "ftp://s3.example.org", "--s3-bucket", "music"}), "must start with http:// or https://"},
        {s3({"--s3-endpoint", "https://key:secret@s3.example.org", "--s3-bucket", "music"}),
         "without user information"},
        {s3({"--s3-endpoint", "https://s3.example.org", "--s3-bucket", "Music_Files"}),
         "--s3-bucket must name a bucket"},
        {s3({"--s3-bucket", "music"}), "need --s3-endpoint"},
        {s3({"--config", (dir / "s3.json").string()}), "S3 keys do not belong in the config file"},
        {s3({"--s3-endpoint", "https://s3.example.org", "--s3-bucket", "music", "--s3-keys-file",
             (dir / "half_keys").string()}),
         "needs both \"access_key_id\" and \"secret_access_key\""},
        {s3({"--s3-endpoint", "https://s3.example.org", "--s3-bucket", "music", "--s3-keys-file",
             (dir / "odd_keys").string()}),
         "holds a line other than"},
        {{"--data", (dir / "d").string(), "--listen", "nowhere"}, "--listen wants HOST:PORT"},
        {{"--data", (dir / "d").string(), "--frobnicate"}, "unknown argument"},
        {{"--data", (dir / "d").string(), "--config", (dir / "bad.json").string()}, "not valid JSON"},
        {{"--data", (dir / "d").string(), "--config", (dir / "secret.json").string()}, "does not belong in the config"},
        {{"--data", (dir / "d").string(), "--config", (dir / "plain.json").string()}, "only allowed for a relay"},
        {{"--data", (dir / "d").string(), "--database", "mysql://db.example.org/ondrel"},
         "must be a postgresql:// URI"},
    };
    for (const auto &c : cases) {
        ChildProcess p;
        std::vector<std::string> argv = {ONDREL_SERVER_EXECUTABLE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        p.start(argv, dir / "out.log");
        EXPECT_NO_THROW(p.waitForLine(c.expected, std::chrono::seconds(20))) << c.expected;
        const int status = p.signalAndWait(0, std::chrono::seconds(20));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.expected;
    }
    EXPECT_EQ(readFile(dir / "out.log").find("NEVER-SHOWN-SECRET"), std::string::npos);
    std::filesystem::remove_all(dir);
}
