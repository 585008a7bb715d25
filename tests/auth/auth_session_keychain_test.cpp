#include "platform/clock.h"
#include "platform/fake_clock.h"
#include "platform/keychain_secure_store.h"
#include "services/sync/auth_session_store.h"
#include "services/sync/auth_repository.h"
#include "services/sync/sync_api_client.h"
#include "state/auth_controller.h"
#include "support/scripted_service.h"
#include "support/wait.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::platform::FakeClock;
using ondrel::platform::KeychainSecureStore;
using ondrel::platform::SystemClock;
using ondrel::services::AuthRepository;
using ondrel::services::AuthSessionSnapshot;
using ondrel::services::AuthSessionStore;
using ondrel::services::SyncApiClient;
using ondrel::state::AuthController;
using ondrel::state::AuthStatus;
using ondrel::test::await;
using ondrel::test::waitUntil;

namespace {

// The login kept in the real keyring (gnome-keyring on a private session bus) survives a
// restart, and a refused refresh removes it while the device uid stays.
class AuthSessionKeychainTest : public ::testing::Test
{
protected:
    // Entries live in the real login keyring: a service name of this test's own, removed after.
    const QString service = u"OndrelTest-"_s + QUuid::createUuid().toString(QUuid::Id128);
    KeychainSecureStore keychain{service};

    void TearDown() override
    {
        for (const char *key : {"sync.email", "sync.refresh_token", "sync.device_uid"})
            await(keychain.remove(QString::fromLatin1(key)));
    }
};

TEST_F(AuthSessionKeychainTest, LoginSurvivesARestartAndARefusedRefreshRemovesItButNotTheDevice)
{
    QString device;
    {
        AuthSessionStore store(keychain);
        device = await(store.getOrCreateDeviceUid());
        EXPECT_EQ(device.size(), 36);
        EXPECT_EQ(await(store.getOrCreateDeviceUid()), device);
        await(store.saveLogin(u"a@example.com"_s, u"refresh-1"_s));
    }

    // A new run with a new store object on the same keyring.
    KeychainSecureStore again(service);
    AuthSessionStore store(again);
    EXPECT_EQ(await(store.load()), (AuthSessionSnapshot{u"a@example.com"_s, u"refresh-1"_s, device}));

    ondrel::test::ScriptedService http;
    http.answer("POST", "/v1/auth/refresh", 401, R"({"error":"Invalid refresh token"})");
    SystemClock networkClock;
    FakeClock clock;
    SyncApiClient client(http.baseUrl(), networkClock);
    AuthRepository repository(client);
    AuthController auth(client, repository, store, clock);
    ASSERT_TRUE(waitUntil([&] { return http.count("POST", "/v1/auth/refresh") == 1 && !auth.state().refreshToken; }));
    EXPECT_EQ(auth.state().status, AuthStatus::loggedOut);

    EXPECT_EQ(await(store.load()), (AuthSessionSnapshot{std::nullopt, std::nullopt, device}));
}

} // namespace
