/*
 * Checks how a drag selects track rows: a pointer position becomes a row, the selected range
 * follows the pointer, and holding it near an edge scrolls the list. The fixture supplies the
 * geometry by hand, the tests send global y values through the press calls, and the outcome is
 * read from the selection controllers. Scrolling runs on a fake clock, so its 16 ms steps happen
 * only when a test advances it. Rows count from 0 and track ids from 1, so row 3 is track 4.
 */
#include "home_test_helpers.h"
#include "platform/fake_clock.h"
#include "screens/home/drag_selection.h"
#include "screens/home/track_list_model.h"
#include "state/selection_controller.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace ondrel;
using namespace std::chrono_literals;
using screens::DragSelection;

namespace {

// A column at global y 100, 500 px high, rows 50 px high (ids 1..100), all built.
class DragSelectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rows.setTracks(test::tracks(1, 100), true);
        rows.setFocusedIndex(99);
        drag.setViewport(100, 500);
        // The largest offset is 5000 px of rows less the 500 px viewport, 4500.
        drag.setScroll(0, 100 * 50 - 500);
        drag.setItemExtent(50);
    }
    // The middle of a row in global coordinates: unscrolled, row 3 lies at 100 + 150 + 25 = 275.
    double rowY(int row) const { return 100 + row * 50 + 25 - drag.scrollOffset(); }

    screens::TrackListModel rows;
    state::SelectionController tracks;
    state::SelectionController playlists;
    platform::FakeClock clock;
    // Declared last, so it is destroyed before the models and the clock it was given.
    DragSelection drag{rows, tracks, playlists, clock};
};

TEST(DragSelectionVelocity, FasterTowardsTheEdges)
{
    struct Case
    {
        double y, expected;
    };
    // Within 56 px of an edge the speed starts at 2 and rises linearly to 18, negative for
    // upwards: y 10 gives 2 + 16 * 46 / 56 = 15.14. Beyond the edge it stays at 18.
    for (const Case &c : {Case{100, 0}, Case{56, 0}, Case{55.9, -2.03}, Case{10, -15.14}, Case{0, -18}, Case{-40, -18},
                          Case{444, 0}, Case{472, 10}, Case{500, 18}, Case{600, 18}})
        EXPECT_NEAR(DragSelection::velocityAt(c.y, 500), c.expected, 0.01) << "y " << c.y;
}

TEST_F(DragSelectionTest, IndexFromGlobal)
{
    struct Case
    {
        double globalY, offset;
        int lastIndex, expected;
    };
    // A pointer outside the viewport counts as its nearest visible row, so 700 gives row 9 and not
    // 10. The last index caps the result, and -1, an empty list, gives -1.
    for (const Case &c :
         {Case{100, 0, 99, 0}, Case{149.9, 0, 99, 0}, Case{150, 0, 99, 1}, Case{20, 0, 99, 0}, Case{700, 0, 99, 9},
          Case{100, 125, 99, 2}, Case{700, 4500, 99, 99}, Case{300, 0, 3, 3}, Case{300, 0, -1, -1}}) {
        drag.setScroll(c.offset, 4500);
        EXPECT_EQ(drag.indexFromGlobal(c.globalY, c.lastIndex), c.expected) << c.globalY << " at " << c.offset;
    }
}

TEST_F(DragSelectionTest, RangeGrowsAndShrinksAroundTheAnchorKeepingEarlierSelection)
{
    tracks.startSelection(50);
    playlists.startSelection(7);
    drag.pressStarted(rowY(3));
    EXPECT_EQ(playlists.state().selectedIds, QList<qint64>{7}) << "an active track selection keeps playlists";
    drag.pressMoved(rowY(7));
    EXPECT_EQ(tracks.state().selectedIds, (QList<qint64>{50, 4, 5, 6, 7, 8}));
    drag.pressMoved(rowY(5));
    EXPECT_EQ(tracks.state().selectedIds, (QList<qint64>{50, 4, 5, 6}));
    // Crossing the anchor, row 3, drops the rows below it and takes those above.
    drag.pressMoved(rowY(1));
    EXPECT_EQ(tracks.state().selectedIds, (QList<qint64>{50, 2, 3, 4}));
    drag.pressEnded();
    EXPECT_FALSE(drag.isDragSelecting());
    EXPECT_EQ(tracks.state().selectedIds, (QList<qint64>{50, 2, 3, 4})) << "the selection stays";
}

TEST_F(DragSelectionTest, StartingClearsThePlaylistSelection)
{
    playlists.startSelection(7);
    drag.pressStarted(rowY(2));
    EXPECT_FALSE(playlists.state().isSelecting);
    EXPECT_EQ(tracks.state().selectedIds, QList<qint64>{3});
}

TEST_F(DragSelectionTest, NothingWithoutAMeasuredRow)
{
    DragSelection unmeasured{rows, tracks, playlists, clock};
    unmeasured.setViewport(100, 500);
    unmeasured.pressStarted(rowY(2));
    EXPECT_FALSE(unmeasured.isDragSelecting());
    EXPECT_FALSE(tracks.state().isSelecting);
}

TEST_F(DragSelectionTest, NearTheTopEdgeScrollsUpAndExtendsTheRange)
{
    drag.setScroll(1000, 4500); // row 20 at the top
    QSignalSpy scrolls(&drag, &DragSelection::scrollRequested);
    drag.pressStarted(100 + 300); // row 26
    drag.pressMoved(100 + 10);    // row 20, 10 px below the top edge
    EXPECT_NEAR(drag.autoScrollVelocity(), -15.14, 0.01);
    clock.advance(16ms * 10);
    ASSERT_EQ(scrolls.count(), 10);
    EXPECT_NEAR(drag.scrollOffset(), 1000 - 151.4, 0.1);
    // The pointer now lies over row floor((10 + 848.6) / 50) = 17.
    EXPECT_EQ(tracks.state().selectedIds, (QList<qint64>{27, 18, 19, 20, 21, 22, 23, 24, 25, 26}));

    drag.pressEnded();
    clock.advance(16ms * 10);
    EXPECT_EQ(scrolls.count(), 10) << "ending the drag stops the scrolling";
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST_F(DragSelectionTest, ScrollingStopsAtTheTop)
{
    drag.setScroll(20, 4500);
    drag.pressStarted(100 + 5);
    // At y 5 a step is about 16.6 px, so the second one would pass 0.
    clock.advance(16ms * 5);
    EXPECT_EQ(drag.scrollOffset(), 0);
    EXPECT_EQ(drag.offsetForRow(40), 2000);
    EXPECT_EQ(drag.offsetForRow(99), 4500) << "clamped to the scroll range";
}

} // namespace
