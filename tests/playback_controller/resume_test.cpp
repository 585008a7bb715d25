// Resume: where the current track stood survives a restart, through the real "context.json".
#include "playback_fixture.h"

namespace ondrel::test {
namespace {

using models::PlaybackScope;
using models::ResumePoint;
using models::Track;

class ResumeTest : public PlaybackControllerTest
{
protected:
    // The engine reports a position, as it does about every 50 ms while playing.
    void tick(std::chrono::milliseconds position)
    {
        Q_EMIT engine->positionChanged(position);
        QCoreApplication::processEvents();
    }
    std::optional<ResumePoint> savedResume() { return savedContext().resume; }
    bool savedAs(std::optional<ResumePoint> expected)
    {
        return waitUntil([&] { return savedResume() == expected; });
    }
    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        QCoreApplication::processEvents();
    }
};

TEST_F(ResumeTest, TheCurrentTrackOpensPausedWhereItStoodAfterARestart)
{
    const QList<Track> t = seedTracks(3);
    startUp();
    ASSERT_TRUE(open());
    await(playback().playTrack(t[1], PlaybackScope::allTracks()));
    ASSERT_TRUE(view().isPlaying);

    // Position ticks alone write nothing; the periodic write comes after the interval. (A
    // write reaches the library state once "context.json" holds it.)
    int writes = 0;
    QObject::connect(&library(), &state::LibraryController::stateChanged, &library(),
                     [&](const state::LibraryState &next, const state::LibraryState &previous) {
                         if (next.context.resume != previous.context.resume)
                             ++writes;
                     });
    for (int s = 1; s <= 4; ++s)
        for (int k = 0; k < 20; ++k)
            tick(std::chrono::milliseconds(s * 1000 + k * 50));
    advance(state::PlaybackController::kResumeSaveInterval - 1ms);
    reloadLibrary(); // after every write already started
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(savedResume(), std::nullopt);
    advance(1ms);
    EXPECT_TRUE(savedAs(ResumePoint{t[1].id, 4950}));
    EXPECT_TRUE(waitUntil([&] { return writes == 1; }));

    // Pausing writes at once; nothing more is written while paused.
    tick(47'250ms);
    await(playback().togglePlayPause());
    ASSERT_FALSE(view().isPlaying);
    EXPECT_TRUE(savedAs(ResumePoint{t[1].id, 47'250}));
    EXPECT_TRUE(waitUntil([&] { return writes == 2; }));
    advance(state::PlaybackController::kResumeSaveInterval * 3);
    reloadLibrary();
    EXPECT_EQ(writes, 2);

    restart();
    ASSERT_TRUE(waitUntil([&] { return view().position == 47'250ms; }));
    EXPECT_EQ(currentId(), t[1].id);
    EXPECT_FALSE(view().isPlaying) << "resumed paused, never playing by itself";
    EXPECT_FALSE(engine->isPlaying);
    EXPECT_EQ(engine->callsOf(QStringLiteral("seek")), QStringList{QStringLiteral("seek 47250 -")});
    EXPECT_EQ(engine->position(), 47'250ms);

    // The position the engine reads back while paused does not count as moved.
    tick(47'050ms);
    await(playback().rememberPosition());
    reloadLibrary();
    EXPECT_EQ(savedResume(), (ResumePoint{t[1].id, 47'250}));
    // Play on from there: it plays from the resumed place.
    await(playback().togglePlayPause());
    EXPECT_TRUE(engine->isPlaying);
    EXPECT_EQ(engine->callsOf(QStringLiteral("seek")).size(), 1);
}

TEST_F(ResumeTest, ASeekWhilePausedAndQuittingWriteThePosition)
{
    const QList<Track> t = seedTracks(2);
    startUp();
    ASSERT_TRUE(open());
    await(playback().playTrack(t[0], PlaybackScope::allTracks()));
    await(playback().togglePlayPause());
    await(playback().seek(30'000ms));
    EXPECT_TRUE(savedAs(ResumePoint{t[0].id, 30'000}));

    await(playback().togglePlayPause());
    tick(31'000ms);
    tick(32'500ms);
    await(playback().rememberPosition()); // what the application does as it quits
    EXPECT_TRUE(savedAs(ResumePoint{t[0].id, 32'500}));
}

TEST_F(ResumeTest, AnotherCurrentTrackStartsAtItsBeginning)
{
    const QList<Track> t = seedTracks(3);
    startUp();
    ASSERT_TRUE(open());
    await(playback().playTrack(t[0], PlaybackScope::allTracks()));
    tick(20'000ms);
    await(playback().togglePlayPause());
    ASSERT_TRUE(savedAs(ResumePoint{t[0].id, 20'000}));

    await(playback().nextTrack());
    ASSERT_EQ(currentId(), t[1].id);
    EXPECT_TRUE(savedAs(std::nullopt));

    restart();
    EXPECT_EQ(currentId(), t[1].id);
    EXPECT_EQ(view().position, 0ms);
    EXPECT_TRUE(engine->callsOf(QStringLiteral("seek")).isEmpty());
}

TEST_F(ResumeTest, AResumePointOfAnotherTrackOrPastTheEndIsNotApplied)
{
    QList<Track> t = seedTracks(2);
    withDatabase([&](services::LibraryDatabase &db) {
        t[0].durationMs = 10'000;
        db.putTrack(t[0]);
    });
    models::LibraryContext saved;
    saved.queueIds = {t[0].id, t[1].id};
    saved.currentIndex = 0;
    saved.resume = ResumePoint{t[1].id, 5'000}; // not the current track
    writeContext(saved);
    startUp();
    ASSERT_TRUE(open());
    EXPECT_EQ(currentId(), t[0].id);
    EXPECT_EQ(view().position, 0ms);

    saved.resume = ResumePoint{t[0].id, 10'000}; // at the end of a track 10 s long
    writeContext(saved);
    restart();
    EXPECT_EQ(view().position, 0ms);
    EXPECT_TRUE(engine->callsOf(QStringLiteral("seek")).isEmpty());
}

} // namespace
} // namespace ondrel::test
