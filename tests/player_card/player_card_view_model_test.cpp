/*
 * Checks the player card's view model, first its static functions for time text and progress, then
 * an object on top of a playback controller. The fixture tests start and open the controller
 * before they build the card, send commands through the card, and read the result from the
 * controller's view state or from the card. Changes arrive through the event loop, so an expected
 * change is awaited, while an expected absence of change is checked after pending events were
 * processed.
 */
#include "playback_controller/playback_fixture.h"
#include "screens/home/player_card_view_model.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using ondrel::screens::PlayerCardViewModel;

namespace {

TEST(FormatDuration, ShowsMinutesModulo60AndSecondsWithTwoDigits)
{
    struct Case
    {
        std::chrono::milliseconds d;
        const char16_t *text;
    };
    // The hour is dropped: 65 min wraps to 05:00 and 1 h 2 min 3 s shows 02:03. Milliseconds are
    // cut, not rounded, so 999 ms is still 00:00, and a negative time counts as zero.
    for (const Case c : {Case{0ms, u"00:00"}, Case{999ms, u"00:00"}, Case{5s, u"00:05"}, Case{65s, u"01:05"},
                         Case{59min + 59s + 999ms, u"59:59"}, Case{65min, u"05:00"}, Case{1h + 2min + 3s, u"02:03"},
                         Case{-5s, u"00:00"}})
        EXPECT_EQ(PlayerCardViewModel::formatDuration(c.d), QString::fromUtf16(c.text)) << c.d.count();
}

TEST(PlayerCardProgress, IsPositionOverDurationClampedAndZeroWithoutADuration)
{
    struct Case
    {
        qint64 position;
        std::optional<qint64> duration;
        double progress;
    };
    // 30,000 / 120,000 is 0.25, and a position past the end stays at 1.0. An unknown duration and
    // a zero one both give 0.0 instead of a division.
    for (const Case c : {Case{30'000, 120'000, 0.25}, Case{130'000, 120'000, 1.0}, Case{5'000, std::nullopt, 0.0},
                         Case{5'000, 0, 0.0}}) {
        ondrel::state::PlaybackViewState s;
        s.position = std::chrono::milliseconds(c.position);
        if (c.duration)
            s.duration = std::chrono::milliseconds(*c.duration);
        EXPECT_DOUBLE_EQ(PlayerCardViewModel::progressOf(s), c.progress);
    }
}

using PlayerCardTest = ondrel::test::PlaybackControllerTest;

TEST_F(PlayerCardTest, WithoutATrackOnlyRandAndVolumeAreUsable)
{
    startUp();
    ASSERT_TRUE(open());
    PlayerCardViewModel card(&playback(), clock);
    EXPECT_FALSE(card.hasTrack());
    EXPECT_EQ(card.title(), u""_s);
    EXPECT_EQ(card.artist(), u""_s);
    EXPECT_FALSE(card.artistUnknown());
    EXPECT_EQ(card.elapsedText(), u"00:00");
    EXPECT_EQ(card.remainingText(), u"-00:00");
    EXPECT_FALSE(card.seekBar()->enabled());
    EXPECT_TRUE(card.shuffleAvailable());

    // Forgets the calls made during start-up, so the check below sees only what the four commands
    // cause.
    engine->calls.clear();
    card.togglePlayPause();
    card.nextTrack();
    card.previousTrack();
    card.toggleRepeat();
    QCoreApplication::processEvents();
    EXPECT_TRUE(engine->calls.isEmpty());
    // With a track the same toggle leads to repeat one, as the next test shows; here the mode has
    // to stay at all.
    EXPECT_EQ(view().repeatMode, ondrel::models::RepeatMode::all);

    card.toggleShuffle();
    card.volume()->setValueFromSlider(0.4);
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return view().shuffleEnabled && view().volume == 0.4; }));
    EXPECT_TRUE(card.shuffleEnabled());
}

TEST_F(PlayerCardTest, FollowsTheCurrentTrackAndTheRepeatMode)
{
    // The tracks must exist before startUp, which restores them as the queue.
    QList<ondrel::models::Track> t = seedTracks(2);
    startUp();
    ASSERT_TRUE(open());
    PlayerCardViewModel card(&playback(), clock);
    ASSERT_TRUE(card.hasTrack()); // the restored queue's first track
    EXPECT_EQ(card.title(), u"t0");
    EXPECT_TRUE(card.artistUnknown());
    // The engine has not reported a duration: the bar is inert.
    EXPECT_FALSE(card.seekBar()->enabled());
    EXPECT_EQ(card.seekBar()->displayProgress(), 0.0);

    card.togglePlayPause();
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return card.isPlaying(); }));

    card.toggleRepeat();
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return card.repeatOne(); }));
    EXPECT_FALSE(card.shuffleAvailable());
    card.toggleShuffle(); // disabled under repeat one
    // Gives a wrongly accepted toggle the chance to take effect; without this the check could pass
    // merely because nothing had run yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(view().shuffleEnabled);
}

} // namespace
