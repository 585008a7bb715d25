/*
 * Checks which failures SyncRetry repeats, how long it waits between attempts and when it gives
 * up. A FakeClock drives it, so a wait ends only when a test moves the clock. isWorthRepeating and
 * delayAfter are asked directly, while withRetry runs as a coroutine, mostly through runWithRetry,
 * which records the calls, the waits and the outcome.
 */
#include "platform/fake_clock.h"
#include "services/sync/presigned_transfers.h"
#include "state/sync/sync_retry.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ondrel::state {
namespace {

using namespace std::chrono_literals;
using services::SyncApiException;

// Throws and catches so that the failure arrives as an exception_ptr with its real type kept.
// Gives null if `raise` throws nothing.
std::exception_ptr failureOf(std::function<void()> raise)
{
    try {
        raise();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

struct RepeatCase
{
    const char *name;
    std::function<void()> raise;
    bool repeated;
};

TEST(SyncRetryTest, OnlyFailuresThatARepetitionCanCureAreRepeated)
{
    // The type counts as well as the status: a 404 from the service is final, but a 404 from a
    // transfer is repeated. A service failure without a status is repeated like a 5xx.
    const std::vector<RepeatCase> cases{
        {"400", [] { throw SyncApiException(QStringLiteral("bad"), 400); }, false},
        {"401", [] { throw SyncApiException(QStringLiteral("auth"), 401); }, false},
        {"402", [] { throw SyncApiException(QStringLiteral("pay"), 402); }, false},
        {"403", [] { throw SyncApiException(QStringLiteral("forbidden"), 403); }, false},
        {"404", [] { throw SyncApiException(QStringLiteral("gone"), 404); }, false},
        {"409", [] { throw SyncApiException(QStringLiteral("conflict"), 409); }, false},
        {"429", [] { throw SyncApiException(QStringLiteral("quota"), 429); }, false},
        {"500", [] { throw SyncApiException(QStringLiteral("server"), 500); }, true},
        {"503", [] { throw SyncApiException(QStringLiteral("busy"), 503); }, true},
        {"no status", [] { throw SyncApiException(QStringLiteral("offline")); }, true},
        {"transfer 404", [] { throw services::TransferError(QStringLiteral("gone"), 404); }, true},
        {"transfer without response", [] { throw services::TransferError(QStringLiteral("reset"), std::nullopt); },
         true},
        {"other error", [] { throw std::runtime_error("socket"); }, true},
    };
    for (const RepeatCase &c : cases)
        EXPECT_EQ(SyncRetry::isWorthRepeating(failureOf(c.raise)), c.repeated) << c.name;
}

TEST(SyncRetryTest, BackOffDoublesWithUpToAQuarterSecondOfJitter)
{
    platform::FakeClock clock;
    SyncRetry retry(clock);
    for (int round = 0; round < 200; ++round) {
        // After attempt 2, for example, the delay must lie between 2000 and 2249 ms. The 200
        // rounds give a rare jitter value a chance to show.
        for (const auto &[attempt, base] : {std::pair{1, 1000ms}, {2, 2000ms}, {3, 4000ms}}) {
            const std::chrono::milliseconds delay = retry.delayAfter(attempt);
            EXPECT_GE(delay, base);
            EXPECT_LE(delay, base + 249ms);
        }
    }
}

// Runs `action` through withRetry and moves the fake clock whenever the retry waits; the
// waits seen, in order.
struct RetryRun
{
    int calls = 0;
    std::vector<std::chrono::milliseconds> waits;
    std::exception_ptr failure;
    std::optional<int> result;
};

// `behaviour` gets the call number, counted from 1. An empty answer makes that call fail with a
// 503; a value makes it succeed.
RetryRun runWithRetry(int maxAttempts, std::function<std::optional<int>(int call)> behaviour)
{
    platform::FakeClock clock;
    SyncRetry retry(clock);
    RetryRun run;
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        try {
            run.result = co_await retry.withRetry<int>(
                [&]() -> QCoro::Task<int> {
                    const int call = ++run.calls;
                    if (std::optional<int> value = behaviour(call))
                        co_return *value;
                    throw SyncApiException(QStringLiteral("busy"), 503);
                },
                maxAttempts);
        } catch (...) {
            run.failure = std::current_exception();
        }
        done = true;
    };
    auto task = body();
    while (!done) {
        // The clock may move only once the retry has set its timer, or the recorded wait would
        // include time before it. ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(test::waitUntil([&] { return done || clock.activeTimerCount() > 0; }));
        if (done)
            break;
        const QDateTime before = clock.nowUtc();
        const int callsBefore = run.calls;
        // Steps of one millisecond stop right at the next call, so the recorded wait is fine
        // enough for the 249 ms limit.
        while (run.calls == callsBefore && !done)
            clock.advance(1ms);
        run.waits.push_back(std::chrono::milliseconds(before.msecsTo(clock.nowUtc())));
    }
    return run;
}

TEST(SyncRetryTest, A503IsRepeatedThreeTimesOnTheClockBeforeItIsRaised)
{
    // Four attempts have three gaps between them; the last failure is raised without a further
    // wait.
    const RetryRun run = runWithRetry(4, [](int) { return std::nullopt; });
    EXPECT_EQ(run.calls, 4);
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.waits.size(), 3u);
    const std::chrono::milliseconds bases[] = {1000ms, 2000ms, 4000ms};
    for (size_t i = 0; i < run.waits.size(); ++i) {
        EXPECT_GE(run.waits[i], bases[i]);
        EXPECT_LE(run.waits[i], bases[i] + 249ms);
    }
}

TEST(SyncRetryTest, ASuccessAfterAFailureYieldsItsResult)
{
    const RetryRun run = runWithRetry(2, [](int call) { return call == 2 ? std::optional<int>(7) : std::nullopt; });
    EXPECT_EQ(run.calls, 2);
    EXPECT_FALSE(run.failure);
    EXPECT_EQ(run.result, 7);
    EXPECT_EQ(run.waits.size(), 1u);
}

TEST(SyncRetryTest, A409IsRaisedAfterTheFirstAttemptWithoutWaiting)
{
    platform::FakeClock clock;
    SyncRetry retry(clock);
    int calls = 0;
    EXPECT_THROW(test::await(retry.withRetry<void>([&]() -> QCoro::Task<> {
                     ++calls;
                     throw SyncApiException(QStringLiteral("conflict"), 409);
                     // Never reached, but it makes the lambda a coroutine, so the exception is
                     // kept in the task and not thrown at the call itself.
                     co_return;
                 })),
                 SyncApiException);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

} // namespace
} // namespace ondrel::state
