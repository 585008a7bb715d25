// Deleting another track while one plays: the queue changes around the playing track, which plays
// on where it was. Real libmpv (no sound device), real library on SQLite, the delete the track
// list's menu runs.
#include "playback_fixture.h"

#include "services/audio/mpv_audio_engine.h"
#include "support/audio_fixtures.h"

namespace ondrel::test {
namespace {

using models::Track;
using services::MpvAudioEngine;
using services::ProcessingState;

// One row of the test table. The test always plays t1, so `deleted` must name another track.
// Unless the row is paused, `indexAfter + 1` must still be a valid place in the three tracks left,
// because the test then skips to it.
struct ResyncCase
{
    const char *name;
    int deleted;       // of t0..t3, t1 playing
    // Deleting t0 moves t1 from 1 to 0; deleting t3 leaves it at 1.
    int indexAfter;    // of t1 in the queue afterwards
    bool pausedBefore; // paused (and stays paused) while the track is deleted
};

class QueueResyncTest : public ::testing::TestWithParam<ResyncCase>
{
protected:
    // Declared first, so it is destroyed after the handler and the container that were given it.
    // The test never advances it: playback progress comes from the engine.
    platform::FakeClock clock;
    TempDir home;
    // Built from `home`, so it has to stay declared after it.
    QString storagePath = home.file(QStringLiteral("music"));
    // Borrowed: the handler owns the engine, so this is valid only between startUp() and the
    // handler's reset.
    MpvAudioEngine *engine = nullptr;
    std::unique_ptr<services::OndrelAudioHandler> handler;
    std::unique_ptr<state::ProviderContainer> container;

    ~QueueResyncTest() override
    {
        // The container goes first because its playback controller was built on a reference to the
        // handler.
        container.reset();
        handler.reset();
    }

    // t0..t3, long tones in the storage; t0 is the newest, so the scope lists them in this order.
    QList<Track> seedTones()
    {
        QDir().mkpath(storagePath);
        QList<Track> tracks;
        for (int i = 0; i < 4; ++i) {
            Track t;
            t.title = QStringLiteral("t%1").arg(i);
            t.path = QStringLiteral("t%1.wav").arg(i);
            t.trackUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            // t0 gets 1000 s and t3 gets 997 s, so newest first gives t0, t1, t2, t3.
            t.addedAt = models::timestampFromMicros((1000 - i) * 1'000'000LL);
            AudioFixtures(storagePath).makeTone(storagePath + u'/' + t.path, 60, {}, {}, {440.0 + 110 * i, 2});
            tracks << t;
        }
        services::LibraryDatabase db;
        db.openDatabase(storagePath);
        // Iterates by reference so that the returned tracks carry their database ids, which the
        // test compares with the queue and passes to the delete.
        for (Track &t : tracks)
            t.id = db.putTrack(t);
        db.closeDatabase();
        return tracks;
    }

    // Needs the seeded database in place before the storage is added. The handler is made before
    // the container, which is given a reference to it.
    void startUp()
    {
        auto mpv = std::make_unique<MpvAudioEngine>(services::MpvEngineOptions{QStringLiteral("null"), {}, false});
        // Taken before the move below empties `mpv`.
        engine = mpv.get();
        handler = std::make_unique<services::OndrelAudioHandler>(std::move(mpv), clock);
        container = std::make_unique<state::ProviderContainer>();
        const QString support = home.file(QStringLiteral("support"));
        const QString temp = home.file(QStringLiteral("tmp"));
        // The paths are captured by value, since the factory outlives these local variables.
        container->overrideWithFactory(state::appPathsProvider, [support, temp](state::ProviderContainer &) {
            return std::make_shared<platform::FixedAppPaths>(support, temp);
        });
        container->overrideWithValue<platform::Clock>(state::clockProvider, clock);
        container->overrideWithValue(state::audioHandlerProvider, *handler);
        // The scan of this controller only counts, so the delete is what changes the library
        // during the test.
        container->overrideWithFactory(state::libraryControllerProvider, [](state::ProviderContainer &c) {
            return std::make_shared<CountingLibraryController>(c.read(state::storageControllerProvider),
                                                               c.read(state::clockProvider));
        });
        container->overrideWithFactory(state::playbackControllerProvider, [](state::ProviderContainer &c) {
            return std::make_shared<state::PlaybackController>(c.read(state::libraryControllerProvider),
                                                               c.read(state::audioHandlerProvider));
        });
        // The first read creates the controller, so it is already there when the storage opens.
        playback();
    }

    state::StorageController &storages() { return container->read(state::storageControllerProvider); }
    state::LibraryController &library() { return container->read(state::libraryControllerProvider); }
    state::PlaybackController &playback() { return container->read(state::playbackControllerProvider); }
    const state::PlaybackViewState &view() { return playback().state(); }
};

TEST_P(QueueResyncTest, DeletingAnotherTrackKeepsTheCurrentOnePlayingWhereItWas)
{
    const ResyncCase c = GetParam();
    const QList<Track> t = seedTones();
    startUp();
    ASSERT_TRUE(waitUntil([&] { return !storages().state().isLoading; }));
    await(storages().addStorage(models::StorageInfo{QUuid::createUuid().toString(QUuid::WithoutBraces), storagePath,
                                                    QStringLiteral("music"), false, std::nullopt}));
    // The queue is filled after addStorage() returns, so wait for all four tracks and for the
    // handler to finish setting them.
    ASSERT_TRUE(waitUntil([&] { return view().queueIds.size() == 4 && !handler->isSettingQueue(); }));

    await(playback().playTrack(t[1], view().scope));
    // More than a second in, a restart from zero is clearly distinct from playing on.
    ASSERT_TRUE(waitUntil([&] { return engine->playing() && engine->position() > 1s; }));
    if (c.pausedBefore) {
        await(playback().togglePlayPause());
        ASSERT_TRUE(waitUntil([&] { return !engine->playing() && !view().isPlaying; }));
    }
    const std::chrono::milliseconds before = engine->position();

    // Every position and state the engine reports from now on: a reload would start at zero.
    std::chrono::milliseconds lowest = before;
    QList<ProcessingState> states;
    QObject::connect(engine, &services::AudioEngine::positionChanged, engine,
                     [&](std::chrono::milliseconds p) { lowest = std::min(lowest, p); });
    QObject::connect(engine, &services::AudioEngine::playbackEventChanged, engine,
                     [&](const services::PlaybackEvent &e) { states << e.processingState; });

    const QList<Track> failed = await(library().deleteTracks({t[c.deleted].id}));
    ASSERT_TRUE(failed.isEmpty());

    // The old order without the deleted track: deleting t0 leaves t1, t2, t3.
    QList<qint64> expected;
    for (int i = 0; i < 4; ++i)
        if (i != c.deleted)
            expected << t[i].id;
    ASSERT_TRUE(waitUntil([&] { return view().queueIds == expected && !handler->isSettingQueue(); }));
    // The position moves on (while playing) from where it was, never back to the start.
    if (!c.pausedBefore) {
        ASSERT_TRUE(waitUntil([&] { return engine->position() > before + 200ms; }));
    }
    // The 100 ms allow for small steps back in reported positions. With `before` at 1050 ms the
    // limit is 950 ms, which a reload's zero would miss.
    EXPECT_GE(lowest, before - 100ms);
    EXPECT_FALSE(states.contains(ProcessingState::loading)) << "the playing file was loaded again";
    EXPECT_EQ(engine->playing(), !c.pausedBefore);
    EXPECT_EQ(view().isPlaying, !c.pausedBefore);
    // Engine, handler and view each report an index, and all three must follow the shift.
    EXPECT_EQ(engine->currentIndex(), c.indexAfter);
    EXPECT_EQ(handler->currentIndex(), c.indexAfter);
    EXPECT_EQ(view().currentIndex, c.indexAfter);
    ASSERT_TRUE(view().currentTrack);
    EXPECT_EQ(view().currentTrack->id, t[1].id);
    EXPECT_EQ(handler->tracks().size(), 3);

    // The queue after it is the new one: next plays the track that now follows.
    if (!c.pausedBefore) {
        // In both playing rows this is t2: `expected[2]` after deleting t3, `expected[1]` after
        // deleting t0.
        await(playback().nextTrack());
        ASSERT_TRUE(
            waitUntil([&] { return view().currentTrack && view().currentTrack->id == expected[c.indexAfter + 1]; }));
        EXPECT_TRUE(waitUntil([&] { return engine->currentIndex() == c.indexAfter + 1 && engine->playing(); }));
    }
}

// The names become test name suffixes, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Deletions, QueueResyncTest,
                         ::testing::Values(ResyncCase{"after_the_current_track", 3, 1, false},
                                           ResyncCase{"before_the_current_track", 0, 0, false},
                                           ResyncCase{"while_paused", 3, 1, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace ondrel::test
