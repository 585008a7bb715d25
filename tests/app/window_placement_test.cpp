#include "app/window_placement.h"

#include <gtest/gtest.h>

#include <ostream>

using ondrel::app::WindowPlacement;
using ondrel::models::WindowGeometry;

namespace {

// Two screens side by side, the primary (with a 40-pixel task bar at its foot) on the left,
// the second one smaller and a little lower, as many desks have them.
const QRect kPrimary(0, 0, 1920, 1040);
const QRect kSecond(1920, 200, 1280, 984);

struct PlacementCase
{
    const char *name;
    std::optional<WindowGeometry> saved;
    QList<QRect> screens;
    WindowPlacement expected;
};

void PrintTo(const PlacementCase &c, std::ostream *os) { *os << c.name; }

class WindowPlacementTest : public ::testing::TestWithParam<PlacementCase>
{};

TEST_P(WindowPlacementTest, FitsTheSavedWindowToTheScreensAttachedNow)
{
    const WindowPlacement placed = WindowPlacement::place(GetParam().saved, GetParam().screens);
    const WindowPlacement &expected = GetParam().expected;
    EXPECT_EQ(placed.geometry, expected.geometry);
    EXPECT_EQ(placed.maximized, expected.maximized);
    EXPECT_EQ(placed.screen, expected.screen);
}

INSTANTIATE_TEST_SUITE_P(Rule, WindowPlacementTest,
                         ::testing::Values(PlacementCase{"NothingSavedIsCentredOnThePrimary",
                                                         std::nullopt,
                                                         {kPrimary, kSecond},
                                                         {QRect(410, 160, 1100, 720), false, 0}},
                                           PlacementCase{"NothingSavedOnASmallScreenFitsIt",
                                                         std::nullopt,
                                                         {QRect(0, 0, 1024, 700)},
                                                         {QRect(0, 0, 1024, 700), false, 0}},
                                           PlacementCase{"KeptWhereItWas",
                                                         WindowGeometry{QRect(100, 80, 1000, 650), false},
                                                         {kPrimary, kSecond},
                                                         {QRect(100, 80, 1000, 650), false, 0}},
                                           PlacementCase{"OnTheSecondScreen",
                                                         WindowGeometry{QRect(2000, 300, 1000, 650), true},
                                                         {kPrimary, kSecond},
                                                         {QRect(2000, 300, 1000, 650), true, 1}},
                                           PlacementCase{"StraddlingGoesToTheScreenShowingMostOfIt",
                                                         WindowGeometry{QRect(1500, 300, 1000, 650), false},
                                                         {kPrimary, kSecond},
                                                         {QRect(1920, 300, 1000, 650), false, 1}},
                                           PlacementCase{"PartlyOffTheBottomIsMovedUp",
                                                         WindowGeometry{QRect(300, 800, 1000, 650), false},
                                                         {kPrimary, kSecond},
                                                         {QRect(300, 390, 1000, 650), false, 0}},
                                           PlacementCase{"LargerThanItsScreenShrinks",
                                                         WindowGeometry{QRect(1950, 150, 1600, 1100), false},
                                                         {kPrimary, kSecond},
                                                         {QRect(1920, 200, 1280, 984), false, 1}},
                                           PlacementCase{"SmallerThanTheMinimumGrows",
                                                         WindowGeometry{QRect(100, 100, 400, 300), false},
                                                         {kPrimary},
                                                         {QRect(100, 100, 900, 600), false, 0}},
                                           PlacementCase{"ItsMonitorIsGoneOpensCentredOnThePrimary",
                                                         WindowGeometry{QRect(2000, 300, 1000, 650), true},
                                                         {kPrimary},
                                                         {QRect(460, 195, 1000, 650), true, 0}},
                                           PlacementCase{"MonitorGoneAndTooLargeForThePrimary",
                                                         WindowGeometry{QRect(-2600, 0, 2560, 1400), false},
                                                         {kPrimary, kSecond},
                                                         {QRect(0, 0, 1920, 1040), false, 0}},
                                           PlacementCase{"EmptySavedSizeTakesTheDefaults",
                                                         WindowGeometry{QRect(10, 10, 0, 0), true},
                                                         {kPrimary},
                                                         {QRect(410, 160, 1100, 720), false, 0}},
                                           PlacementCase{"NoScreensTakesTheSavedGeometryAsItIs",
                                                         WindowGeometry{QRect(-50, 20, 1000, 650), false},
                                                         {},
                                                         {QRect(-50, 20, 1000, 650), false, 0}}),
                         [](const ::testing::TestParamInfo<PlacementCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
