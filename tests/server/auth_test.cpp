// Login by e-mail code, tokens and their rotation, against the real service.
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ondrel::servertest;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {
// The result tests false when no HTTP response arrived, so a caller that goes straight to
// `->status` relies on the server having answered. contextStatus below is the helper that checks
// for this itself.
httplib::Result post(ServerProcess &s, const std::string &path, const json &body)
{
    return s.client().Post(path, body.dump(), "application/json");
}

httplib::Result requestCode(ServerProcess &s, const std::string &email)
{
    return post(s, "/v1/auth/email/request", json{{"email", email}});
}

// The default for `device` is evaluated anew at each call, so repeated tries that leave it out
// don't depend on sharing one device_uid. Pass it explicitly to test how the server treats the
// field itself.
httplib::Result verify(ServerProcess &s, const std::string &email, const std::string &code,
                       const std::string &device = newUuid())
{
    return post(s, "/v1/auth/email/verify",
                json{{"email", email}, {"code", code}, {"device_uid", device}, {"platform", "windows"}});
}

// Tells whether an access token is accepted by using it on an endpoint that demands one. A missing
// response becomes -1, which equals no HTTP status, so a comparison fails with a readable value
// and nothing empty is dereferenced.
int contextStatus(ServerProcess &s, const std::string &accessToken)
{
    auto res = s.client().Get("/v1/crypto/context", ServerProcess::bearer(accessToken));
    return res ? res->status : -1;
}

// Two candidates are enough to differ from whatever was mailed: "000000" yields "000001", and any
// other code, say "482913", yields "000000". The guess keeps the six-digit shape, so it is refused
// for its value and not for its form.
std::string wrongCode(const std::string &code) { return code == "000000" ? "000001" : "000000"; }
} // namespace

TEST(ServerLogin, CodeFromMailboxLogsInAndTheAccountKeepsOneSalt)
{
    ServerProcess server;
    // Asking with outer spaces and capitals, then reading the mailbox of the plain lower-case
    // address, shows that the server normalises addresses before it uses them. The code gets the
    // same treatment below, where it is sent with a space on either side.
    ASSERT_EQ(requestCode(server, "  Listener@Example.COM ")->status, 200);
    const auto code = server.latestMailboxCode("listener@example.com");
    ASSERT_TRUE(code);

    auto res = verify(server, "listener@example.com", " " + *code + " ");
    ASSERT_EQ(res->status, 200) << res->body;
    const json tokens = jsonOf(res);
    EXPECT_EQ(tokens["access_expires_in"], 900);
    EXPECT_EQ(tokens["refresh_expires_in"], 30 * 24 * 3600);
    ASSERT_TRUE(tokens["access_token"].is_string());

    auto context = server.client().Get("/v1/crypto/context", ServerProcess::bearer(tokens["access_token"]));
    ASSERT_EQ(context->status, 200);
    const std::string salt = jsonOf(context)["salt"];
    // Base64 turns each started group of 3 bytes into 4 characters: 16 bytes make 6 groups, hence
    // 24 characters with padding.
    EXPECT_EQ(salt.size(), 24u) << "16 bytes in padded Base64";

    // A second device of the same account sees the same salt; another account another salt.
    server.advance(61s);
    const auto second = server.login("listener@example.com");
    EXPECT_EQ(jsonOf(server.client().Get("/v1/crypto/context", ServerProcess::bearer(second.accessToken)))["salt"],
              salt);
    const auto other = server.login("other@example.com");
    EXPECT_NE(jsonOf(server.client().Get("/v1/crypto/context", ServerProcess::bearer(other.accessToken)))["salt"],
              salt);

    // The code is single-use; neither codes nor tokens reach the log; the code key is private.
    EXPECT_EQ(verify(server, "listener@example.com", *code)->status, 400);
    const std::string log = server.logText();
    // This search has to succeed, which proves that the log was captured at all. Against an empty
    // log the three searches below, which expect to find nothing, would pass without showing
    // anything.
    EXPECT_NE(log.find((server.dataDir() / "mailbox").string()), std::string::npos) << "the log says where mail goes";
    EXPECT_EQ(log.find(*code), std::string::npos);
    EXPECT_EQ(log.find(tokens["access_token"].get<std::string>()), std::string::npos);
    EXPECT_EQ(log.find(tokens["refresh_token"].get<std::string>()), std::string::npos);
    struct stat st
    {};
    // Must be an ASSERT: if stat failed, `st` would keep its zeros and the mode check would report
    // misleading permissions.
    ASSERT_EQ(::stat((server.dataDir() / "keys" / "login_code.key").c_str(), &st), 0);
    // The mask drops the file type bits: a regular file with mode 0100600 leaves 0600, read and
    // write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST(ServerLogin, RefreshRotatesAndAReusedRefreshTokenEndsTheWholeLogin)
{
    ServerProcess server;
    const auto first = server.login("rotate@example.com");

    auto refreshed = post(server, "/v1/auth/refresh", json{{"refresh_token", first.refreshToken}});
    ASSERT_EQ(refreshed->status, 200) << refreshed->body;
    const json second = jsonOf(refreshed);
    EXPECT_NE(second["refresh_token"], first.refreshToken);
    // The counterpart of the 401 further down. The clock isn't moved in this test, so expiry can't
    // explain why the same token is refused later.
    EXPECT_EQ(contextStatus(server, second["access_token"]), 200);

    // The old refresh token comes back (stolen copy): refused, and the login it belongs to ends.
    auto reused = post(server, "/v1/auth/refresh", json{{"refresh_token", first.refreshToken}});
    EXPECT_EQ(reused->status, 401);
    EXPECT_EQ(jsonOf(reused)["code"], "UNAUTHORIZED");
    // This token has not been used before, so its refusal comes from the reuse of its predecessor
    // and not from a second use of its own.
    EXPECT_EQ(post(server, "/v1/auth/refresh", json{{"refresh_token", second["refresh_token"]}})->status, 401);
    EXPECT_EQ(contextStatus(server, second["access_token"]), 401);
    EXPECT_EQ(contextStatus(server, first.accessToken), 401);
}

TEST(ServerLogin, LogoutEndsOnlyThatLogin)
{
    ServerProcess server;
    const auto a = server.login("logout@example.com");
    server.advance(61s);
    const auto b = server.login("logout@example.com");

    EXPECT_EQ(post(server, "/v1/auth/logout", json{{"refresh_token", a.refreshToken}})->status, 200);
    EXPECT_EQ(contextStatus(server, a.accessToken), 401);
    EXPECT_EQ(post(server, "/v1/auth/refresh", json{{"refresh_token", a.refreshToken}})->status, 401);
    // Both logins belong to one account, so this fails if logout ends logins by account instead of
    // by the token it was given.
    EXPECT_EQ(contextStatus(server, b.accessToken), 200);
    // Logging out with an unknown token is not an error (the player ignores the answer anyway).
    EXPECT_EQ(post(server, "/v1/auth/logout", json{{"refresh_token", "or_unknown"}})->status, 200);
}

TEST(ServerLogin, TokensExpire)
{
    ServerProcess server;
    const auto t = server.login("expiry@example.com");
    // Probes both sides of the 900-second lifetime: accepted at 899 s, refused once 900 s are
    // reached.
    server.advance(899s);
    EXPECT_EQ(contextStatus(server, t.accessToken), 200);
    server.advance(1s);
    EXPECT_EQ(contextStatus(server, t.accessToken), 401);
    auto refreshed = post(server, "/v1/auth/refresh", json{{"refresh_token", t.refreshToken}});
    ASSERT_EQ(refreshed->status, 200);

    // Counted from the rotation just above, so the new refresh token has had its full 30 days and
    // is refused at the very end of them.
    server.advance(std::chrono::hours(24 * 30));
    EXPECT_EQ(post(server, "/v1/auth/refresh", json{{"refresh_token", jsonOf(refreshed)["refresh_token"]}})->status,
              401);
}

TEST(ServerLogin, CooldownPerAddressAnswers429WithTheSecondsLeft)
{
    ServerProcess server;
    ASSERT_EQ(requestCode(server, "wait@example.com")->status, 200);
    server.advance(10s);
    // The capitals check that the cooldown follows the normalised address; otherwise changing the
    // case would get round it. Of 60 seconds 10 have passed, which leaves the 50 expected in the
    // body, the message and the header.
    auto again = requestCode(server, "WAIT@example.com");
    ASSERT_EQ(again->status, 429);
    const json body = jsonOf(again);
    EXPECT_EQ(body["retry_after_seconds"], 50);
    EXPECT_EQ(body["code"], "OTP_COOLDOWN");
    EXPECT_EQ(body["error"], "You can request a new code in 50s.");
    EXPECT_EQ(again->get_header_value("Retry-After"), "50");
    // Another address is not held up.
    EXPECT_EQ(requestCode(server, "someone@example.com")->status, 200);
    // 10 s + 50 s reaches exactly 60 s after the first request. The refused request at 10 s must
    // not have restarted the cooldown, or it would last until 70 s.
    server.advance(50s);
    EXPECT_EQ(requestCode(server, "wait@example.com")->status, 200);
}

TEST(ServerLogin, HourlyLimitsPerAddressAndPerClient)
{
    ServerProcess::Options options;
    options.config = json{{"login", {{"requests_per_address_per_hour", 3}, {"requests_per_client_per_hour", 5}}}};
    ServerProcess server(options);

    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(requestCode(server, "busy@example.com")->status, 200) << i;
        // Steps over the 60-second cooldown, so the fourth request meets the hourly limit and
        // answers RATE_LIMITED, not OTP_COOLDOWN. Three steps take 183 s, well inside the hour.
        server.advance(61s);
    }
    auto limited = requestCode(server, "busy@example.com");
    ASSERT_EQ(limited->status, 429);
    EXPECT_EQ(jsonOf(limited)["code"], "RATE_LIMITED");
    EXPECT_GT(jsonOf(limited)["retry_after_seconds"].get<int>(), 0);

    // The same client with other addresses: 2 more fit in its hour, then it is refused too.
    EXPECT_EQ(requestCode(server, "b1@example.com")->status, 200);
    // The fifth accepted request: 3 for busy, then b1 and b2. It fits only because the refused
    // fourth request for busy was not counted against the client.
    EXPECT_EQ(requestCode(server, "b2@example.com")->status, 200);
    EXPECT_EQ(requestCode(server, "b3@example.com")->status, 429);

    server.advance(std::chrono::hours(1));
    EXPECT_EQ(requestCode(server, "busy@example.com")->status, 200);
}

TEST(ServerLogin, FiveWrongTriesKillTheCode)
{
    ServerProcess server;
    ASSERT_EQ(requestCode(server, "guess@example.com")->status, 200);
    const std::string code = *server.latestMailboxCode("guess@example.com");
    for (int i = 0; i < 5; ++i) {
        auto res = verify(server, "guess@example.com", wrongCode(code));
        ASSERT_EQ(res->status, 400) << i;
        EXPECT_EQ(jsonOf(res)["code"], "INVALID_CODE");
    }
    // Even the right code now gets the same 400 as a wrong one.
    EXPECT_EQ(verify(server, "guess@example.com", code)->status, 400);

    // Four wrong tries leave the right code usable.
    server.advance(61s);
    ASSERT_EQ(requestCode(server, "guess@example.com")->status, 200);
    const std::string fresh = *server.latestMailboxCode("guess@example.com");
    // The count belongs to the code, not the address: the five failures above don't shorten the
    // tries of the new code. The test makes 11 verify calls in all, so the per-client limit in
    // force must allow at least that many within the hour.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(verify(server, "guess@example.com", wrongCode(fresh))->status, 400);
    EXPECT_EQ(verify(server, "guess@example.com", fresh)->status, 200);
}

TEST(ServerLogin, CodesExpireAfterTenMinutes)
{
    // One wait on each side of the 600-second lifetime. Each case gets its own server, so neither
    // a cooldown nor a used code carries over.
    struct Case
    {
        std::chrono::seconds wait;
        int status;
    };
    for (const Case c : {Case{599s, 200}, Case{600s, 400}}) {
        ServerProcess server;
        ASSERT_EQ(requestCode(server, "late@example.com")->status, 200);
        const std::string code = *server.latestMailboxCode("late@example.com");
        server.advance(c.wait);
        EXPECT_EQ(verify(server, "late@example.com", code)->status, c.status) << c.wait.count();
    }
}

TEST(ServerLogin, ANewCodeReplacesTheOldOne)
{
    ServerProcess server;
    ASSERT_EQ(requestCode(server, "twice@example.com")->status, 200);
    const std::string first = *server.latestMailboxCode("twice@example.com");
    server.advance(61s);
    ASSERT_EQ(requestCode(server, "twice@example.com")->status, 200);
    const std::string second = *server.latestMailboxCode("twice@example.com");
    // Two codes can happen to be equal. Then `first` would be the valid code, and trying it here
    // would log in and use it up before the last check.
    if (first != second)
        EXPECT_EQ(verify(server, "twice@example.com", first)->status, 400);
    EXPECT_EQ(verify(server, "twice@example.com", second)->status, 200);
}

TEST(ServerLogin, ForgedOrMalformedTokensAre401)
{
    ServerProcess server;
    const auto t = server.login("forge@example.com");
    std::string tampered = t.accessToken;
    // Choosing between two letters guarantees a change: a final 'A' becomes 'B', and anything else
    // becomes 'A'.
    tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
    // In order: no header, a scheme without a token, an empty token, an altered token, a refresh
    // token in place of an access token, the wrong scheme for a good token, and an oversized
    // token.
    const std::vector<httplib::Headers> cases = {
        {},
        {{"Authorization", "Bearer"}},
        {{"Authorization", "Bearer "}},
        {{"Authorization", "Bearer " + tampered}},
        {{"Authorization", "Bearer " + t.refreshToken}},
        {{"Authorization", "Basic " + t.accessToken}},
        {{"Authorization", "Bearer " + std::string(5000, 'a')}},
    };
    for (const auto &headers : cases) {
        for (const char *path : {"/v1/crypto/context", "/v1/vaults"}) {
            auto res = server.client().Get(path, headers);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 401) << path;
            EXPECT_EQ(jsonOf(res)["code"], "UNAUTHORIZED");
        }
    }
    // Fourteen refusals, one of them for this login's own refresh token sent as a bearer, leave
    // the login intact. Only reuse at the refresh endpoint is expected to end it.
    EXPECT_EQ(contextStatus(server, t.accessToken), 200);
}

TEST(ServerLogin, BadLoginInputIs400)
{
    ServerProcess server;
    // Covers a missing domain, two @ signs, line breaks that would add a mail header, a number
    // where a string belongs, and no address at all.
    const std::vector<json> requests = {
        json{{"email", "not-an-address"}},
        json{{"email", "a@b@c"}},
        json{{"email", "evil@example.com\r\nBcc: victim@example.com"}},
        json{{"email", 42}},
        json::object(),
    };
    for (const auto &body : requests) {
        auto res = post(server, "/v1/auth/email/request", body);
        EXPECT_EQ(res->status, 400) << body.dump();
        EXPECT_TRUE(jsonOf(res)["error"].is_string());
    }
    EXPECT_EQ(verify(server, "x@example.com", "123456", "not-a-uuid")->status, 400);
    // A token of the wrong JSON type is a malformed request, hence 400. A string that is refused
    // as a token gets 401, as in the rotation test.
    EXPECT_EQ(post(server, "/v1/auth/refresh", json{{"refresh_token", 5}})->status, 400);
}

TEST(ServerLogin, VerifyTriesPerClientAreLimited)
{
    ServerProcess::Options options;
    options.config = json{{"login", {{"verifies_per_client_per_hour", 3}}}};
    ServerProcess server(options);
    ASSERT_EQ(requestCode(server, "spray@example.com")->status, 200);
    const std::string code = *server.latestMailboxCode("spray@example.com");
    // Guesses spread over other addresses still count against the client.
    for (const char *email : {"a@example.com", "b@example.com", "c@example.com"})
        ASSERT_EQ(verify(server, email, "123456")->status, 400);
    // The fourth try carries the right code and is still refused, so the limit takes precedence
    // over a correct code.
    auto limited = verify(server, "spray@example.com", code);
    ASSERT_EQ(limited->status, 429);
    EXPECT_EQ(jsonOf(limited)["code"], "RATE_LIMITED");
    // Nine minutes stay below the code's ten-minute lifetime, so the 429 can't be mistaken for the
    // effect of an expired code.
    server.advance(std::chrono::minutes(9));
    EXPECT_EQ(verify(server, "spray@example.com", code)->status, 429) << "the window is an hour";
}
