#include "platform/fake_clock.h"
#include "screens/home/volume_control_model.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using ondrel::screens::VolumeControlModel;

namespace {

class VolumeControlTest : public ::testing::Test
{
protected:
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
    volume.setInputVolume(0.25);
    EXPECT_EQ(volume.value(), 0.25);
    EXPECT_EQ(applied.size(), 2);
}

} // namespace
