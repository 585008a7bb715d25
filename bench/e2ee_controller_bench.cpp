// Unlocking through the encryption controller, as the settings screen does: the whole unlock
// (derivation on a worker, remembered secrets, probe) next to a bare libargon2 call with the
// same profile, in turns, and the longest gap of the UI thread's event loop while it runs
// next to the same loop left idle for as long.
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
#include "event_loop_stall.h"
#include "support/scripted_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoroTask>

#include <argon2.h>
#include <algorithm>
#include <cstdio>

using namespace ondrel;

namespace {

// Hashes the same password and the same salt text that main feeds the controller, so both sides do
// equal work; change one copy and the other must follow. A failed call is printed to stderr, and
// the elapsed time is returned either way.
double bareArgon2Ms()
{
    const QByteArray password("correct horse battery staple");
    const QByteArray salt = QByteArray::fromBase64("AQIDBAUGBwgJCgsMDQ4PEA==");
    unsigned char out[32];
    QElapsedTimer t;
    t.start();
    const int rc = argon2id_hash_raw(3, 65536, 1, password.constData(), size_t(password.size()), salt.constData(),
                                     size_t(salt.size()), out, sizeof out);
    if (rc != ARGON2_OK)
        std::fprintf(stderr, "argon2: %s\n", argon2_error_message(rc));
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    test::ScriptedService service;
    service.answer("POST", "/v1/auth/refresh", 200,
                   R"({"access_token":"a","refresh_token":"r","access_expires_in":3600})");
    service.answer("GET", "/v1/crypto/context", 200, R"({"salt":"AQIDBAUGBwgJCgsMDQ4PEA=="})");

    QTemporaryDir temp;
    platform::FakeClock clock;
    // The store starts out holding an email, a refresh token and a device id, so the bench makes
    // no sign-in call of its own.
    platform::MemorySecureStore secrets({{QStringLiteral("sync.email"), QStringLiteral("bench@example.com")},
                                         {QStringLiteral("sync.refresh_token"), QStringLiteral("r0")},
                                         {QStringLiteral("sync.device_uid"), QStringLiteral("bench-device")}});
    // Each object from here on is built on ones declared above it. Locals are destroyed in reverse
    // order, so the controllers go before the stores, client and clock they were handed; keep that
    // order when adding one.
    services::SyncApiClient client(service.baseUrl(), clock);
    services::AuthRepository authRepository(client);
    services::AuthSessionStore authSessions(secrets);
    services::CryptoContextRepository contexts(client);
    services::E2eeSessionStore e2eeSessions(secrets);
    const services::crypto::E2eeCryptoService crypto(temp.path());
    state::AuthController auth(client, authRepository, authSessions, clock);
    state::E2eeController e2ee(auth, contexts, crypto, e2eeSessions);
    // Unlocking is only timed from the locked state, so the loop is spun until the controller
    // reports it. The returned gap is dropped, and there is no deadline: the wait lasts as long as
    // the status is something else.
    bench::spinMeasuringStalls([&] { return e2ee.state().status == state::E2eeStatus::locked; });

    std::printf("unlock through the controller (Argon2id t=3, 64 MiB, p=1), in turns with bare libargon2:\n");
    // The best times start far above any real figure, so the first round replaces them.
    double bestOurs = 1e9, bestBare = 1e9, worstStall = 0, worstIdle = 0;
    for (int round = 1; round <= 5; ++round) {
        bool done = false;
        QElapsedTimer t;
        t.start();
        // The coroutine reaches its captures through this lambda object, so the lambda has to stay
        // alive until done is set; the spin below ensures that within the round. The second
        // argument is true in rounds 1, 3 and 5 and false in 2 and 4, so both variants are timed.
        auto unlock = [&]() -> QCoro::Task<> {
            co_await e2ee.unlockWithPassword(QStringLiteral("correct horse battery staple"), round % 2 == 1);
            done = true;
        };
        auto running = unlock();
        const double stall = bench::spinMeasuringStalls([&] { return done; });
        const double ours = t.nsecsElapsed() / 1e6;
        const double bare = bareArgon2Ms();
        // The same loop left idle for as long: what the shared machine's scheduler alone does.
        QElapsedTimer idle;
        idle.start();
        // The cast drops the fraction: after an unlock of 180.7 ms the idle loop runs until at
        // least 180 ms have passed.
        const double idleStall = bench::spinMeasuringStalls([&] { return idle.elapsed() >= qint64(ours); });
        std::printf("  round %d: controller %.0f ms, bare %.0f ms (%.1f %%); longest UI-thread gap %.1f ms "
                    "(idle loop %.1f ms, target <= 16 ms)\n",
                    round, ours, bare, 100.0 * ours / bare, stall, idleStall);
        // Durations keep their minimum, the run least disturbed by other load, while gaps keep
        // their maximum, since a single long one is what a user would notice.
        bestOurs = std::min(bestOurs, ours);
        bestBare = std::min(bestBare, bare);
        worstStall = std::max(worstStall, stall);
        worstIdle = std::max(worstIdle, idleStall);
    }
    std::printf("best: controller %.0f ms vs bare %.0f ms: %.1f %% of bare (target <= 110 %%); "
                "worst UI-thread gap %.1f ms (idle %.1f ms)\n",
                bestOurs, bestBare, 100.0 * bestOurs / bestBare, worstStall, worstIdle);
    return e2ee.isUnlocked() ? 0 : 1;
}
