// Login with the code delivered through a real SMTP relay (a local aiosmtpd sink).
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace ondrel::servertest;
using nlohmann::json;

TEST(ServerSmtp, CodeArrivesThroughTheRelayAndThePasswordStaysSecret)
{
    const auto mail = makeTempDir("ondrel_smtp_sink_");
    const std::string password = "relay-pass-7f3c9a";
    ChildProcess sink;
    sink.start({"/usr/bin/python3", std::string(ONDREL_SOURCE_DIR) + "/tests/server/smtp_sink.py", mail.string()},
               mail / "sink.log", {{"SINK_PASSWORD", password}});
    const std::string line = sink.waitForLine("port ", std::chrono::seconds(30));
    const int smtpPort = std::stoi(line.substr(line.find("port ") + 5));

    ServerProcess::Options options;
    options.config = json{{"smtp",
                           {{"host", "127.0.0.1"},
                            {"port", smtpPort},
                            {"security", "none"},
                            {"user", "relay"},
                            {"sender", "login@ondrel.test"},
                            {"password_env", "TEST_SMTP_PASSWORD"}}}};
    options.env = {{"TEST_SMTP_PASSWORD", password}};
    ServerProcess server(options);

    auto requested = server.client().Post("/v1/auth/email/request", R"({"email":"Relay.User@Example.com"})",
                                          "application/json");
    ASSERT_EQ(requested->status, 200) << requested->body;
    // The relay accepted the message before the service answered.
    const std::string message = readFile(mail / "000001.eml");
    EXPECT_NE(message.find("X-Sink-Rcpt: relay.user@example.com"), std::string::npos);
    EXPECT_NE(message.find("X-Sink-Login: relay"), std::string::npos);
    EXPECT_NE(message.find("From: login@ondrel.test"), std::string::npos);
    const auto code = codeInMessage(message);
    ASSERT_TRUE(code);
    EXPECT_FALSE(std::filesystem::exists(server.dataDir() / "mailbox")) << "no mailbox folder with SMTP set up";

    auto verified = server.client().Post(
        "/v1/auth/email/verify",
        json{{"email", "relay.user@example.com"}, {"code", *code}, {"device_uid", newUuid()}, {"platform", "windows"}}
            .dump(),
        "application/json");
    EXPECT_EQ(verified->status, 200) << verified->body;
    EXPECT_EQ(server.logText().find(password), std::string::npos);
    EXPECT_EQ(server.logText().find(*code), std::string::npos);

    // A relay that is gone: the request fails with 502 and a clear text, no crash.
    sink.signalAndWait(SIGTERM, std::chrono::seconds(20));
    server.advance(std::chrono::seconds(61));
    auto failed = server.client().Post("/v1/auth/email/request", R"({"email":"relay.user@example.com"})",
                                       "application/json");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 502);
    EXPECT_EQ(jsonOf(failed)["code"], "MAIL_SEND_FAILED");
    EXPECT_EQ(server.client().Get("/healthz")->status, 200);
    std::filesystem::remove_all(mail);
}
