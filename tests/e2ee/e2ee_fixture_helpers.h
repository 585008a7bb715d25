#pragma once

// The encryption controller on real parts: the login controller restored from a secure store
// against a scripted local service (tokens, crypto context), the real encryption formats, and
// the remembered secrets in the given secure store.
#include "platform/fake_clock.h"
#include "platform/memory_secure_store.h"
#include "services/sync/auth_session_store.h"
#include "services/crypto/e2ee_crypto_service.h"
#include "services/sync/e2ee_session_store.h"
#include "services/sync/auth_repository.h"
#include "services/sync/crypto_context_repository.h"
#include "services/sync/sync_api_client.h"
#include "state/auth_controller.h"
#include "state/e2ee_controller.h"
#include "support/scripted_service.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <memory>

namespace ondrel::test {

inline std::string tokensJson(const char *access, const char *refresh, int expiresIn = 3600)
{
    return std::string(R"({"access_token":")") + access + R"(","refresh_token":")" + refresh
           + R"(","access_expires_in":)" + std::to_string(expiresIn) + "}";
}

// Base64 of the 16 bytes 0x01..0x10 and of 0x11..0x20: two accounts' salts.
inline const char *kSaltA = "AQIDBAUGBwgJCgsMDQ4PEA==";
inline const char *kSaltB = "ERITFBUWFxgZGhscHR4fIA==";

// A login as "alice@example.com" that restores itself, and the crypto context of that account.
class E2eeFixture : public ::testing::Test
{
protected:
    // A cheap derivation keeps the tests fast; the real profile runs where it matters.
    static constexpr services::crypto::E2eeKdfProfile kQuickProfile{1, 1024, 1, 32};

    // The secure store of this test: in memory unless a test needs the real keyring.
    virtual std::unique_ptr<platform::SecureStore> makeSecureStore()
    {
        return std::make_unique<platform::MemorySecureStore>();
    }

    // The key-derivation profile of this test.
    virtual services::crypto::E2eeKdfProfile kdfProfile() const { return kQuickProfile; }

    void SetUp() override
    {
        crypto = std::make_unique<services::crypto::E2eeCryptoService>(temp.path(), kdfProfile());
        store = makeSecureStore();
        authSessions = std::make_unique<services::AuthSessionStore>(*store);
        e2eeSessions = std::make_unique<services::E2eeSessionStore>(*store);
        service.answer("POST", "/v1/auth/refresh", 200, tokensJson("access-1", "refresh-2"));
        service.answer("POST", "/v1/auth/logout", 200, "{}");
        service.answer("GET", "/v1/crypto/context", 200, std::string(R"({"salt":")") + kSaltA + "\"}");
    }

    platform::SecureStore &secrets() { return *store; }

    // Starts the login controller (restoring `email`'s stored login) and the encryption
    // controller, like a start of the application.
    void start(const QString &email = QStringLiteral("alice@example.com"), bool loggedIn = true)
    {
        e2ee.reset();
        auth.reset();
        if (loggedIn) {
            await(secrets().write(QStringLiteral("sync.email"), email));
            await(secrets().write(QStringLiteral("sync.refresh_token"), QStringLiteral("refresh-1")));
        }
        auth = std::make_unique<state::AuthController>(client, authRepository, *authSessions, clock);
        const state::AuthStatus expected = loggedIn ? state::AuthStatus::loggedIn : state::AuthStatus::loggedOut;
        ASSERT_TRUE(waitUntil([&] { return auth->state().status == expected; }));
        history.clear();
        e2ee = std::make_unique<state::E2eeController>(*auth, contexts, *crypto, *e2eeSessions);
        history.push_back(e2ee->state().status);
        QObject::connect(
            e2ee.get(), &state::E2eeController::stateChanged,
            [this](const state::E2eeState &next, const state::E2eeState &) { history.push_back(next.status); });
    }

    // Waits until the controller has left the fetching state (or reached `status`).
    bool settle(std::optional<state::E2eeStatus> status = std::nullopt)
    {
        return waitUntil([&] {
            const state::E2eeStatus now = e2ee->state().status;
            return status ? now == *status : now != state::E2eeStatus::loadingContext;
        });
    }

    bool unlock(const QString &password, bool remember = true)
    {
        return await(e2ee->unlockWithPassword(password, remember));
    }

    QMap<QString, QString> storedE2ee()
    {
        QMap<QString, QString> values;
        for (const char *key :
             {"e2ee.email", "e2ee.master_password", "e2ee.probe_nonce_b64", "e2ee.probe_ciphertext_b64"}) {
            if (auto value = await(secrets().read(QString::fromLatin1(key))))
                values.insert(QString::fromLatin1(key), *value);
        }
        return values;
    }

    TempDir temp;
    ScriptedService service;
    platform::FakeClock clock;
    std::unique_ptr<platform::SecureStore> store;
    services::SyncApiClient client{service.baseUrl(), clock};
    services::AuthRepository authRepository{client};
    std::unique_ptr<services::AuthSessionStore> authSessions;
    services::CryptoContextRepository contexts{client};
    std::unique_ptr<services::E2eeSessionStore> e2eeSessions;
    std::unique_ptr<services::crypto::E2eeCryptoService> crypto;
    std::unique_ptr<state::AuthController> auth;
    std::unique_ptr<state::E2eeController> e2ee;
    // The status of every state the controller went through, its first one included.
    std::vector<state::E2eeStatus> history;
};

} // namespace ondrel::test
