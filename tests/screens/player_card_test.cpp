/*
 * Drives the player card in a real window and checks its texts, enabled buttons, seek bar, volume
 * panel and failure notice, once per language. Each test seeds tracks if it needs them, calls
 * startUp, then show, and only then acts through playback(), the engine's signals, the mouse or
 * the view-model. Results are read back from the items found by name and from view(). Signals and
 * pointer moves take effect through the event loop, so checks follow settle, waitUntil or
 * processEvents.
 */
#include "component_window.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using ondrel::test::await;

namespace {

class PlayerCardScreenTest : public ondrel::test::ComponentWindowTest,
                             public ::testing::WithParamInterface<const char *>
{
protected:
    QString language() const { return QString::fromLatin1(GetParam()); }
};

TEST_P(PlayerCardScreenTest, WithoutATrack)
{
    // No tracks are seeded here, so the card has nothing to play.
    startUp();
    show(language());
    ASSERT_NE(find("playerCard"), nullptr);
    EXPECT_EQ(find("playerTitle"), nullptr); // the skeleton instead
    EXPECT_EQ(textOf("elapsedTime"), u"00:00");
    EXPECT_EQ(textOf("remainingTime"), u"-00:00");
    EXPECT_EQ(textOf("playerArtist"), u"");
    EXPECT_FALSE(find("playPauseButton")->isEnabled());
    EXPECT_FALSE(find("repeatButton")->isEnabled());
    // Shuffling needs no current track, unlike play and repeat; repeating one track is what
    // disables it in the next test.
    EXPECT_TRUE(find("randButton")->isEnabled());
    EXPECT_EQ(find("seekBarFill")->width(), 0.0);
    shoot(u"player-card-empty-"_s + language());
}

TEST_P(PlayerCardScreenTest, PlayingWithRepeatOneAndTheVolumePanel)
{
    QList<ondrel::models::Track> t = seedTracks(2);
    // The row is rewritten before startUp so that the card starts with these texts. The same t[0]
    // is edited and stored, which lets the later checks compare against it.
    withDatabase([&](ondrel::services::LibraryDatabase &db) {
        t[0].title = u"Night drive through the long tunnel of light"_s;
        t[0].artist = u"Aurora Lane"_s;
        db.putTrack(t[0]);
    });
    startUp();
    show(language());
    await(playback().togglePlayPause());
    await(playback().toggleRepeat());
    // The engine's signals stand in for real playback: duration and position come from here, not
    // from decoding a file.
    Q_EMIT engine->durationChanged(200s);
    Q_EMIT engine->positionChanged(75s);
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return view().position == 75s && view().duration == 200s; }));
    settle();
    EXPECT_EQ(textOf("playerTitle"), t[0].title);
    EXPECT_EQ(textOf("playerArtist"), u"Aurora Lane");
    EXPECT_EQ(textOf("elapsedTime"), u"01:15");
    // Remaining time is duration less position: 200 s - 75 s = 125 s, shown as -02:05.
    EXPECT_EQ(textOf("remainingTime"), u"-02:05");
    EXPECT_NE(find("repeatOneBadge"), nullptr);
    EXPECT_FALSE(find("randButton")->isEnabled());
    // The fill is the played share of the bar, 75 / 200 = 0.375, with a tolerance for rounding to
    // pixels.
    EXPECT_NEAR(find("seekBarFill")->width() / find("seekBar")->width(), 0.375, 0.01);

    QObject *card = find("playerCard")->property("viewModel").value<QObject *>();
    QObject *volume = card->property("volume").value<QObject *>();
    // Hover is set on the view-model directly, so the panel opens without moving the pointer.
    QMetaObject::invokeMethod(volume, "setIconHovered", Q_ARG(bool, true));
    settle();
    EXPECT_NE(find("volumeSlider"), nullptr);
    shoot(u"player-card-playing-"_s + language());

    // The open panel hides none of the card's texts.
    QQuickItem *panel = find("volumeSlider")->parentItem();
    // Panel and labels have different parents, so both rectangles are mapped to scene coordinates
    // before they are compared.
    const QRectF panelRect = panel->mapRectToScene(panel->boundingRect());
    for (const char *label : {"playerTitle", "elapsedTime", "playerArtist", "remainingTime"}) {
        QQuickItem *item = find(label);
        ASSERT_NE(item, nullptr) << label;
        EXPECT_FALSE(panelRect.intersects(item->mapRectToScene(item->boundingRect()))) << label << " is covered";
    }
}

// The panel opens above the card, farther from the icon than the pointer crosses in the hide
// delay: the way up from the icon counts as the panel, leaving both closes it.
TEST_P(PlayerCardScreenTest, TheWayUpToTheVolumePanelKeepsItOpen)
{
    seedTracks(1);
    startUp();
    show(language());
    QQuickItem *icon = find("volumeButton");
    ASSERT_NE(icon, nullptr);
    const QPoint onIcon = icon->mapToScene(QPointF(icon->width() / 2, icon->height() / 2)).toPoint();
    QTest::mouseMove(window, onIcon);
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return find("volumeSlider") != nullptr; }));
    QQuickItem *panel = find("volumeSlider")->parentItem();
    const QRectF panelRect = panel->mapRectToScene(panel->boundingRect());
    // Halfway between the panel's bottom edge and the icon's top edge, straight above the icon's
    // centre: with edges at y 300 and 340 the pointer stops at 320.
    const QPoint onTheWay(onIcon.x(), int((panelRect.bottom() + icon->mapToScene(QPointF(0, 0)).y()) / 2));

    QTest::mouseMove(window, onTheWay);
    // The move has to be delivered before the clock advances, or the 500 ms would pass with the
    // pointer still counted as on the icon.
    QCoreApplication::processEvents();
    clock.advance(500ms);
    QCoreApplication::processEvents();
    EXPECT_NE(find("volumeSlider"), nullptr) << "closed on the way from the icon to the panel";
    QTest::mouseMove(window, panelRect.center().toPoint());
    QCoreApplication::processEvents();
    clock.advance(500ms);
    QCoreApplication::processEvents();
    EXPECT_NE(find("volumeSlider"), nullptr) << "closed over the panel";

    QTest::mouseMove(window, QPoint(10, 10));
    QCoreApplication::processEvents();
    clock.advance(500ms);
    // Closing is awaited, while staying open could only be checked after the delay had passed.
    EXPECT_TRUE(ondrel::test::waitUntil([&] { return find("volumeSlider") == nullptr; }));
}

// A track that cannot be played is named in a notice above the card, in the language shown.
TEST_P(PlayerCardScreenTest, ATrackThatCannotBePlayedIsNamed)
{
    seedTracks(2);
    startUp();
    show(language());
    await(playback().togglePlayPause());
    ASSERT_TRUE(view().currentTrack.has_value());
    // Copied before the failure is reported, so the expected text does not depend on what the view
    // holds afterwards.
    const QString title = view().currentTrack->title;
    Q_EMIT engine->itemFailed(view().currentIndex, u"damaged.mp3: unrecognized file format"_s);
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return find("cannotPlayNotice") != nullptr; }));
    // The title stands last in English and first in Hindi, so each language has its own whole
    // sentence.
    const QString expected =
        language() == u"en" ? u"Could not play “"_s + title + u"”"_s : u"“"_s + title + u"” नहीं चलाया जा सका"_s;
    EXPECT_EQ(textOf("cannotPlayNotice"), expected);
    EXPECT_FALSE(engine->isPlaying) << "nothing else plays in its place";
    shoot(u"player-card-cannot-play-"_s + language());
}

INSTANTIATE_TEST_SUITE_P(Languages, PlayerCardScreenTest, ::testing::Values("en", "hi"));

} // namespace
