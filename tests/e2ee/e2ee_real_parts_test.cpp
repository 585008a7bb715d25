// The encryption controller with the parts a user meets: the real key-derivation profile
// (64 MiB, 3 passes) while the event loop keeps running, and the remembered secrets in the
// real gnome-keyring.
#include "e2ee_fixture_helpers.h"

#include "platform/keychain_secure_store.h"

#include <QTimer>
#include <QUuid>

using namespace ondrel;
using state::E2eeStatus;

namespace {

class RealProfileTest : public test::E2eeFixture
{
protected:
    services::crypto::E2eeKdfProfile kdfProfile() const override { return {}; }
};

TEST_F(RealProfileTest, TheEventLoopKeepsRunningWhileThePasswordIsDerived)
{
    ASSERT_EQ(services::crypto::E2eeKdfProfile{}.memoryKb, 65536u);
    start();
    ASSERT_TRUE(settle());

    // A timer on the UI thread counts the turns of the event loop during the unlock.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    bool done = false;
    bool unlocked = false;
    int ticksAtStart = 0;
    auto unlocking = [&]() -> QCoro::Task<> {
        ticksAtStart = ticks;
        unlocked = co_await e2ee->unlockWithPassword(QStringLiteral("correct horse battery staple"));
        done = true;
    };
    timer.start();
    auto task = unlocking();
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 30000));
    timer.stop();
    EXPECT_TRUE(unlocked);
    // Hundreds of turns while Argon2id (64 MiB, 3 passes) ran on a worker; a derivation on the
    // UI thread would have let none happen before it finished.
    EXPECT_GT(ticks - ticksAtStart, 10);
}

class KeyringTest : public test::E2eeFixture
{
protected:
    std::unique_ptr<platform::SecureStore> makeSecureStore() override
    {
        return std::make_unique<platform::KeychainSecureStore>(serviceName);
    }
    void TearDown() override
    {
        if (store) {
            for (const char *key : {"e2ee.email", "e2ee.master_password", "e2ee.probe_nonce_b64",
                                    "e2ee.probe_ciphertext_b64", "sync.email", "sync.refresh_token", "sync.device_uid"})
                test::await(store->remove(QString::fromLatin1(key)));
        }
    }
    const QString serviceName = QStringLiteral("OndrelE2eeTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
};

TEST_F(KeyringTest, TheRememberedPasswordLivesInTheKeyringAndUnlocksTheNextStart)
{
    start();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(unlock(QStringLiteral("keyring secret")));

    // Another handle on the same keyring sees the four entries.
    platform::KeychainSecureStore other(serviceName);
    services::E2eeSessionStore otherSessions(other);
    const services::E2eeSessionSnapshot snapshot = test::await(otherSessions.load());
    EXPECT_EQ(snapshot.email, QStringLiteral("alice@example.com"));
    EXPECT_TRUE(snapshot.masterPassword.equals(QByteArrayView("keyring secret")));
    EXPECT_TRUE(snapshot.hasProbe());

    start();
    ASSERT_TRUE(settle(E2eeStatus::unlocked));
    EXPECT_TRUE(e2ee->state().hasStoredPassword);

    test::await(e2ee->forgetPassword());
    const services::E2eeSessionSnapshot cleared = test::await(otherSessions.load());
    EXPECT_EQ(cleared.email, std::nullopt);
    EXPECT_TRUE(cleared.masterPassword.isEmpty());
    EXPECT_FALSE(cleared.hasProbe());
}

} // namespace
