#include "platform/clock.h"
#include "platform/fake_clock.h"
#include "platform/memory_secure_store.h"
#include "services/sync/auth_session_store.h"
#include "services/sync/auth_repository.h"
#include "services/sync/sync_api_client.h"
#include "state/auth_controller.h"
#include "support/scripted_service.h"
#include "support/wait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <ostream>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using ondrel::platform::FakeClock;
using ondrel::platform::MemorySecureStore;
using ondrel::platform::SecureStoreError;
using ondrel::platform::SystemClock;
using ondrel::services::AuthRepository;
using ondrel::services::AuthSessionStore;
using ondrel::services::Json;
using ondrel::services::SyncApiClient;
using ondrel::services::SyncApiException;
using ondrel::services::TokenPair;
using ondrel::state::AuthController;
using ondrel::state::AuthState;
using ondrel::state::AuthStatus;
using ondrel::test::await;
using ondrel::test::ScriptedService;
using ondrel::test::waitUntil;

namespace {

const QString kDevice = u"2f9c4e1a-7b3d-4c5e-9f10-aa11bb22cc33"_s;

std::string tokenAnswer(const std::string &access, const std::string &refresh, int expiresIn = 900)
{
    return R"({"access_token":")" + access + R"(","refresh_token":")" + refresh + R"(","access_expires_in":)"
           + std::to_string(expiresIn) + R"(,"refresh_expires_in":2592000})";
}

template <typename Task>
SyncApiException failureOf(Task task)
{
    try {
        await(std::move(task));
    } catch (const SyncApiException &e) {
        return e;
    }
    ADD_FAILURE() << "no SyncApiException";
    return SyncApiException(QString());
}

class AuthControllerTest : public ::testing::Test
{
protected:
    ScriptedService service;
    SystemClock networkClock; // the client's time-outs run on real time
    FakeClock clock;          // the login's time
    SyncApiClient client{service.baseUrl(), networkClock};
    AuthRepository repository{client};
    MemorySecureStore secure;
    AuthSessionStore sessionStore{secure};
    std::unique_ptr<AuthController> controller;

    // Creates the controller (which starts restoring) and waits until the stored login was read.
    AuthController &start()
    {
        controller = std::make_unique<AuthController>(client, repository, sessionStore, clock);
        EXPECT_TRUE(waitUntil([this] { return controller->state().status != AuthStatus::loading; }));
        return *controller;
    }
    void storeLogin(const QString &email, const QString &refreshToken)
    {
        await(secure.write(u"sync.device_uid"_s, kDevice));
        await(secure.write(u"sync.email"_s, email));
        await(secure.write(u"sync.refresh_token"_s, refreshToken));
    }
    // Logs in with a code; the access token lives `expiresIn` seconds.
    AuthController &loggedIn(int expiresIn = 900)
    {
        start();
        service.answer("POST", "/v1/auth/email/verify", 200, tokenAnswer("access-1", "refresh-1", expiresIn));
        await(controller->verifyOtp(u"a@example.com"_s, u"123456"_s));
        return *controller;
    }
};

TEST_F(AuthControllerTest, StartWithoutStoredLoginEndsLoggedOutWithoutRequestAndMakesTheDeviceUid)
{
    AuthController &auth = start();
    EXPECT_EQ(auth.state().status, AuthStatus::loggedOut);
    EXPECT_EQ(auth.state().deviceUid.size(), 36);
    ASSERT_TRUE(waitUntil([this] { return secure.values().contains(u"sync.device_uid"_s); }));
    EXPECT_EQ(secure.values().value(u"sync.device_uid"_s), auth.state().deviceUid);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_FALSE(await(auth.ensureAuthorized()));
}

TEST_F(AuthControllerTest, StartWithStoredLoginRefreshesAndLogsIn)
{
    storeLogin(u"a@example.com"_s, u"stored-refresh"_s);
    service.answer("POST", "/v1/auth/refresh", 200, tokenAnswer("access-2", "refresh-2", 900));
    AuthController &auth = start();
    ASSERT_TRUE(waitUntil([&] { return auth.state().status == AuthStatus::loggedIn; }));

    const AuthState &s = auth.state();
    EXPECT_EQ(s.deviceUid, kDevice);
    EXPECT_EQ(s.email, u"a@example.com"_s);
    EXPECT_EQ(s.accessToken, u"access-2"_s);
    EXPECT_EQ(s.refreshToken, u"refresh-2"_s);
    EXPECT_EQ(s.accessExpiresAt, clock.nowUtc().addSecs(900));
    EXPECT_EQ(client.accessToken(), u"access-2"_s);
    EXPECT_EQ(Json::parse(service.requests().at(0).body), Json::parse(R"({"refresh_token":"stored-refresh"})"));
    EXPECT_EQ(secure.values().value(u"sync.refresh_token"_s), u"refresh-2"_s);
}

TEST_F(AuthControllerTest, RefreshRefusedWith401EndsTheLoginButKeepsTheDeviceUid)
{
    storeLogin(u"a@example.com"_s, u"revoked"_s);
    service.answer("POST", "/v1/auth/refresh", 401, R"({"error":"Invalid refresh token"})");
    AuthController &auth = start();
    ASSERT_TRUE(waitUntil([this] { return !secure.values().contains(u"sync.refresh_token"_s); }));
    ASSERT_TRUE(waitUntil([this] { return !secure.values().contains(u"sync.email"_s); }));
    EXPECT_EQ(secure.values().value(u"sync.device_uid"_s), kDevice);
    EXPECT_EQ(auth.state().status, AuthStatus::loggedOut);
    EXPECT_EQ(auth.state().refreshToken, std::nullopt);
    EXPECT_EQ(auth.state().email, u"a@example.com"_s) << "the address stays for the login form";
    EXPECT_EQ(auth.state().deviceUid, kDevice);
}

TEST_F(AuthControllerTest, RefreshThatFailsOtherwiseKeepsTheStoredLoginAndTellsWhy)
{
    storeLogin(u"a@example.com"_s, u"stored-refresh"_s);
    service.answer("POST", "/v1/auth/refresh", 503, R"({"message":"Maintenance"})");
    AuthController &auth = start();
    ASSERT_TRUE(waitUntil([&] { return auth.state().errorMessage.has_value(); }));
    EXPECT_EQ(auth.state().errorMessage, u"Maintenance"_s);
    EXPECT_EQ(auth.state().status, AuthStatus::loggedOut);
    EXPECT_EQ(auth.state().refreshToken, u"stored-refresh"_s);
    EXPECT_EQ(secure.values().value(u"sync.refresh_token"_s), u"stored-refresh"_s);
}

TEST_F(AuthControllerTest, UnreadableSecureStoreAtStartEndsLoggedOutWithoutDeviceUid)
{
    secure.failNextCalls(SecureStoreError(SecureStoreError::Kind::Unavailable, u"no keyring"_s));
    AuthController &auth = start();
    EXPECT_EQ(auth.state().status, AuthStatus::loggedOut);
    EXPECT_TRUE(auth.state().deviceUid.isEmpty());
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(AuthControllerTest, CodeCooldownPerAddress)
{
    AuthController &auth = start();
    service.answer("POST", "/v1/auth/email/request", 200, "{}");
    await(auth.requestOtp(u"  A@Example.COM "_s));
    EXPECT_EQ(Json::parse(service.requests().at(0).body), Json::parse(R"({"email":"a@example.com"})"));
    EXPECT_EQ(auth.state().otpEmail, u"a@example.com"_s);
    EXPECT_EQ(auth.state().otpRequestedAt, clock.nowUtc());
    EXPECT_TRUE(auth.hasPendingOtpForEmail(u" a@EXAMPLE.com"_s));
    EXPECT_FALSE(auth.hasPendingOtpForEmail(u"  "_s));
    EXPECT_FALSE(auth.hasPendingOtpForEmail(u"b@example.com"_s));

    clock.advance(10s);
    const SyncApiException e = failureOf(auth.requestOtp(u"a@example.com"_s));
    EXPECT_EQ(e.statusCode(), 429);
    EXPECT_EQ(e.message(), u"You can request a new code in 50s."_s);
    EXPECT_EQ(service.count("POST", "/v1/auth/email/request"), 1) << "no request during the cooldown";

    await(auth.requestOtp(u"b@example.com"_s));
    EXPECT_EQ(service.count("POST", "/v1/auth/email/request"), 2);
    EXPECT_EQ(auth.state().otpEmail, u"b@example.com"_s);
    EXPECT_EQ(auth.otpCooldownRemainingSeconds(u"a@example.com"_s), 0) << "only the pending address waits";

    const struct
    {
        std::chrono::milliseconds since;
        int remaining;
    } table[] = {{0ms, 60}, {999ms, 60}, {1s, 59}, {59s, 1}, {59999ms, 1}, {60s, 0}, {3600s, 0}, {-30s, 60}};
    const QDateTime requested = *auth.state().otpRequestedAt;
    for (const auto &row : table) {
        clock.setNow(requested.addMSecs(row.since.count()));
        EXPECT_EQ(auth.otpCooldownRemainingSeconds(u"B@example.com "_s), row.remaining) << row.since.count() << " ms";
    }
    EXPECT_EQ(auth.otpCooldownRemainingSeconds(QString()), 0);
}

TEST_F(AuthControllerTest, FailedCodeRequestChangesNothing)
{
    AuthController &auth = start();
    service.answer("POST", "/v1/auth/email/request", 400, R"({"error":"Invalid e-mail address"})");
    const AuthState before = auth.state();
    EXPECT_EQ(failureOf(auth.requestOtp(u"nonsense"_s)).message(), u"Invalid e-mail address"_s);
    EXPECT_EQ(auth.state(), before);
}

TEST_F(AuthControllerTest, LoginWithACodeSendsTheExactBodyStoresTheLoginAndHandsOverTheToken)
{
    AuthController &auth = start();
    const QString device = auth.state().deviceUid;
    service.answer("POST", "/v1/auth/email/request", 200, "{}");
    await(auth.requestOtp(u"a@example.com"_s));
    service.answer("POST", "/v1/auth/email/verify", 200, tokenAnswer("access-1", "refresh-1", 900));
    QSignalSpy changes(&auth, &AuthController::stateChanged);

    await(auth.verifyOtp(u" A@Example.com"_s, u" 123456 \n"_s));

    EXPECT_EQ(Json::parse(service.requests().back().body),
              Json::parse(R"({"email":"a@example.com","code":"123456","device_uid":")" + device.toStdString()
                          + R"(","platform":"linux"})"));
    const AuthState &s = auth.state();
    EXPECT_EQ(s.status, AuthStatus::loggedIn);
    EXPECT_EQ(s.email, u"a@example.com"_s);
    EXPECT_EQ(s.accessExpiresAt, clock.nowUtc().addSecs(900));
    EXPECT_EQ(s.otpEmail, std::nullopt);
    EXPECT_EQ(s.otpRequestedAt, std::nullopt);
    EXPECT_EQ(client.accessToken(), u"access-1"_s);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(secure.values().value(u"sync.email"_s), u"a@example.com"_s);
    EXPECT_EQ(secure.values().value(u"sync.refresh_token"_s), u"refresh-1"_s);
    EXPECT_EQ(AuthController::platformName(), u"linux"_s);
}

TEST_F(AuthControllerTest, AccessTokenIsRefreshedWithin45SecondsOfItsExpiry)
{
    AuthController &auth = loggedIn(900);
    service.answer("POST", "/v1/auth/refresh", 200, tokenAnswer("access-2", "refresh-2", 900));
    clock.advance(900s - 46s);
    EXPECT_TRUE(await(auth.ensureAuthorized()));
    EXPECT_EQ(service.count("POST", "/v1/auth/refresh"), 0) << "46 s left: used as it is";
    clock.advance(1s);
    EXPECT_TRUE(await(auth.ensureAuthorized()));
    EXPECT_EQ(service.count("POST", "/v1/auth/refresh"), 1) << "45 s left: refreshed first";
    EXPECT_EQ(client.accessToken(), u"access-2"_s);
    EXPECT_EQ(secure.values().value(u"sync.refresh_token"_s), u"refresh-2"_s);
}

TEST_F(AuthControllerTest, ConcurrentCallersShareOneRefresh)
{
    AuthController &auth = loggedIn(900);
    clock.advance(900s);
    service.answer("POST", "/v1/auth/refresh", {200, tokenAnswer("access-2", "refresh-2", 900), /*held*/ true});
    std::optional<bool> first, second, third;
    auto run = [](QCoro::Task<bool> task, std::optional<bool> &out) -> QCoro::Task<> {
        out = co_await std::move(task);
    };
    auto a = run(auth.ensureAuthorized(), first);
    auto b = run(auth.ensureAuthorized(), second);
    auto c = run(auth.refreshTokens(), third);
    ASSERT_TRUE(waitUntil([this] { return service.count("POST", "/v1/auth/refresh") == 1; }));
    service.release();
    ASSERT_TRUE(waitUntil([&] { return first && second && third; }));
    EXPECT_TRUE(*first && *second && *third);
    EXPECT_EQ(service.count("POST", "/v1/auth/refresh"), 1);
    EXPECT_EQ(auth.state().accessToken, u"access-2"_s);

    // The shared refresh is over: the next expiry makes a new request.
    clock.advance(900s);
    EXPECT_TRUE(await(auth.ensureAuthorized()));
    EXPECT_EQ(service.count("POST", "/v1/auth/refresh"), 2);
}

TEST_F(AuthControllerTest, AnswerWithoutLifetimeExpiresAtOnceSoTheNextCallRefreshesAgain)
{
    AuthController &auth = start();
    service.answer("POST", "/v1/auth/email/verify", 200, R"({"access_token":"a","refresh_token":"r"})");
    await(auth.verifyOtp(u"a@example.com"_s, u"1"_s));
    EXPECT_EQ(auth.state().accessExpiresAt, clock.nowUtc());
    service.answer("POST", "/v1/auth/refresh", 200, R"({"access_token":"a2","refresh_token":"r2"})");
    EXPECT_TRUE(await(auth.ensureAuthorized()));
    EXPECT_TRUE(await(auth.ensureAuthorized()));
    EXPECT_EQ(service.count("POST", "/v1/auth/refresh"), 2);
}

TEST_F(AuthControllerTest, RefreshRefusedWhileLoggedInLogsOutAndTakesTheTokenBack)
{
    AuthController &auth = loggedIn(10);
    service.answer("POST", "/v1/auth/refresh", 401, R"({"error":"Refresh token expired","code":"TOKEN_EXPIRED"})");
    EXPECT_FALSE(await(auth.ensureAuthorized()));
    EXPECT_EQ(auth.state().status, AuthStatus::loggedOut);
    EXPECT_EQ(auth.state().accessToken, std::nullopt);
    EXPECT_EQ(auth.state().errorMessage, std::nullopt);
    EXPECT_EQ(client.accessToken(), std::nullopt);
    EXPECT_FALSE(secure.values().contains(u"sync.refresh_token"_s));
    EXPECT_FALSE(await(auth.ensureAuthorized())) << "no request once logged out";
    EXPECT_EQ(service.count("POST", "/v1/auth/refresh"), 1);
}

TEST_F(AuthControllerTest, NetworkFailureDuringRefreshKeepsTheLoginAndTriesAgainNextTime)
{
    AuthController &auth = loggedIn(10);
    service.answer("POST", "/v1/auth/refresh", 502, "<html>bad gateway</html>");
    EXPECT_FALSE(await(auth.ensureAuthorized()));
    EXPECT_EQ(auth.state().status, AuthStatus::loggedIn);
    EXPECT_TRUE(auth.state().errorMessage.has_value());
    service.answer("POST", "/v1/auth/refresh", 200, tokenAnswer("access-2", "refresh-2"));
    EXPECT_TRUE(await(auth.ensureAuthorized()));
    EXPECT_EQ(auth.state().errorMessage, std::nullopt);
}

TEST_F(AuthControllerTest, LogoutIsBestEffortAndKeepsAddressAndDevice)
{
    for (const int status : {200, 500}) {
        AuthController &auth = loggedIn();
        const QString device = auth.state().deviceUid;
        service.answer("POST", "/v1/auth/logout", status, "{}");
        await(auth.logout());
        EXPECT_EQ(Json::parse(service.requests().back().body), Json::parse(R"({"refresh_token":"refresh-1"})"));
        EXPECT_EQ(auth.state().status, AuthStatus::loggedOut) << status;
        EXPECT_EQ(auth.state().accessToken, std::nullopt);
        EXPECT_EQ(auth.state().refreshToken, std::nullopt);
        EXPECT_EQ(auth.state().accessExpiresAt, std::nullopt);
        EXPECT_EQ(auth.state().email, u"a@example.com"_s);
        EXPECT_EQ(auth.state().deviceUid, device);
        EXPECT_EQ(client.accessToken(), std::nullopt);
        EXPECT_FALSE(secure.values().contains(u"sync.refresh_token"_s));
        EXPECT_FALSE(secure.values().contains(u"sync.email"_s));
        EXPECT_EQ(secure.values().value(u"sync.device_uid"_s), device);
    }
}

TEST_F(AuthControllerTest, LogoutWithoutNetworkStillEndsTheLocalLogin)
{
    storeLogin(u"a@example.com"_s, u"stored-refresh"_s);
    // A client whose service cannot be reached stands in for a missing network.
    SyncApiClient offline(QUrl(u"http://127.0.0.1:1"_s), networkClock);
    AuthRepository offlineRepository(offline);
    AuthController auth(offline, offlineRepository, sessionStore, clock);
    ASSERT_TRUE(waitUntil([&] { return auth.state().errorMessage.has_value(); })) << "the refresh at start failed";
    EXPECT_EQ(auth.state().refreshToken, u"stored-refresh"_s);
    await(auth.logout());
    EXPECT_EQ(auth.state().status, AuthStatus::loggedOut);
    EXPECT_EQ(auth.state().refreshToken, std::nullopt);
    EXPECT_FALSE(secure.values().contains(u"sync.refresh_token"_s));
}

TEST_F(AuthControllerTest, RefreshAnswerThatArrivesAfterLogoutDoesNotLogBackIn)
{
    AuthController &auth = loggedIn(10);
    service.answer("POST", "/v1/auth/refresh", {200, tokenAnswer("late", "late-refresh"), /*held*/ true});
    service.answer("POST", "/v1/auth/logout", 200, "{}");
    std::optional<bool> refreshed;
    auto run = [](QCoro::Task<bool> task, std::optional<bool> &out) -> QCoro::Task<> {
        out = co_await std::move(task);
    };
    auto pending = run(auth.ensureAuthorized(), refreshed);
    ASSERT_TRUE(waitUntil([this] { return service.count("POST", "/v1/auth/refresh") == 1; }));
    await(auth.logout());
    service.release();
    ASSERT_TRUE(waitUntil([&] { return refreshed.has_value(); }));
    EXPECT_FALSE(*refreshed);
    EXPECT_EQ(auth.state().status, AuthStatus::loggedOut);
    EXPECT_EQ(client.accessToken(), std::nullopt);
    EXPECT_FALSE(secure.values().contains(u"sync.refresh_token"_s));
}

TEST_F(AuthControllerTest, RefreshRefusedBeforeAnythingIsSentKeepsTheLogin)
{
    storeLogin(u"a@example.com"_s, u"stored-refresh"_s);
    // An address the service address rule refuses: the refresh fails before it is sent.
    SyncApiClient refusing(QUrl(u"http://sync.example.com"_s), networkClock);
    AuthRepository refusingRepository(refusing);
    AuthController auth(refusing, refusingRepository, sessionStore, clock);
    ASSERT_TRUE(waitUntil([&] { return auth.state().errorMessage.has_value(); }));
    EXPECT_TRUE(auth.state().errorMessage->contains(u"https://"_s));
    EXPECT_FALSE(await(auth.refreshTokens()));
    EXPECT_EQ(secure.values().value(u"sync.refresh_token"_s), u"stored-refresh"_s);
}

// ---------------------------------------------------------------------------------------
// Reading a token answer

struct TokenCase
{
    const char *name;
    const char *json;
    std::optional<TokenPair> expected; // none: the answer is refused
};

void PrintTo(const TokenCase &c, std::ostream *os) { *os << c.name; }

class TokenAnswerTest : public ::testing::TestWithParam<TokenCase>
{};

TEST_P(TokenAnswerTest, Reads)
{
    const TokenCase &c = GetParam();
    const Json answer = Json::parse(c.json);
    if (c.expected)
        EXPECT_EQ(TokenPair::fromJson(answer), *c.expected);
    else
        EXPECT_THROW(TokenPair::fromJson(answer), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TokenAnswerTest,
    ::testing::Values(
        TokenCase{"Full", R"({"access_token":"a","refresh_token":"r","access_expires_in":900,"refresh_expires_in":5})",
                  TokenPair{u"a"_s, u"r"_s, 900}},
        TokenCase{"NullsAndMissing", R"({"access_token":null})", TokenPair{QString(), QString(), 0}},
        TokenCase{"RealLifetimeIsTruncated", R"({"access_token":"a","refresh_token":"r","access_expires_in":899.9})",
                  TokenPair{u"a"_s, u"r"_s, 899}},
        TokenCase{"LifetimeNotANumber", R"({"access_token":"a","refresh_token":"r","access_expires_in":"900"})",
                  TokenPair{u"a"_s, u"r"_s, 0}},
        TokenCase{"AccessTokenNotText", R"({"access_token":5,"refresh_token":"r"})", std::nullopt},
        TokenCase{"RefreshTokenNotText", R"({"access_token":"a","refresh_token":["r"]})", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
