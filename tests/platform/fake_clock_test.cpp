/*
 * Pins down virtual time: timers fire and sleeps end only as advance() moves the clock. One test
 * records each firing with its time, the other takes a coroutine through two sleeps.
 */
#include "platform/fake_clock.h"
#include "support/wait.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using ondrel::platform::FakeClock;

// Tests of timed behaviour rely on the fake clock firing exactly what is due, in order.
TEST(FakeClock, FiresDueTimersInOrderAndRepeats)
{
    FakeClock clock;
    const qint64 start = clock.nowMs();
    QStringList fired;
    auto repeating = clock.createTimer();
    QObject::connect(repeating.get(), &ondrel::platform::Timer::timeout,
                     [&] { fired << QStringLiteral("r@%1").arg(clock.nowMs() - start); });
    repeating->start(2000ms);
    auto once = clock.createTimer();
    once->setSingleShot(true);
    QObject::connect(once.get(), &ondrel::platform::Timer::timeout,
                     [&] { fired << QStringLiteral("o@%1").arg(clock.nowMs() - start); });
    once->start(2000ms);

    clock.advance(1999ms);
    EXPECT_TRUE(fired.isEmpty());
    // One jump from 1999 to 6000, yet each handler must read its own due time. At 2000 both timers
    // are due, and the one started first fires first.
    clock.advance(4001ms);
    EXPECT_EQ(fired, (QStringList{QStringLiteral("r@2000"), QStringLiteral("o@2000"), QStringLiteral("r@4000"),
                                  QStringLiteral("r@6000")}));
    EXPECT_EQ(clock.nowMs() - start, 6000);
    EXPECT_FALSE(once->isActive());
    repeating->stop();
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST(FakeClock, SleepCompletesOnlyWhenTimeIsAdvanced)
{
    FakeClock clock;
    bool done = false;
    // Clock and flag are parameters because the lambda is a temporary: captures would be gone when
    // the coroutine resumes.
    auto task = [](FakeClock &c, bool &flag) -> QCoro::Task<> {
        co_await c.sleep(25ms);
        co_await c.sleep(25ms);
        flag = true;
    }(clock, done);
    QCoreApplication::processEvents();
    // The second sleep must begin at 25, inside this jump, to end at 50. Begun at 49, it would
    // last until 74.
    clock.advance(49ms);
    EXPECT_FALSE(done);
    clock.advance(1ms);
    EXPECT_TRUE(ondrel::test::waitUntil([&] { return done; }, 1000));
}
