// The track list's scrollbar thumb: shown while scrolling, hidden 850 ms after the last scroll
// update or 520 ms after the scroll ended.
#include "platform/fake_clock.h"
#include "screens/home/scrollbar_thumb_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using ondrel::screens::ScrollbarThumbModel;

namespace {

class ScrollbarThumbTest : public ::testing::Test
{
protected:
    ondrel::platform::FakeClock clock;
    ScrollbarThumbModel thumb{clock};
};

TEST_F(ScrollbarThumbTest, ShownWhileScrollingAndHiddenAfterTheLastUpdate)
{
    EXPECT_FALSE(thumb.visible());
    thumb.scrollStarted();
    EXPECT_TRUE(thumb.visible());
    clock.advance(800ms);
    thumb.scrolled(); // each update starts the 850 ms anew
    clock.advance(849ms);
    EXPECT_TRUE(thumb.visible());
    clock.advance(1ms);
    EXPECT_FALSE(thumb.visible());
}

TEST_F(ScrollbarThumbTest, TheEndOfAScrollHidesItAfter520Ms)
{
    QSignalSpy changes(&thumb, &ScrollbarThumbModel::visibleChanged);
    thumb.scrolled();
    clock.advance(100ms);
    thumb.scrollEnded(); // replaces the 850 ms of the update
    clock.advance(519ms);
    EXPECT_TRUE(thumb.visible());
    clock.advance(1ms);
    EXPECT_FALSE(thumb.visible());
    EXPECT_EQ(changes.count(), 2);

    thumb.scrollEnded(); // an end without a scroll shows nothing
    clock.advance(1s);
    EXPECT_FALSE(thumb.visible());
    EXPECT_EQ(changes.count(), 2);
}

} // namespace
