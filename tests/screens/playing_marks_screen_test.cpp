// The playing track's mark and the keyboard focus in the track column, rendered for real under
// a virtual X display; screenshots go to <build>/screenshots for a person to look at.
#include "seeded_home_window.h"

#include <QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ondrel;

namespace {

class PlayingMarksScreenTest : public test::SeededHomeWindowTest
{
protected:
    // The rows (tile indices) that show the item `name`.
    QList<int> rowsShowing(const QString &name)
    {
        QList<int> rows;
        for (QQuickItem *mark : visibleItems(name)) {
            const int row = mark->parentItem()->property("index").toInt();
            if (row >= 0) // -1: a row kept for reuse, not shown
                rows << row;
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    bool rowInView(int row)
    {
        QQuickItem *list = find("trackList");
        const double extent = *vm->trackDrag()->itemExtent();
        const double y = list->property("contentY").toDouble() - list->property("originY").toDouble();
        return y <= row * extent + 1 && y + list->height() >= (row + 1) * extent - 1;
    }
};

TEST_F(PlayingMarksScreenTest, ThePlayingTrackHasOneMarkTheFocusAnotherAndBothComeIntoView)
{
    ASSERT_NO_FATAL_FAILURE(seed(60, 2));
    ASSERT_NO_FATAL_FAILURE(start(u"en"_s, 60));
    const qint64 playlist = vm->playlists()->playlists().at(0).id;

    // Track 31 is loaded from a playlist: it is marked in the track list too, once scrolled to.
    // (Paused: a playing row pulses, and the window never comes to rest for a picture.)
    playback->setStatus({models::PlaybackScope::ofPlaylist(playlist), trackIds[30], false});
    settle();
    EXPECT_EQ(rowsShowing(u"playingMark"_s), QList<int>{});
    EXPECT_EQ(rowsShowing(u"focusMark"_s), QList<int>{0});
    shoot(u"marks-playing-out-of-view-en"_s);

    // Control+G brings it into view.
    QTest::keyClick(window, Qt::Key_G, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return rowInView(30); }));
    settle();
    EXPECT_EQ(rowsShowing(u"playingMark"_s), QList<int>{30});
    EXPECT_EQ(visibleItems(u"playingMarkPaused"_s).size(), 1);
    EXPECT_EQ(rowsShowing(u"focusMark"_s), QList<int>{0}) << "the focus stays where it was";
    shoot(u"marks-playing-from-playlist-en"_s);

    // So does a click on the player card's title (paused now: the mark says so).
    playback->setStatus({models::PlaybackScope::allTracks(), trackIds[45], false});
    find("trackList")->setProperty("contentY", find("trackList")->property("originY"));
    settle();
    ASSERT_FALSE(rowInView(45));
    QQuickItem *title = find("playerTitle");
    if (title) // the recording stand-in loads nothing into the card: the view-model is asked directly
        QTest::mouseClick(window, Qt::LeftButton, {}, title->mapToScene({10, 10}).toPoint());
    else
        vm->revealPlayingTrack();
    ASSERT_TRUE(test::waitUntil([&] { return rowInView(45); }));
    settle();
    EXPECT_EQ(rowsShowing(u"playingMark"_s), QList<int>{45});
    EXPECT_EQ(visibleItems(u"playingMarkPaused"_s).size(), 1);

    // The focus moves by keys; list changes under it never leave a second focus mark.
    vm->moveFocus(2);
    settle();
    for (char c : std::string("track 1"))
        QTest::keyClick(window, c);
    ASSERT_TRUE(test::waitUntil([&] { return vm->tracks()->totalCount() < 60; }));
    settle();
    EXPECT_EQ(rowsShowing(u"focusMark"_s), QList<int>{vm->shownTrackFocus()});
    vm->clearSearch();
    ASSERT_TRUE(test::waitUntil([&] { return vm->tracks()->totalCount() == 60; }));
    settle();
    shoot(u"marks-after-search-en"_s);
    EXPECT_EQ(rowsShowing(u"focusMark"_s), QList<int>{vm->shownTrackFocus()})
        << "model says row " << vm->shownTrackFocus() << " focused: "
        << vm->tracks()
               ->data(vm->tracks()->index(vm->shownTrackFocus()), int(screens::TrackListModel::Role::Focused))
               .toBool()
        << ", contentY " << find("trackList")->property("contentY").toDouble();

    playback->setStatus({models::PlaybackScope::ofPlaylist(playlist), trackIds[1], false});
    find("trackList")->setProperty("contentY", find("trackList")->property("originY"));
    settle();
    EXPECT_EQ(rowsShowing(u"playingMark"_s), QList<int>{1});
    EXPECT_EQ(rowsShowing(u"focusMark"_s), QList<int>{vm->shownTrackFocus()});
    shoot(u"marks-focus-and-paused-en"_s);
    setLanguage(u"ru"_s);
    shoot(u"marks-focus-and-paused-ru"_s);
    // Playing: the bars (the playlist's row pulses, so the picture is taken without waiting for rest).
    playback->setStatus({models::PlaybackScope::ofPlaylist(playlist), trackIds[1], true});
    ASSERT_TRUE(test::waitUntil([&] { return visibleItems(u"playingMarkPlaying"_s).size() == 1; }));
    // Two frames drawn with the bars in place before the picture.
    QSignalSpy frames(window, &QQuickWindow::frameSwapped);
    window->update();
    ASSERT_TRUE(test::waitUntil([&] {
        window->update();
        return frames.count() >= 2;
    }));
    test::saveScreenshot(window, u"marks-focus-and-playing-ru"_s);
}

} // namespace
