/*
 * Checks a seek bar model that turns pointer positions into fractions of the bar's width, and
 * those into seek times in milliseconds handed to a callback. A tap or drag start far from the
 * current position seeks there; a drag that grabs the position holds a pending fraction, which is
 * sought once the pointer has rested for 140 ms or the drag ends. Afterwards the bar shows the
 * progress last given by setInputs. The fake clock makes the waiting exact.
 */
#include "platform/fake_clock.h"
#include "screens/home/seek_bar_model.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using ondrel::screens::SeekBarModel;

namespace {

// A 200-pixel bar of a 100 s track at 50 %, recording the seeks it asks for.
class SeekBarTest : public ::testing::Test
{
protected:
    SeekBarTest()
    {
        bar.setBarWidth(200);
        bar.setInputs(true, 0.5, 100s);
    }
    // The clock and the list come before bar because bar is built from the one and its callback
    // appends to the other; members are destroyed in reverse, so both outlive it.
    ondrel::platform::FakeClock clock;
    QList<qint64> seeks;
    SeekBarModel bar{clock, [this](std::chrono::milliseconds p) { seeks << p.count(); }};
};

struct NearCase
{
    double width, progress, x;
    bool near;
};

class NearCurrentPosition : public ::testing::TestWithParam<NearCase>
{};

TEST_P(NearCurrentPosition, IsWithin28PixelsOfTheFilledEnd)
{
    const NearCase c = GetParam();
    ondrel::platform::FakeClock clock;
    SeekBarModel bar(clock, {});
    bar.setBarWidth(c.width);
    bar.setInputs(true, c.progress, 1s);
    EXPECT_EQ(bar.isNearCurrentPosition(c.x), c.near);
}

// The reach is 28 pixels to either side, limits included: with the filled end at 200 * 0.5 = 100,
// both 72 and 128 are near but 128.5 is not. Progress 1.7 counts as 1.0, which puts the end at
// 200. A bar without a width is not near even at x = 0.
INSTANTIATE_TEST_SUITE_P(Table, NearCurrentPosition,
                         ::testing::Values(NearCase{200, 0.5, 100, true}, NearCase{200, 0.5, 128, true},
                                           NearCase{200, 0.5, 72, true}, NearCase{200, 0.5, 128.5, false},
                                           NearCase{200, 0.5, 71, false}, NearCase{200, 1.7, 200, true}, // clamped
                                           NearCase{200, 0.0, 0, true}, NearCase{0, 0.0, 0, false}));

struct FractionCase
{
    double width, x, fraction;
};

class FractionFromDx : public ::testing::TestWithParam<FractionCase>
{};

TEST_P(FractionFromDx, IsXOverWidthClamped)
{
    const FractionCase c = GetParam();
    ondrel::platform::FakeClock clock;
    SeekBarModel bar(clock, {});
    bar.setBarWidth(c.width);
    EXPECT_DOUBLE_EQ(bar.fractionFromDx(c.x), c.fraction);
}

// A width of zero or less gives 0.0, so a bar that has not been laid out yet cannot cause a
// division by zero.
INSTANTIATE_TEST_SUITE_P(Table, FractionFromDx,
                         ::testing::Values(FractionCase{200, 50, 0.25}, FractionCase{200, -10, 0.0},
                                           FractionCase{200, 250, 1.0}, FractionCase{0, 50, 0.0},
                                           FractionCase{-5, 50, 0.0}));

TEST_F(SeekBarTest, ATapNearTheFilledEndDoesNotSeekAndOneFartherAwaySeeksAtOnce)
{
    // 120 is 20 pixels from the filled end at 100 and so within reach. The tap at 30 is not: 30 /
    // 200 of 100 s is 15,000 ms.
    bar.tapDown(120);
    EXPECT_TRUE(seeks.isEmpty());
    bar.tapDown(30);
    bar.tapDown(-40); // clamped to the start
    EXPECT_EQ(seeks, (QList<qint64>{15000, 0}));
}

TEST_F(SeekBarTest, ADragThatGrabsThePositionSeeksWhenThePointerRestsAndAtTheEnd)
{
    // 105 grabs the position, and the fraction starts at the current 0.5 rather than at 105 / 200
    // = 0.525, so the bar does not jump when it is grabbed.
    bar.dragStart(105);
    EXPECT_TRUE(bar.isDragging());
    EXPECT_EQ(bar.dragFraction(), 0.5);

    bar.dragUpdate(150);
    EXPECT_DOUBLE_EQ(bar.displayProgress(), 0.75); // follows at once
    clock.advance(100ms);
    bar.dragUpdate(160); // restarts the wait
    // This is 239 ms after the first move but only 139 ms after the second, so nothing is due. One
    // more millisecond seeks to 160 / 200 of 100 s, which is 80,000 ms.
    clock.advance(139ms);
    EXPECT_TRUE(seeks.isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(seeks, QList<qint64>{80000});
    EXPECT_FALSE(bar.pendingSeekFraction());

    bar.dragUpdate(190);
    clock.advance(50ms);
    // 190 / 200 gives 95,000 ms, sought 90 ms before the wait would end. The later second on the
    // clock shows that the timer does not seek there again.
    bar.dragEnd(); // the pending seek is made now
    EXPECT_EQ(seeks, (QList<qint64>{80000, 95000}));
    EXPECT_FALSE(bar.isDragging());
    EXPECT_FALSE(bar.dragFraction());
    clock.advance(1s);
    EXPECT_EQ(seeks.size(), 2);
    EXPECT_DOUBLE_EQ(bar.displayProgress(), 0.5); // the input again until the state follows
}

TEST_F(SeekBarTest, ADragThatStartsElsewhereSeeksOnceAndIgnoresTheMovement)
{
    // 20 is 80 pixels from the filled end, so this is one seek to 10,000 ms and no drag; the move
    // to 60 has nothing to act on.
    bar.dragStart(20);
    EXPECT_FALSE(bar.isDragging());
    bar.dragUpdate(60);
    clock.advance(1s);
    bar.dragEnd();
    EXPECT_EQ(seeks, QList<qint64>{10000});
}

TEST_F(SeekBarTest, WithoutADurationTheBarIsInertAndShowsNothing)
{
    // A progress is given without a duration: it must not be shown, and none of the ways to ask
    // for a seek may reach the callback.
    bar.setInputs(false, 0.3, 0ms);
    EXPECT_EQ(bar.displayProgress(), 0.0);
    bar.tapDown(10);
    bar.dragStart(60);
    bar.dragUpdate(80);
    bar.seekToFraction(0.5);
    clock.advance(1s);
    EXPECT_TRUE(seeks.isEmpty());
    EXPECT_FALSE(bar.isDragging());
}

TEST_F(SeekBarTest, SchedulingClampsTheFractionAndFlushingTwiceSeeksOnce)
{
    bar.scheduleSeek(1.4);
    EXPECT_EQ(bar.pendingSeekFraction(), 1.0);
    // The first flush uses up the pending fraction, so the second flush and the elapsed wait find
    // nothing left to seek.
    bar.flushSeek();
    bar.flushSeek();
    clock.advance(1s);
    EXPECT_EQ(seeks, QList<qint64>{100000});
}

} // namespace
