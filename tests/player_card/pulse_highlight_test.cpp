/*
 * Checks a highlight that is steady while paused and pulses while playing. The static functions
 * are tested as tables: curveAt turns elapsed time into a value from 0 to 1, and intensityFor
 * turns that value and the two flags into an intensity. The last test runs the object on a fake
 * clock, where time passes only through advance.
 */
#include "components/pulse_highlight.h"
#include "platform/fake_clock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using ondrel::components::PulseHighlight;

namespace {

TEST(PulseHighlight, IntensityIsZeroOffSteadyWhenPausedAndSwingsWhilePlaying)
{
    struct Case
    {
        bool active, playing;
        double curve, intensity;
    };
    // Inactive gives 0 whatever the curve says, and paused gives 0.2 even at curve 1.0. While
    // playing the result is 0.2 + 0.2 * curve, so 0.5 gives 0.3.
    for (const Case c : {Case{false, true, 1.0, 0.0}, Case{false, false, 0.0, 0.0}, Case{true, false, 1.0, 0.2},
                         Case{true, true, 0.0, 0.2}, Case{true, true, 0.5, 0.3}, Case{true, true, 1.0, 0.4}})
        EXPECT_NEAR(PulseHighlight::intensityFor(c.active, c.playing, c.curve), c.intensity, 1e-9)
            << c.active << c.playing << c.curve;
}

TEST(PulseHighlight, TheCurveEasesUpForTwoSecondsAndBackForTwo)
{
    struct Case
    {
        std::chrono::milliseconds at;
        double value;
    };
    // A round takes 4 s, so 6000 ms is 2000 ms into the second one and at the top again.
    for (const Case c : {Case{0ms, 0.0}, Case{1000ms, 0.5}, Case{2000ms, 1.0}, Case{3000ms, 0.5}, Case{4000ms, 0.0},
                         Case{6000ms, 1.0}})
        EXPECT_NEAR(PulseHighlight::curveAt(c.at), c.value, 1e-3) << c.at.count();
    // Eased: slow near the ends.
    EXPECT_LT(PulseHighlight::curveAt(200ms), 0.1 * 0.5);
}

TEST(PulseHighlight, AnimatesOnTheClockOnlyWhileActiveAndPlaying)
{
    ondrel::platform::FakeClock clock;
    PulseHighlight pulse(clock);
    pulse.setPlaying(true);
    EXPECT_FALSE(pulse.isAnimating());
    EXPECT_EQ(pulse.intensity(), 0.0);

    pulse.setActive(true);
    EXPECT_TRUE(pulse.isAnimating());
    clock.advance(2000ms);
    EXPECT_NEAR(pulse.intensity(), 0.4, 0.01);
    clock.advance(2000ms);
    EXPECT_NEAR(pulse.intensity(), 0.2, 0.01);

    pulse.setPlaying(false);
    EXPECT_FALSE(pulse.isAnimating());
    // Pausing must also stop the timer, or it would keep waking the program for a picture that no
    // longer changes.
    EXPECT_EQ(clock.activeTimerCount(), 0);
    EXPECT_DOUBLE_EQ(pulse.intensity(), 0.2);
    pulse.setActive(false);
    EXPECT_EQ(pulse.intensity(), 0.0);
}

} // namespace
