/*
 * Checks a volume control model that holds the volume and decides when its overlay panel is open.
 * Slider and wheel changes go out through a callback, while setInputVolume takes a value from
 * outside and does not send it back. The panel opens on hover or on an outside change and closes
 * by a timer, so the tests place a fake clock just before and exactly on each deadline.
 */
#include "platform/fake_clock.h"
#include "screens/home/volume_control_model.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using ondrel::screens::VolumeControlModel;

namespace {

class VolumeControlTest : public ::testing::Test
{
protected:
    // Both are declared before volume, which is built from the clock and appends to the list
    // through its callback, so they outlive it.
    ondrel::platform::FakeClock clock;
    QList<double> applied;
    VolumeControlModel volume{clock, [this](double v) { applied << v; }};
};

TEST_F(VolumeControlTest, MovingFromTheIconIntoThePanelWithin120MsKeepsItOpen)
{
    volume.setIconHovered(true);
    EXPECT_TRUE(volume.overlayVisible());
    volume.setIconHovered(false);
    clock.advance(119ms);
    // The pointer arrives 1 ms before the panel would close. The full second that follows shows
    // that the pending close is cancelled, not just put off.
    volume.setOverlayHovered(true);
    clock.advance(1s);
    EXPECT_TRUE(volume.overlayVisible());

    volume.setOverlayHovered(false);
    clock.advance(119ms);
    EXPECT_TRUE(volume.overlayVisible());
    clock.advance(1ms);
    EXPECT_FALSE(volume.overlayVisible());
}

TEST_F(VolumeControlTest, LeavingTheIconClosesThePanelAfter120MsUnlessThePointerComesBack)
{
    volume.setIconHovered(true);
    volume.setIconHovered(false);
    clock.advance(60ms);
    volume.setIconHovered(true);
    clock.advance(1s);
    EXPECT_TRUE(volume.overlayVisible());
    // Leaving again starts a new full wait; the 60 ms used up by the first departure do not count.
    volume.setIconHovered(false);
    clock.advance(120ms);
    EXPECT_FALSE(volume.overlayVisible());
}

TEST_F(VolumeControlTest, EverySliderStepIsAppliedAndARestoredVolumeMovesTheSlider)
{
    volume.setValueFromSlider(0.8);
    volume.setValueFromSlider(0.6);
    EXPECT_EQ(applied, (QList<double>{0.8, 0.6}));
    EXPECT_EQ(volume.value(), 0.6);
    // Applying this value again would send the change back to where it came from, hence the
    // unchanged count of applied values.
    volume.setInputVolume(0.25);
    EXPECT_EQ(volume.value(), 0.25);
    EXPECT_EQ(applied.size(), 2);
}

// Each notch goes to the next multiple of 5 % in its direction, within 0 to 100 %.
TEST(VolumeSteps, GoToTheNextMultipleOfFivePercent)
{
    struct Case
    {
        double from;
        int steps;
        double to;
    };
    // A volume off the grid first snaps to it: 0.37 goes to 0.40 or 0.35, not to 0.42 or 0.32. The
    // cases such as 0.3 guard against binary rounding: 0.3 / 0.05 comes out just below 6, so
    // rounding down and adding one step would stay at 0.3.
    const QList<Case> cases{
        {0.50, 1, 0.55},  {0.50, -1, 0.45}, {0.37, 1, 0.40}, {0.37, -1, 0.35}, {0.35, -1, 0.30},
        {0.98, 1, 1.00},  {1.00, 1, 1.00},  {0.02, -1, 0.0}, {0.0, -1, 0.0},   {0.50, 3, 0.65},
        {0.50, -20, 0.0}, {0.3, 1, 0.35},   {0.7, -1, 0.65}, {0.5, 0, 0.5},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(VolumeControlModel::steppedVolume(c.from, c.steps), c.to, 1e-9) << c.from << " " << c.steps;
}

TEST_F(VolumeControlTest, TheWheelStepsByWholeNotchesAndShowsThePercent)
{
    volume.setInputVolume(0.5);
    EXPECT_EQ(volume.percent(), 50);
    // A delta of 120 is one notch, so 50 % becomes 55 %; -240 is two notches down and is applied
    // as a single change to 45 %.
    volume.wheel(120);
    EXPECT_EQ(volume.percent(), 55);
    volume.wheel(-240);
    EXPECT_EQ(volume.percent(), 45);
    // A touchpad's small deltas add up to a notch.
    volume.wheel(40);
    volume.wheel(40);
    EXPECT_EQ(volume.percent(), 45);
    volume.wheel(40);
    EXPECT_EQ(volume.percent(), 50);
    EXPECT_EQ(applied, (QList<double>{0.55, 0.45, 0.50}));
    // At the end nothing more is applied.
    volume.setInputVolume(1.0);
    volume.wheel(120);
    EXPECT_EQ(applied.size(), 3);
}

TEST_F(VolumeControlTest, AChangeFromElsewhereShowsTheLevelForAMoment)
{
    volume.setInputVolume(0.4); // the restored volume: nothing opens
    EXPECT_FALSE(volume.overlayVisible());
    // The first input only sets the starting level. This second, different one counts as a change
    // and opens the panel without any hover.
    volume.setInputVolume(0.45); // keys or the system's media controls
    EXPECT_TRUE(volume.overlayVisible());
    clock.advance(VolumeControlModel::kShownAfterChange - 1ms);
    EXPECT_TRUE(volume.overlayVisible());
    clock.advance(1ms);
    EXPECT_FALSE(volume.overlayVisible());

    // While the pointer is on the icon the panel stays as the pointer wants it.
    volume.setIconHovered(true);
    volume.setInputVolume(0.5);
    clock.advance(5s);
    EXPECT_TRUE(volume.overlayVisible());
}

} // namespace
