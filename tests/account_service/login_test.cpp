// The player's login against the real sync service: a code from the service's mailbox, token
// refresh after expiry with both clocks moved, logout, and a copied refresh token.
#include "account_device_helpers.h"

#include "services/sync/sync_api_client.h"
#include "services/sync/sync_api_exception.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using namespace ondrel;
using servertest::ServerProcess;
using state::AuthState;
using state::AuthStatus;

namespace {

const QString kEmail = u"listener@example.com"_s;

// Asks for the crypto context simply to see whether the service takes this access token. A request
// without any answer gives -1, which cannot be mistaken for the 200 or 401 the tests expect.
int statusOfContextRequest(const ServerProcess &server, const std::optional<QString> &accessToken)
{
    const std::string token = accessToken.value_or(QString()).toStdString();
    const auto res = server.client().Get("/v1/crypto/context", ServerProcess::bearer(token));
    return res ? res->status : -1;
}

// Presents a refresh token directly to the service, past the player's controller. If the service
// accepted it, the controller would not learn of the new tokens, so the tests use it where a 401
// is expected.
int statusOfRefresh(const ServerProcess &server, const std::optional<QString> &refreshToken)
{
    const nlohmann::json body{{"refresh_token", refreshToken.value_or(QString()).toStdString()}};
    const auto res = server.client().Post("/v1/auth/refresh", body.dump(), "application/json");
    return res ? res->status : -1;
}

TEST(AccountServiceLoginTest, CodeFromTheMailboxLogsInAndTheTokensReachTheClient)
{
    ServerProcess server;
    test::PlayerDevice device(server);
    // Spaces and capitals are deliberate: the helper looks up the mail under the normalized
    // address, and the state has to hold that same form.
    device.logIn(server, u"  Listener@Example.com "_s);

    const AuthState &s = device.auth().state();
    EXPECT_EQ(s.email, kEmail);
    ASSERT_TRUE(s.accessToken && s.refreshToken && s.accessExpiresAt);
    // The expiry lies beyond the refresh margin, so the ensureAuthorized() call below has no
    // reason to refresh.
    EXPECT_GT(*s.accessExpiresAt, device.clock.nowUtc().addSecs(state::AuthController::kExpiryMarginSeconds));
    EXPECT_EQ(device.container->read(state::syncApiClientProvider).accessToken(), s.accessToken);
    EXPECT_EQ(statusOfContextRequest(server, s.accessToken), 200) << "the service takes the player's token";
    EXPECT_TRUE(test::await(device.auth().ensureAuthorized()));
    EXPECT_EQ(device.auth().state().accessToken, s.accessToken) << "a fresh token is not refreshed";
}

// Walks one login through its life on both sides: accepted, refreshed early by the player, expired
// at the service, and revoked by logout. Both clocks move together, because the player decides by
// its own clock and the service by its own.
TEST(AccountServiceLoginTest, TokenIsRefreshedWithinItsMarginAndLogoutEndsTheLoginAtTheService)
{
    ServerProcess server;
    test::PlayerDevice device(server);
    device.logIn(server, kEmail);
    state::AuthController &auth = device.auth();
    // Copied by value, so the old tokens stay at hand for comparison after the refresh replaces
    // them.
    const AuthState first = auth.state();

    // Thirty seconds before its expiry the token still works at the service, but the player
    // refreshes it within its margin.
    device.advance(server, std::chrono::milliseconds(device.clock.nowUtc().msecsTo(*first.accessExpiresAt)) - 30s);
    EXPECT_EQ(statusOfContextRequest(server, first.accessToken), 200);
    ASSERT_TRUE(test::await(auth.ensureAuthorized()));
    // The clocks stood 30 seconds before the expiry, so 31 more put them one second past it.
    device.advance(server, 31s);
    EXPECT_EQ(statusOfContextRequest(server, first.accessToken), 401) << "expired at the service";

    const AuthState second = auth.state();
    EXPECT_EQ(second.status, AuthStatus::loggedIn);
    EXPECT_NE(second.accessToken, first.accessToken);
    EXPECT_NE(second.refreshToken, first.refreshToken);
    EXPECT_EQ(device.container->read(state::syncApiClientProvider).accessToken(), second.accessToken);
    EXPECT_EQ(statusOfContextRequest(server, second.accessToken), 200);
    // Polled, since the write to the secure store may finish later than the refresh itself.
    EXPECT_TRUE(
        test::waitUntil([&] { return device.secure.values().value(u"sync.refresh_token"_s) == second.refreshToken; }));

    test::await(auth.logout());
    EXPECT_EQ(auth.state().status, AuthStatus::loggedOut);
    EXPECT_EQ(device.container->read(state::syncApiClientProvider).accessToken(), std::nullopt);
    EXPECT_EQ(statusOfRefresh(server, second.refreshToken), 401) << "logout revoked the login";
    // This token was accepted a moment ago and no clock has moved since, so the 401 comes from the
    // logout and not from expiry.
    EXPECT_EQ(statusOfContextRequest(server, second.accessToken), 401);
    EXPECT_FALSE(test::await(auth.ensureAuthorized()));
}

TEST(AccountServiceLoginTest, LogoutAfterTheAccessTokenExpiredStillEndsTheLoginAtTheService)
{
    ServerProcess server;
    test::PlayerDevice device(server);
    device.logIn(server, kEmail);
    state::AuthController &auth = device.auth();
    const AuthState first = auth.state();
    // One second past the expiry the service no longer takes the access token, so the logout has
    // to end the login without relying on it.
    device.advance(server, std::chrono::milliseconds(device.clock.nowUtc().msecsTo(*first.accessExpiresAt)) + 1s);

    test::await(auth.logout());
    EXPECT_EQ(auth.state().status, AuthStatus::loggedOut);
    EXPECT_EQ(statusOfRefresh(server, first.refreshToken), 401);
}

// A refresh token works once. Presenting a used one makes the service revoke the login it belongs
// to, including the tokens issued since, and the player finds out at its next refresh.
TEST(AccountServiceLoginTest, ACopiedRefreshTokenUsedAgainEndsTheLoginOnTheDevice)
{
    ServerProcess server;
    test::PlayerDevice device(server);
    device.logIn(server, kEmail);
    state::AuthController &auth = device.auth();
    const AuthState first = auth.state();
    ASSERT_TRUE(test::await(auth.refreshTokens()));
    const AuthState second = auth.state();
    // Without a changed token the request below would present the current one, and the test would
    // prove nothing about reuse.
    ASSERT_NE(second.refreshToken, first.refreshToken);

    // Someone who copied the first refresh token presents it after the player used it.
    EXPECT_EQ(statusOfRefresh(server, first.refreshToken), 401);
    EXPECT_EQ(statusOfContextRequest(server, second.accessToken), 401) << "the whole login is revoked";

    // The player's next refresh is refused with 401, which ends its login.
    EXPECT_FALSE(test::await(auth.refreshTokens()));
    EXPECT_EQ(auth.state().status, AuthStatus::loggedOut);
    // The stored token has to go as well, or the next start would try to log in with it. The
    // removal may end later than the refresh, hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return !device.secure.values().contains(u"sync.refresh_token"_s); }));
}

} // namespace

namespace {

// The service's refusals reach the player as they were sent: status, text and code.
TEST(AccountServiceLoginTest, RefusalsOfTheServiceReachThePlayerWithTheirTextAndCode)
{
    ServerProcess server;
    test::PlayerDevice device(server);
    // Waits until the stored login has been read, so that the loggedOut status checked below is
    // the result of the refused code.
    state::AuthController &auth = device.started();
    test::await(auth.requestOtp(kEmail));

    // A mistyped code leaves the device logged out.
    const auto code = server.latestMailboxCode(kEmail.toStdString());
    ASSERT_TRUE(code);
    // Always differs from the real code: 482913 gives 000000, and 000000 gives 111111.
    const QString wrong = QString::fromStdString(*code == "000000" ? "111111" : "000000");
    // Caught by hand instead of with EXPECT_THROW, because the status, text and code of the
    // exception are checked too.
    try {
        test::await(auth.verifyOtp(kEmail, wrong));
        ADD_FAILURE() << "a wrong code logged in";
    } catch (const services::SyncApiException &e) {
        EXPECT_EQ(e.statusCode(), 400);
        EXPECT_EQ(e.message(), u"The code is invalid or has expired."_s);
        EXPECT_EQ(e.code(), u"INVALID_CODE"_s);
    }
    EXPECT_EQ(auth.state().status, AuthStatus::loggedOut);

    // Another device asking for a code during the address's cooldown is told how long to wait.
    test::PlayerDevice other(server);
    // Ten of the sixty seconds of the cooldown pass, which leaves the 50 named in the message.
    other.advance(server, 10s);
    try {
        test::await(other.started().requestOtp(kEmail));
        ADD_FAILURE() << "a second code within the cooldown";
    } catch (const services::SyncApiException &e) {
        EXPECT_EQ(e.statusCode(), 429);
        EXPECT_EQ(e.message(), u"You can request a new code in 50s."_s);
        EXPECT_EQ(e.code(), u"OTP_COOLDOWN"_s);
    }

    // The right code still logs in.
    test::await(auth.verifyOtp(kEmail, QString::fromStdString(*code)));
    // Neither the wrong attempt nor the refused second request has used up or replaced the first
    // code.
    EXPECT_TRUE(auth.state().isLoggedIn());
}

} // namespace
