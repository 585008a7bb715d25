/*
 * Drives the playback controller through whole requests and checks that its view, the handler's
 * queue, the engine and the saved context agree afterwards. Tracks, playlists and any earlier
 * context are written first, then startUp() and open() bring the controller up on them. Requests
 * are awaited, but effects of library reloads, storage changes and media controls can arrive
 * later, so those are polled with waitUntil(). The engine records its calls as text; tests clear
 * that record just before the step they examine, so that only the calls of that step are judged.
 */
#include "playback_fixture.h"

namespace ondrel::test {
namespace {

using models::PlaybackScope;
using models::RepeatMode;
using models::Track;

// A first start repairs a damaged context, and a second start must bring back what the first run
// changed.
TEST_F(PlaybackControllerTest, RestoresQueueIndexModesAndVolumeFromTheSavedContextAfterARestart)
{
    const QList<Track> t = seedTracks(4);
    // Saved by an earlier run: a queue naming a track that no longer exists, an index past
    // the end, repeat one, shuffle on and a volume out of range.
    models::LibraryContext saved;
    saved.queueIds = {t[2].id, 999, t[0].id, t[3].id};
    saved.currentIndex = 7;
    saved.repeatMode = RepeatMode::one;
    saved.shuffleEnabled = true;
    saved.volume = 1.7;
    writeContext(saved);

    startUp();
    ASSERT_TRUE(open());
    // Id 999 is dropped and the others keep their saved order. That leaves three entries, so index
    // 7 is clamped to 2, which is t[3].
    EXPECT_EQ(view().queueIds, (QList<qint64>{t[2].id, t[0].id, t[3].id}));
    EXPECT_EQ(view().currentIndex, 2);
    EXPECT_EQ(currentId(), t[3].id);
    EXPECT_EQ(view().repeatMode, RepeatMode::one);
    EXPECT_TRUE(view().shuffleEnabled);
    EXPECT_EQ(view().volume, 1.0);
    // A restored track is shown as current but does not start by itself.
    EXPECT_FALSE(view().isPlaying);
    EXPECT_EQ(idsOf(handler->tracks()), view().queueIds);
    EXPECT_EQ(handler->currentIndex(), 2);
    EXPECT_EQ(engine->loopMode, services::LoopMode::one);
    EXPECT_TRUE(engine->shuffleMode);
    EXPECT_EQ(engine->volume, 1.0);

    // This run changes everything that must survive.
    await(playback().toggleShuffle());
    // Toggles work from the restored state: shuffle has just gone from on to off, and repeat now
    // goes from one to all.
    await(playback().toggleRepeat());
    await(playback().setVolume(0.4));
    await(playback().setScope(PlaybackScope::allTracks()));
    // This changes the queue, the index and the last played track, so the restart cannot pass on
    // values left from the first context.
    await(playback().playTrack(t[1], view().scope));
    ASSERT_EQ(view().queueIds, idsOf(t));
    ASSERT_EQ(view().currentIndex, 1);

    restart();
    EXPECT_EQ(view().queueIds, idsOf(t));
    EXPECT_EQ(view().currentIndex, 1);
    EXPECT_EQ(currentId(), t[1].id);
    EXPECT_EQ(view().repeatMode, RepeatMode::all);
    EXPECT_FALSE(view().shuffleEnabled);
    EXPECT_DOUBLE_EQ(view().volume, 0.4);
    EXPECT_EQ(handler->currentIndex(), 1);
    EXPECT_EQ(engine->loopMode, services::LoopMode::all);
    EXPECT_DOUBLE_EQ(engine->volume, 0.4);
    EXPECT_EQ(savedContext().lastPlayedTrackId, t[1].id);
}

// No context is written here, so there is no saved queue and it has to be filled from the scope.
TEST_F(PlaybackControllerTest, AnEmptySavedQueueRestoresTheWholePlayableScope)
{
    QList<Track> t = seedTracks(3);
    // t1 is known to the library but its file is gone and not marked as present.
    QFile::remove(home.file(QStringLiteral("music/t1.mp3")));
    // The edit is made before startUp(), so the library loads t1 already marked as having no local
    // file.
    withDatabase([&](services::LibraryDatabase &db) {
        t[1].hasLocalFile = false;
        db.putTrack(t[1]);
    });
    startUp();
    ASSERT_TRUE(open());
    EXPECT_EQ(view().queueIds, (QList<qint64>{t[0].id, t[2].id}));
    EXPECT_EQ(currentId(), t[0].id);
}

TEST_F(PlaybackControllerTest, OnlyTheNewestOfOverlappingPlayRequestsApplies)
{
    const QList<Track> t = seedTracks(3);
    startUp();
    ASSERT_TRUE(open());
    await(handler->setQueue({})); // the next requests must load the queue, which takes time
    engine->calls.clear();
    // Loading now takes 100ms on the test clock, which keeps both requests unfinished until the
    // clock is advanced.
    engine->loadTime = 100ms;

    // A QCoro task starts running when it is called, not when it is awaited, so both requests are
    // under way before either can finish.
    QCoro::Task<> first = playback().playTrack(t[0], view().scope);
    QCoro::Task<> second = playback().playTrack(t[2], view().scope);
    clock.advance(100ms);
    await(std::move(first));
    await(std::move(second));

    EXPECT_EQ(currentId(), t[2].id);
    EXPECT_EQ(view().currentIndex, 2);
    EXPECT_TRUE(view().isPlaying);
    // The older request loaded its queue but neither played nor wrote anything.
    EXPECT_EQ(engine->callsOf(QStringLiteral("seek")), QStringList{QStringLiteral("seek 0 2")});
    // The one seek goes to position 0 of entry 2 and is followed by one play. A request therefore
    // has to check that it is still the newest after its load and before it touches the engine or
    // the context.
    EXPECT_EQ(engine->callsOf(QStringLiteral("play")).size(), 1);
    EXPECT_EQ(savedContext().lastPlayedTrackId, t[2].id);
    EXPECT_EQ(savedContext().currentIndex, 2);
}

TEST_F(PlaybackControllerTest, AMissingFileForcesARescanAndChangesNothing)
{
    const QList<Track> t = seedTracks(2);
    startUp();
    ASSERT_TRUE(open());
    await(playback().playTrack(t[0], view().scope));
    // The snapshot is taken while t0 plays. Comparing the whole view later shows that t0 stays
    // current and playing when t1 is refused.
    const state::PlaybackViewState before = view();
    const int scansBefore = library().forcedScans;
    engine->calls.clear();

    QFile::remove(home.file(QStringLiteral("music/t1.mp3")));
    await(playback().playTrack(t[1], view().scope));
    // The count is compared with its earlier value, so scans forced before this request do not
    // matter.
    EXPECT_EQ(library().forcedScans, scansBefore + 1);
    EXPECT_EQ(view(), before);
    EXPECT_TRUE(engine->calls.isEmpty());
}

TEST_F(PlaybackControllerTest, AMissingTrackIsFetchedThroughTheHookBeforeItPlays)
{
    const QList<Track> t = seedTracks(2);
    startUp();
    ASSERT_TRUE(open());
    QFile::remove(home.file(QStringLiteral("music/t1.mp3")));
    QList<qint64> asked;
    // The hook takes the track by value, so its coroutine owns a copy. The other captures are
    // references to locals of this test, which stay alive because playTrack is awaited below.
    playback().setMissingTrackFetcher([&](Track track) -> QCoro::Task<bool> {
        asked << track.id;
        // The file has to exist before the hook reports true, since playback goes on with it right
        // after.
        home.write(QStringLiteral("music/t1.mp3"), "x");
        co_return true;
    });
    await(playback().playTrack(t[1], view().scope));
    // The hook is asked once, and only for the track that has no file.
    EXPECT_EQ(asked, QList<qint64>{t[1].id});
    EXPECT_EQ(currentId(), t[1].id);
    EXPECT_TRUE(view().isPlaying);
}

TEST_F(PlaybackControllerTest, AFileThatVanishesBeforePlaybackResetsTheCurrentTrack)
{
    const QList<Track> t = seedTracks(3);
    startUp();
    ASSERT_TRUE(open());
    await(playback().playTrack(t[0], view().scope));
    ASSERT_EQ(savedContext().lastPlayedTrackId, t[0].id);

    // The queue was loaded while t1 still had its file, so the loss only shows when the step
    // reaches that entry.
    QFile::remove(home.file(QStringLiteral("music/t1.mp3"))); // the handler finds it gone
    await(playback().nextTrack());
    // Playback does not skip ahead to t2: the current track is cleared, and position and playing
    // state are reset with it.
    EXPECT_FALSE(view().currentTrack);
    EXPECT_FALSE(view().isPlaying);
    EXPECT_EQ(view().position, 0ms);
    // The saved context may be cleared after nextTrack() has returned, so it is polled.
    EXPECT_TRUE(waitUntil([&] { return !savedContext().lastPlayedTrackId; }));
    EXPECT_GE(library().forcedScans, 1);
}

struct StepCase
{
    const char *name;
    RepeatMode repeat;
    int startIndex;
    // Where the engine stands in the track when the step is asked for; it decides whether previous
    // goes back or restarts.
    std::chrono::milliseconds position;
    bool next; // else previous
    int expectedIndex;
    bool restarted; // the current track was sought to zero instead
};

// The fixture already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class PlaybackStepTest : public PlaybackControllerTest, public ::testing::WithParamInterface<StepCase>
{};

TEST_P(PlaybackStepTest, StepsThroughTheQueueInScopeOrder)
{
    const StepCase c = GetParam();
    const QList<Track> t = seedTracks(3);
    startUp();
    ASSERT_TRUE(open());
    // Repeat has two modes, so a single toggle is enough whenever the current one differs from the
    // wanted one.
    if (c.repeat != view().repeatMode)
        await(playback().toggleRepeat());
    await(playback().playTrack(t[c.startIndex], view().scope));
    // Set after playTrack(), so that starting the track cannot change the position the step will
    // read.
    engine->positionNow = c.position;
    engine->calls.clear();

    await(c.next ? playback().nextTrack() : playback().previousTrack());

    EXPECT_EQ(view().currentIndex, c.expectedIndex);
    EXPECT_EQ(currentId(), t[c.expectedIndex].id);
    EXPECT_EQ(handler->currentIndex(), c.expectedIndex);
    if (c.restarted) {
        // A restart is one seek to zero that names no entry, with no load and no play around it.
        EXPECT_EQ(engine->calls, QStringList{QStringLiteral("seek 0 -")});
    } else {
        EXPECT_EQ(view().position, 0ms);
        EXPECT_EQ(savedContext().currentIndex, c.expectedIndex);
        EXPECT_EQ(savedContext().lastPlayedTrackId, t[c.expectedIndex].id);
    }
}

// The limit for previous is six seconds: from entry 2, 5900ms goes to entry 1 while 6000ms
// restarts entry 2. Below the limit the first entry wraps to 2 under repeat all. Under repeat one
// it stays at 0, yet still takes the path that resets the position and saves the context.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaybackStepTest,
    ::testing::Values(StepCase{"NextFromTheMiddle", RepeatMode::all, 1, 0ms, true, 2, false},
                      StepCase{"NextOnTheLastWrapsUnderAll", RepeatMode::all, 2, 0ms, true, 0, false},
                      StepCase{"PreviousAt5_9sGoesBack", RepeatMode::all, 2, 5900ms, false, 1, false},
                      StepCase{"PreviousAt6sRestarts", RepeatMode::all, 2, 6000ms, false, 2, true},
                      StepCase{"PreviousOnTheFirstWrapsUnderAll", RepeatMode::all, 0, 1000ms, false, 2, false},
                      StepCase{"PreviousOnTheFirstStaysUnderOne", RepeatMode::one, 0, 1000ms, false, 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PlaybackControllerTest, ShuffleDrawsAnyQueueEntryIncludingTheCurrentOne)
{
    const QList<Track> t = seedTracks(4);
    startUp();
    ASSERT_TRUE(open());
    await(playback().playTrack(t[1], view().scope));
    await(playback().toggleShuffle());
    ASSERT_TRUE(engine->shuffleMode);

    // The second 3 is drawn while entry 3 is already current, so that step must accept the same
    // track again and not look for another.
    nextDraws = {3, 3, 0};
    for (int expected : {3, 3, 0}) {
        await(playback().nextTrack());
        EXPECT_EQ(currentId(), t[expected].id);
        EXPECT_EQ(view().currentIndex, expected);
        EXPECT_EQ(handler->currentIndex(), expected);
    }
    // Each step draws once from all four entries; leaving out the current one would have recorded
    // 3 instead of 4.
    EXPECT_EQ(draws, (QList<int>{4, 4, 4}));
    // Shuffle never reorders the queue.
    EXPECT_EQ(view().queueIds, idsOf(t));
    EXPECT_EQ(savedContext().queueIds, idsOf(t));
}

// The rule depends on which comes last: switching to repeat one clears shuffle, but switching
// shuffle on afterwards leaves repeat one in place.
TEST_F(PlaybackControllerTest, RepeatOneTurnsShuffleOffButShuffleLeavesRepeatOne)
{
    seedTracks(2);
    startUp();
    ASSERT_TRUE(open());
    await(playback().toggleShuffle());
    await(playback().toggleRepeat());
    EXPECT_EQ(view().repeatMode, RepeatMode::one);
    EXPECT_FALSE(view().shuffleEnabled);
    EXPECT_FALSE(engine->shuffleMode);
    EXPECT_EQ(engine->loopMode, services::LoopMode::one);

    await(playback().toggleShuffle());
    EXPECT_EQ(view().repeatMode, RepeatMode::one);
    EXPECT_TRUE(view().shuffleEnabled);
    EXPECT_EQ(savedContext().repeatMode, RepeatMode::one);
    EXPECT_TRUE(savedContext().shuffleEnabled);
}

TEST_F(PlaybackControllerTest, RepeatAndShuffleAskedByTheMediaControlsTakeThePlayersToggles)
{
    using platform::MediaRepeatMode;
    seedTracks(2);
    startUp();
    ASSERT_TRUE(open());
    ASSERT_EQ(view().repeatMode, RepeatMode::all);
    // A media control names the state it wants, whereas the player's own methods flip the state.
    // Asking twice for the same state must therefore not flip it back.
    struct Request
    {
        const char *name;
        std::function<void()> ask;
        RepeatMode repeat;
        bool shuffle;
    };
    // The order matters because each request starts from the state the one before it left. The
    // first repeat one request, for instance, can only turn shuffle off because the entries above
    // turned it on.
    const QList<Request> requests{
        {"ShuffleOn", [&] { handler->requestShuffle(true); }, RepeatMode::all, true},
        {"ShuffleOnAgainKeepsIt", [&] { handler->requestShuffle(true); }, RepeatMode::all, true},
        {"RepeatOneTurnsShuffleOff", [&] { handler->requestRepeatMode(MediaRepeatMode::one); }, RepeatMode::one, false},
        {"RepeatOneAgainKeepsIt", [&] { handler->requestRepeatMode(MediaRepeatMode::one); }, RepeatMode::one, false},
        {"RepeatAll", [&] { handler->requestRepeatMode(MediaRepeatMode::all); }, RepeatMode::all, false},
        {"ShuffleOff", [&] { handler->requestShuffle(false); }, RepeatMode::all, false},
    };
    for (const Request &request : requests) {
        // All requests share the same checks, so the trace is what tells which one failed.
        SCOPED_TRACE(request.name);
        request.ask();
        // The request functions return nothing to await, so the view and the saved context are
        // polled until both show the wanted modes.
        ASSERT_TRUE(waitUntil([&] {
            return view().repeatMode == request.repeat && view().shuffleEnabled == request.shuffle
                   && savedContext().repeatMode == request.repeat && savedContext().shuffleEnabled == request.shuffle;
        }));
        // The handler's own modes, the state it publishes to the media controls and the engine's
        // loop mode must all follow the view.
        EXPECT_EQ(handler->repeatMode(), request.repeat);
        EXPECT_EQ(handler->shuffleEnabled(), request.shuffle);
        EXPECT_EQ(handler->playbackState().repeatMode,
                  request.repeat == RepeatMode::one ? MediaRepeatMode::one : MediaRepeatMode::all);
        EXPECT_EQ(handler->playbackState().shuffleEnabled, request.shuffle);
        EXPECT_EQ(engine->loopMode,
                  request.repeat == RepeatMode::one ? services::LoopMode::one : services::LoopMode::all);
    }
}

TEST_F(PlaybackControllerTest, TogglePlayPauseStartsTheScopeThenPausesAndResumes)
{
    const QList<Track> t = seedTracks(2);
    startUp();
    ASSERT_TRUE(open());
    // The handler's queue is emptied first, so the tracks that play below come from the scope set
    // next.
    await(handler->setQueue({}));
    await(playback().setScope(PlaybackScope::allTracks())); // first track shown, not playing
    ASSERT_EQ(currentId(), t[0].id);

    // The first toggle starts the track that is only shown so far, the second pauses it and the
    // third resumes it. View and engine are both checked, as either could change alone.
    await(playback().togglePlayPause());
    EXPECT_TRUE(view().isPlaying);
    EXPECT_TRUE(engine->isPlaying);
    await(playback().togglePlayPause());
    EXPECT_FALSE(view().isPlaying);
    EXPECT_FALSE(engine->isPlaying);
    await(playback().togglePlayPause());
    EXPECT_TRUE(view().isPlaying);
}

TEST_F(PlaybackControllerTest, DeletingTheCurrentTrackEmptiesTheQueueAndStopsTheEngine)
{
    const QList<Track> t = seedTracks(3);
    startUp();
    ASSERT_TRUE(open());
    await(playback().playTrack(t[1], view().scope));
    engine->calls.clear();

    withDatabase([&](services::LibraryDatabase &db) { db.deleteTracks({t[1].id}); });
    // Deleting the row alone does not tell the controller; the reload makes the library notice,
    // and the controller reacts after that.
    reloadLibrary();

    ASSERT_TRUE(waitUntil([&] { return !view().currentTrack; }));
    EXPECT_FALSE(view().isPlaying);
    // The view still lists the two tracks left in the scope, while the handler's loaded queue is
    // empty. The two differ on purpose until something is played again.
    EXPECT_EQ(view().queueIds, (QList<qint64>{t[0].id, t[2].id}));
    EXPECT_TRUE(handler->tracks().isEmpty());
    EXPECT_TRUE(engine->calls.contains(QStringLiteral("stop")));
    EXPECT_TRUE(waitUntil([&] { return !savedContext().lastPlayedTrackId; }));

    // Playing again from the same scope loads the queue afresh.
    await(playback().playTrack(t[2], view().scope));
    // playTrack() cannot rely on the unchanged scope here: it has to see that the handler holds
    // nothing and load the queue.
    EXPECT_EQ(idsOf(handler->tracks()), view().queueIds);
    EXPECT_EQ(currentId(), t[2].id);
}

TEST_F(PlaybackControllerTest, ARescanThatChangesTheScopeKeepsTheCurrentTrackByIdentity)
{
    QList<Track> t = seedTracks(4);
    startUp();
    ASSERT_TRUE(open());
    await(playback().playTrack(t[2], view().scope));

    // Another track is removed and the rest are reordered (t3 becomes the newest).
    withDatabase([&](services::LibraryDatabase &db) {
        db.deleteTracks({t[0].id});
        // 5000 seconds are 5,000,000,000 microseconds, more than a 32-bit int holds, hence the LL
        // suffix.
        t[3].addedAt = models::timestampFromMicros(5000 * 1'000'000LL);
        db.putTrack(t[3]);
    });
    reloadLibrary();

    // Removing t0 moves t2 from index 2 to 1, and t3 moving to the front pushes it back to 2. The
    // index is the same but the neighbours are new, so the queue contents are checked as well.
    const QList<qint64> expected{t[3].id, t[1].id, t[2].id};
    ASSERT_TRUE(waitUntil([&] { return view().queueIds == expected; }));
    EXPECT_EQ(currentId(), t[2].id);
    EXPECT_EQ(view().currentIndex, 2);
    EXPECT_EQ(idsOf(handler->tracks()), expected);
    EXPECT_EQ(handler->currentIndex(), 2);
    EXPECT_TRUE(waitUntil([&] { return savedContext().queueIds == expected && savedContext().currentIndex == 2; }));
}

TEST_F(PlaybackControllerTest, APlaylistChosenAgainIsRestoredWhileTheSameScopeIsNot)
{
    const QList<Track> t = seedTracks(3);
    models::Playlist playlist;
    playlist.name = QStringLiteral("P");
    playlist.playlistUid = newUuid();
    playlist.entries = {models::PlaylistEntry{models::timestampFromMicros(1), t[0].id, t[0].trackUid},
                        models::PlaylistEntry{models::timestampFromMicros(2), t[2].id, t[2].trackUid}};
    // The id is assigned by the database, and the scopes below refer to the playlist by it, so it
    // has to be stored back.
    withDatabase([&](services::LibraryDatabase &db) { playlist.id = db.putPlaylist(playlist); });
    startUp();
    ASSERT_TRUE(open());

    await(playback().playPlaylist(playlist));
    // Loading must be over before the calls are cleared, or a late load would be counted against
    // the next step.
    ASSERT_TRUE(waitUntil([&] { return !handler->isSettingQueue(); }));
    const QList<qint64> queue = view().queueIds;
    EXPECT_EQ(queue.size(), 2);
    EXPECT_EQ(currentId(), queue.first());
    EXPECT_EQ(savedContext().scope.type, models::ScopeType::playlist);
    EXPECT_EQ(savedContext().scope.playlistId, playlist.id);

    // Playing within the scope the state already holds: no reload.
    engine->calls.clear();
    await(playback().playTrack(t[2], view().scope));
    // The queue already holds t2, so playing it needs a seek and no load.
    EXPECT_TRUE(engine->callsOf(QStringLiteral("load")).isEmpty());

    // The same playlist chosen anew is a new scope: the queue is rebuilt and then restored
    // from the context just written.
    // The library announces the new scope once its context is saved: wait for the restore.
    engine->calls.clear();
    await(playback().setScope(PlaybackScope::ofPlaylist(playlist.id)));
    // Waiting for at least two loads, and only then checking for exactly two, lets a surplus load
    // show as a failure and not as a timeout.
    ASSERT_TRUE(
        waitUntil([&] { return engine->callsOf(QStringLiteral("load")).size() >= 2 && !handler->isSettingQueue(); }));
    EXPECT_EQ(engine->callsOf(QStringLiteral("load")).size(), 2);
    EXPECT_EQ(view().queueIds, queue);
    EXPECT_EQ(view().scope, library().state().context.scope);
    // Choosing a scope shows its queue but does not start it, even though a track was playing
    // before.
    EXPECT_FALSE(view().isPlaying);
}

TEST_F(PlaybackControllerTest, SwitchingToNoStorageReturnsToTheInitialState)
{
    const QList<Track> t = seedTracks(2);
    startUp();
    ASSERT_TRUE(open());
    await(playback().playTrack(t[0], view().scope));
    await(storages().forgetStorages({storagePath}));
    // Comparing with the complete initial state catches any field left over from the forgotten
    // storage, such as the queue or the scope.
    ASSERT_TRUE(waitUntil([&] { return view() == state::PlaybackViewState::initial(); }));
}

// The queue of all tracks is the track list in its chosen order: an album plays in album
// order, and choosing another order while a track plays reorders the queue around it.
TEST_F(PlaybackControllerTest, TheQueueOfAllTracksFollowsTheTrackListsOrder)
{
    QList<Track> t = seedTracks(4); // newest first: t0, t1, t2, t3
    withDatabase([&](services::LibraryDatabase &db) {
        // Sorted by album and then by number, these tags give A1 = t3, A2 = t1, B1 = t2 and B2 =
        // t0, which differs from the order by date.
        const struct
        {
            int track;
            const char16_t *album;
            int number;
        } tags[] = {{0, u"B", 2}, {1, u"A", 2}, {2, u"B", 1}, {3, u"A", 1}};
        for (const auto &tag : tags) {
            t[tag.track].album = QString::fromUtf16(tag.album);
            t[tag.track].trackNumber = tag.number;
            db.putTrack(t[tag.track]);
        }
    });
    startUp();
    ASSERT_TRUE(open());

    library().setTrackSort(models::TrackSort::album);
    const QList<qint64> albumOrder{t[3].id, t[1].id, t[2].id, t[0].id};
    // The library's own order is checked first, so a wrong sort is not mistaken for a wrong queue.
    EXPECT_EQ(idsOf(library().orderedTracksForScope(models::PlaybackScope::allTracks())), albumOrder);
    await(playback().playTrack(t[1], models::PlaybackScope::allTracks()));
    EXPECT_EQ(view().queueIds, albumOrder);
    EXPECT_EQ(idsOf(handler->tracks()), albumOrder);
    EXPECT_EQ(view().currentIndex, 1);

    // Another order while t1 plays: the queue follows, t1 stays current where it now stands.
    library().setTrackSort(models::TrackSort::addedDate);
    // t1 stands at index 1 in both orders, but t0 and not t3 now comes before it. The wait is
    // therefore on the whole list, not on the index.
    const QList<qint64> addedOrder{t[0].id, t[1].id, t[2].id, t[3].id};
    ASSERT_TRUE(waitUntil([&] { return view().queueIds == addedOrder; }));
    EXPECT_EQ(currentId(), t[1].id);
    EXPECT_EQ(view().currentIndex, 1);
    EXPECT_EQ(idsOf(handler->tracks()), addedOrder);
    EXPECT_TRUE(waitUntil([&] { return savedContext().queueIds == addedOrder; }));

    // A storage change keeps the chosen order.
    library().setTrackSort(models::TrackSort::album);
    await(library().onStorageChanged(std::nullopt));
    EXPECT_EQ(library().state().trackSort, models::TrackSort::album);
}

} // namespace
TEST_F(PlaybackControllerTest, ALongQueueBuiltOnWorkersResolvesArtworkAsTheControllerDoes)
{
    // Enough tracks for the handler to build the queue on worker threads, with artwork paths
    // in every form the path rules treat differently, and where each must resolve to: "S/" the
    // storage folder, "H/" the folder above it, "" no artwork.
    struct Cover
    {
        QString stored;
        QString resolved;
    };
    // Relative paths are joined to the storage folder and tidied: empty and "." parts vanish, ".."
    // climbs one folder and a trailing slash is dropped. Names that merely begin with dots are
    // kept, absolute paths are tidied but not joined, and content URIs pass unchanged.
    const QList<Cover> covers{{QStringLiteral("covers/a.jpg"), QStringLiteral("S/covers/a.jpg")},
                              {QStringLiteral("./covers/b.jpg"), QStringLiteral("S/covers/b.jpg")},
                              {QStringLiteral("covers//c.jpg"), QStringLiteral("S/covers/c.jpg")},
                              {QStringLiteral("covers/../d.jpg"), QStringLiteral("S/d.jpg")},
                              {QStringLiteral("../e.jpg"), QStringLiteral("H/e.jpg")},
                              {QStringLiteral("covers/f/"), QStringLiteral("S/covers/f")},
                              {QStringLiteral(".hidden/g.jpg"), QStringLiteral("S/.hidden/g.jpg")},
                              {QStringLiteral("covers/..h.jpg"), QStringLiteral("S/covers/..h.jpg")},
                              {QStringLiteral("/abs/./i.jpg"), QStringLiteral("/abs/i.jpg")},
                              {QStringLiteral("content://x/j.jpg"), QStringLiteral("content://x/j.jpg")},
                              {QStringLiteral("covers/k.jpg/."), QStringLiteral("S/covers/k.jpg")},
                              {QString(), QString()}};
    // The twelve covers repeat along the queue, so each form occurs 175 times, spread over its
    // whole length.
    constexpr int count = 2100;
    withDatabase([&](services::LibraryDatabase &db) {
        QList<Track> tracks;
        for (int i = 0; i < count; ++i) {
            Track t;
            t.title = QStringLiteral("t%1").arg(i);
            t.path = QStringLiteral("t%1.mp3").arg(i);
            t.trackUid = newUuid();
            // Times fall as i grows, from 10,000 seconds for t0 to 7,901 for t2099. Newest first
            // therefore puts track i at index i, which the loops below depend on.
            t.addedAt = models::timestampFromMicros((10'000 - i) * 1'000'000LL);
            const QString &cover = covers[i % covers.size()].stored;
            // For the empty form the artwork path is left unset, not set to an empty string.
            if (!cover.isEmpty())
                t.artworkPath = cover;
            home.write(QStringLiteral("music/") + t.path, "x");
            tracks << t;
        }
        db.write([&] { db.putTracks(tracks); });
    });
    startUp();
    ASSERT_TRUE(open());
    await(playback().setScope(PlaybackScope::allTracks()));

    const QString homePath = home.path(); // storagePath is homePath + "/music"
    // The "S/" and "H/" forms only mean what they say if the storage is the music folder right
    // below home, so this is checked before they are used.
    ASSERT_EQ(storagePath, homePath + QStringLiteral("/music"));
    // mid(1) drops the letter but keeps the slash, so "S/covers/a.jpg" becomes the storage path
    // followed by "/covers/a.jpg". Absolute paths and content URIs match neither prefix and are
    // returned as they are.
    const auto resolved = [&](const QString &form) {
        if (form.startsWith(QStringLiteral("S/")))
            return storagePath + form.mid(1);
        if (form.startsWith(QStringLiteral("H/")))
            return homePath + form.mid(1);
        return form;
    };
    // The loop indexes up to count, so a shorter queue has to end the test here.
    ASSERT_EQ(handler->queue().size(), count);
    for (qsizetype i = 0; i < count; ++i) {
        // The scope of all tracks lists the newest first: t0 .. t2099.
        const Track &track = handler->tracks()[i];
        ASSERT_EQ(track.title, QStringLiteral("t%1").arg(i));
        const QString cover = resolved(covers[i % covers.size()].resolved);
        // The whole item is built and compared, so an extra or missing field fails as surely as a
        // wrong value.
        platform::MediaItem expected;
        expected.id = QString::number(track.id);
        expected.title = QStringLiteral("t%1").arg(i);
        expected.playable = true;
        expected.extras.insert(QStringLiteral("trackId"), QVariant::fromValue<qint64>(track.id));
        // The track path stays relative, as it was stored, whereas the artwork path below is the
        // resolved one.
        expected.extras.insert(QStringLiteral("path"), QStringLiteral("t%1.mp3").arg(i));
        // Without artwork the item has neither the extra nor the URI; an empty value in their
        // place would not compare equal.
        if (!cover.isEmpty()) {
            expected.extras.insert(QStringLiteral("artworkPath"), cover);
            expected.artUri =
                QUrl(cover.startsWith(QStringLiteral("content:")) ? cover : QStringLiteral("file://") + cover);
        }
        ASSERT_EQ(handler->queue()[i], expected) << i << " " << covers[i % covers.size()].stored.toStdString();
    }
    // The engine gets each track's file under the storage folder (the folder shared by all).
    ASSERT_EQ(engine->sources.size(), count);
    for (qsizetype i = 0; i < count; ++i) {
        const Track &track = handler->tracks()[i];
        ASSERT_EQ(engine->sources[i].fullPath(), storagePath + QStringLiteral("/t%1.mp3").arg(i)) << i;
        // The tag carries the track id, which ties each engine source to the queue entry at the
        // same index.
        ASSERT_EQ(engine->sources[i].tag, track.id);
    }
}

} // namespace ondrel::test
