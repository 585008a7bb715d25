#pragma once

// A player installation against the real sync service: the player's own providers with a
// private per-user folder, a fake clock, secrets in memory, and the service address of a
// running `ondrel-server`. Two of them on one account are two devices.
#include "platform/app_paths.h"
#include "platform/fake_clock.h"
#include "platform/memory_secure_store.h"
#include "server/server_fixture.h"
#include "services/sync/service_address.h"
#include "state/auth_controller.h"
#include "state/provider_container.h"
#include "state/providers.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QUrl>

#include <memory>

namespace ondrel::test {

struct PlayerDevice
{
    TempDir home;
    platform::FixedAppPaths paths{home.file(QStringLiteral("support")), home.file(QStringLiteral("tmp"))};
    platform::FakeClock clock;
    platform::MemorySecureStore secure;
    std::unique_ptr<state::ProviderContainer> container = std::make_unique<state::ProviderContainer>();

    // The player's clock starts at the service's time; the tests keep both equal (advance()).
    explicit PlayerDevice(const servertest::ServerProcess &server)
        : clock(QDateTime::fromMSecsSinceEpoch(server.timeMs(), Qt::UTC)),
          m_base(QString::fromStdString(server.baseUrl()))
    {
        wire();
    }

    // A new start of the player on the same per-user folder and secrets.
    void restart()
    {
        container = std::make_unique<state::ProviderContainer>();
        wire();
    }

    state::AuthController &auth() { return container->read(state::authControllerProvider); }

    // Starts the login controller and waits until the stored login has been read.
    state::AuthController &started()
    {
        state::AuthController &a = auth();
        EXPECT_TRUE(waitUntil([&] { return a.state().status != state::AuthStatus::loading; }));
        return a;
    }

    // Logs in as the user would: a code is requested, read from the service's mailbox and typed.
    void logIn(const servertest::ServerProcess &server, const QString &email)
    {
        state::AuthController &a = started();
        await(a.requestOtp(email));
        const auto code = server.latestMailboxCode(state::AuthController::normalizeEmail(email).toStdString());
        ASSERT_TRUE(code.has_value()) << "no sign-in mail to " << email.toStdString();
        await(a.verifyOtp(email, QString::fromStdString(*code)));
        ASSERT_TRUE(a.state().isLoggedIn());
    }

    // Moves the player's clock and the service's clock together.
    void advance(servertest::ServerProcess &server, std::chrono::milliseconds by)
    {
        server.advance(by);
        clock.advance(by);
    }

private:
    void wire()
    {
        container->overrideWithValue(state::appPathsProvider, static_cast<platform::AppPaths &>(paths));
        container->overrideWithValue(state::clockProvider, static_cast<platform::Clock &>(clock));
        container->overrideWithValue(state::secureStoreProvider, static_cast<platform::SecureStore &>(secure));
        container->overrideWithFactory(state::serviceAddressProvider, [base = m_base](state::ProviderContainer &) {
            return std::make_shared<services::ServiceAddress>(services::ServiceAddress{base, base});
        });
    }

    QUrl m_base;
};

} // namespace ondrel::test
