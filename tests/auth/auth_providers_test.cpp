/*
 * Checks how the provider container resolves the service address and hands it on to the login.
 * Both tests override the app paths with a temporary home. One saves service settings there first
 * and follows them through the address and the API client to an OTP request that a scripted local
 * service counts; the other saves none and expects the built-in address.
 */
#include "platform/app_paths.h"
#include "platform/fake_clock.h"
#include "platform/memory_secure_store.h"
#include "services/settings/service_settings_store.h"
#include "services/settings/settings_folder.h"
#include "services/sync/service_address.h"
#include "services/sync/sync_api_client.h"
#include "state/auth_controller.h"
#include "state/providers.h"
#include "support/scripted_service.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ondrel;

namespace {

// The player's wiring: the user's service settings point the one client, and through it the
// login, at a self-hosted service.
TEST(AuthProvidersTest, UserServiceSettingsPointTheLoginAtASelfHostedService)
{
    test::ScriptedService service;
    service.answer("POST", "/v1/auth/email/request", 200, "{}");
    test::TempDir home;
    platform::FixedAppPaths paths{home.file(u"support"_s), home.file(u"tmp"_s)};
    services::SettingsFolder folder{paths};
    services::ServiceSettingsStore(folder).save({service.baseUrl().toString(), u"https://music.example.org"_s});

    // Declared before the container, as the paths are, so that they are destroyed after it.
    platform::FakeClock clock;
    platform::MemorySecureStore secure;
    state::ProviderContainer container;
    container.overrideWithValue(state::appPathsProvider, static_cast<platform::AppPaths &>(paths));
    container.overrideWithValue(state::clockProvider, static_cast<platform::Clock &>(clock));
    container.overrideWithValue(state::secureStoreProvider, static_cast<platform::SecureStore &>(secure));

    state::AuthController &auth = container.read(state::authControllerProvider);
    EXPECT_EQ(container.read(state::syncApiClientProvider).baseUrl(), service.baseUrl());
    EXPECT_EQ(container.read(state::serviceAddressProvider).webUrl, QUrl(u"https://music.example.org"_s));
    // With an empty secure store the controller settles on loggedOut by itself; the wait lets that
    // finish before a code is requested.
    ASSERT_TRUE(test::waitUntil([&] { return auth.state().status == state::AuthStatus::loggedOut; }));
    test::await(auth.requestOtp(u"a@example.com"_s));
    EXPECT_EQ(service.count("POST", "/v1/auth/email/request"), 1);
}

TEST(AuthProvidersTest, WithoutUserSettingsTheBuiltInAddressIsUsed)
{
    test::TempDir home;
    platform::FixedAppPaths paths{home.file(u"support"_s), home.file(u"tmp"_s)};
    state::ProviderContainer container;
    container.overrideWithValue(state::appPathsProvider, static_cast<platform::AppPaths &>(paths));
    EXPECT_EQ(container.read(state::serviceAddressProvider), services::ServiceAddress::builtIn());
    // nullopt means no problem was found, so the built-in address passes the URL check too.
    EXPECT_EQ(services::serviceUrlProblem(services::ServiceAddress::builtIn().baseUrl), std::nullopt);
}

} // namespace
