// Login with the code delivered through a real SMTP relay (a local aiosmtpd sink), in plain
// text on loopback, with STARTTLS and with implicit TLS (a certificate made for the test).
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>

using namespace ondrel::servertest;
using nlohmann::json;

namespace {
struct SmtpCase
{
    std::string security;
};

class ServerSmtp : public testing::TestWithParam<SmtpCase>
{};

void makeCertificate(const std::filesystem::path &dir)
{
    ChildProcess openssl;
    openssl.start({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", (dir / "key.pem").string(),
                   "-out", (dir / "cert.pem").string()},
                  dir / "openssl.log");
    const int status = openssl.signalAndWait(0, std::chrono::seconds(60));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(dir / "openssl.log");
}
} // namespace

TEST_P(ServerSmtp, CodeArrivesThroughTheRelayAndThePasswordStaysSecret)
{
    const std::string security = GetParam().security;
    const auto mail = makeTempDir("ondrel_smtp_sink_");
    const std::string password = "relay-pass-7f3c9a";
    std::vector<std::string> sinkArgs = {"/usr/bin/python3",
                                         std::string(ONDREL_SOURCE_DIR) + "/tests/server/smtp_sink.py", mail.string(),
                                         security == "none" ? "plain" : security};
    if (security != "none") {
        makeCertificate(mail);
        sinkArgs.push_back((mail / "cert.pem").string());
        sinkArgs.push_back((mail / "key.pem").string());
    }
    ChildProcess sink;
    sink.start(sinkArgs, mail / "sink.log", {{"SINK_PASSWORD", password}});
    const std::string line = sink.waitForLine("port ", std::chrono::seconds(30));
    const int smtpPort = std::stoi(line.substr(line.find("port ") + 5));

    ServerProcess::Options options;
    options.config = json{{"smtp",
                           {{"host", "127.0.0.1"},
                            {"port", smtpPort},
                            {"security", security},
                            {"user", "relay"},
                            {"sender", "login@ondrel.test"},
                            {"password_env", "TEST_SMTP_PASSWORD"}}}};
    if (security != "none")
        options.config["smtp"]["ca_file"] = (mail / "cert.pem").string();
    options.env = {{"TEST_SMTP_PASSWORD", password}};
    ServerProcess server(options);

    auto requested =
        server.client().Post("/v1/auth/email/request", R"({"email":"Relay.User@Example.com"})", "application/json");
    ASSERT_EQ(requested->status, 200) << requested->body << server.logText();
    // The relay accepted the message before the service answered.
    const std::string message = readFile(mail / "000001.eml");
    EXPECT_NE(message.find("X-Sink-Rcpt: relay.user@example.com"), std::string::npos);
    EXPECT_NE(message.find("X-Sink-Login: relay"), std::string::npos);
    EXPECT_NE(message.find(security == "none" ? "X-Sink-Tls: no" : "X-Sink-Tls: yes"), std::string::npos);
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
    auto failed =
        server.client().Post("/v1/auth/email/request", R"({"email":"relay.user@example.com"})", "application/json");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 502);
    EXPECT_EQ(jsonOf(failed)["code"], "MAIL_SEND_FAILED");
    // No code went out, so no cooldown holds the address: asking again at once tries again.
    auto again =
        server.client().Post("/v1/auth/email/request", R"({"email":"relay.user@example.com"})", "application/json");
    EXPECT_EQ(again->status, 502);
    EXPECT_EQ(server.client().Get("/healthz")->status, 200);
    std::filesystem::remove_all(mail);
}

INSTANTIATE_TEST_SUITE_P(Security, ServerSmtp, testing::Values(SmtpCase{"none"}, SmtpCase{"starttls"}, SmtpCase{"tls"}),
                         [](const auto &info) { return info.param.security; });

TEST(ServerSmtpTls, AnUntrustedRelayCertificateIsRefused)
{
    const auto mail = makeTempDir("ondrel_smtp_sink_");
    makeCertificate(mail);
    ChildProcess sink;
    sink.start({"/usr/bin/python3", std::string(ONDREL_SOURCE_DIR) + "/tests/server/smtp_sink.py", mail.string(),
                "starttls", (mail / "cert.pem").string(), (mail / "key.pem").string()},
               mail / "sink.log");
    const std::string line = sink.waitForLine("port ", std::chrono::seconds(30));
    ServerProcess::Options options;
    options.config = json{{"smtp",
                           {{"host", "127.0.0.1"},
                            {"port", std::stoi(line.substr(line.find("port ") + 5))},
                            {"security", "starttls"},
                            {"sender", "login@ondrel.test"}}}};
    ServerProcess server(options);
    auto res = server.client().Post("/v1/auth/email/request", R"({"email":"x@example.com"})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 502);
    EXPECT_FALSE(std::filesystem::exists(mail / "000001.eml"));
    std::filesystem::remove_all(mail);
}

TEST(ServerSmtpAuth, ARefusedPasswordIsA502AndNoMail)
{
    const auto mail = makeTempDir("ondrel_smtp_sink_");
    ChildProcess sink;
    sink.start(
        {"/usr/bin/python3", std::string(ONDREL_SOURCE_DIR) + "/tests/server/smtp_sink.py", mail.string(), "plain"},
        mail / "sink.log", {{"SINK_PASSWORD", "the-right-one"}});
    const std::string line = sink.waitForLine("port ", std::chrono::seconds(30));
    std::ofstream(mail / "password") << "a-wrong-one\n";
    ServerProcess::Options options;
    options.config = json{{"smtp",
                           {{"host", "127.0.0.1"},
                            {"port", std::stoi(line.substr(line.find("port ") + 5))},
                            {"security", "none"},
                            {"user", "relay"},
                            {"sender", "login@ondrel.test"},
                            {"password_file", (mail / "password").string()}}}};
    ServerProcess server(options);
    auto res = server.client().Post("/v1/auth/email/request", R"({"email":"x@example.com"})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 502);
    EXPECT_FALSE(std::filesystem::exists(mail / "000001.eml"));
    EXPECT_EQ(server.logText().find("a-wrong-one"), std::string::npos);
    std::filesystem::remove_all(mail);
}
