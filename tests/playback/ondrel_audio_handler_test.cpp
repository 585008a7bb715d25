// OndrelAudioHandler's rules against a scripted engine and a FakeClock: no test sleeps.
#include "platform/fake_clock.h"
#include "services/audio/ondrel_audio_handler.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <algorithm>
#include <deque>
#include <gtest/gtest.h>

namespace ondrel::services {
namespace {

using namespace std::chrono_literals;
using models::RepeatMode;
using models::Track;
using test::await;

// Records every call; fails the next calls of one kind as scripted.
class ScriptedEngine final : public AudioEngine
{
public:
    // The calls as text, such as "seek 0 1". Tests compare these strings whole, so a change of
    // wording or number format here breaks them.
    QStringList calls;
    // One entry is used up per load, from the front. An empty queue or a null entry lets the load
    // succeed, so {transient, transient} fails twice and then loads.
    std::deque<std::exception_ptr> loadFailures;
    std::deque<std::exception_ptr> seekFailures;
    // Runs in the middle of setSources, after the call is logged and before it can fail or set the
    // index. Tests use it to note the order of events or to send a signal during a load.
    std::function<void()> duringLoad;
    // Follows play, pause and stop, but tests also set it directly to pretend that the engine is
    // already sounding.
    bool isPlaying = false;
    std::optional<int> index;
    // The duration, the processing state and the playback event are all answered from this one
    // value, so they agree with each other.
    PlaybackEvent event;
    // With drawsOrders, shuffle() draws its order from the installed source, as a real engine does.
    bool drawsOrders = false;
    int sourceCount = 0;
    // The last order drawn by shuffle(); it stays empty unless drawsOrders is set.
    std::vector<int> order;

    QCoro::Task<> setSources(QList<AudioSource> sources, int initialIndex) override
    {
        sourceCount = int(sources.size());
        QStringList tags;
        for (const AudioSource &s : sources)
            tags << QString::number(s.tag);
        // Three tracks loaded at index 1 give "setSources [10,11,12] 1", so the log shows which
        // tracks were sent and in what order.
        calls << QStringLiteral("setSources [%1] %2").arg(tags.join(QLatin1Char(',')), QString::number(initialIndex));
        if (duringLoad)
            duringLoad();
        // A scripted failure leaves the coroutine here, so the index keeps its earlier value, and
        // the exception reaches whoever awaits the task.
        fail(loadFailures);
        index = initialIndex;
        co_return;
    }
    QCoro::Task<> play() override
    {
        calls << QStringLiteral("play");
        isPlaying = true;
        co_return;
    }
    QCoro::Task<> pause() override
    {
        calls << QStringLiteral("pause");
        isPlaying = false;
        co_return;
    }
    QCoro::Task<> stop() override
    {
        calls << QStringLiteral("stop");
        isPlaying = false;
        co_return;
    }
    QCoro::Task<> seek(std::chrono::milliseconds position, std::optional<int> i) override
    {
        // A seek without an index is logged with a dash. The engine's own index is left alone, so
        // an index the handler shows after a seek was set by the handler.
        calls << QStringLiteral("seek %1 %2").arg(position.count()).arg(i ? QString::number(*i) : QStringLiteral("-"));
        fail(seekFailures);
        co_return;
    }
    QCoro::Task<> setVolume(double v) override
    {
        calls << QStringLiteral("volume %1").arg(v);
        co_return;
    }
    QCoro::Task<> setLoopMode(LoopMode m) override
    {
        calls << QStringLiteral("loop %1").arg(int(m));
        co_return;
    }
    QCoro::Task<> setShuffleModeEnabled(bool on) override
    {
        calls << QStringLiteral("shuffleMode %1").arg(on);
        co_return;
    }
    QCoro::Task<> shuffle() override
    {
        calls << QStringLiteral("shuffle");
        // The count and the current index go to the source through the base class, which is how a
        // test can see whether the handler installed one.
        if (drawsOrders)
            order = nextShuffleOrder(sourceCount, index);
        co_return;
    }

    bool playing() const override { return isPlaying; }
    // A fixed value that differs from the position in the test events, so a test can tell which of
    // the two was published.
    std::chrono::milliseconds position() const override { return 1500ms; }
    std::optional<std::chrono::milliseconds> duration() const override { return event.duration; }
    std::optional<int> currentIndex() const override { return index; }
    ProcessingState processingState() const override { return event.processingState; }
    double speed() const override { return 1.0; }
    PlaybackEvent playbackEvent() const override { return event; }
    QList<int> playOrder() const override { return {}; }

    // Sends the signal without touching the index field; it plays the part of an engine that
    // reports a move of its own.
    void emitIndex(std::optional<int> i) { Q_EMIT currentIndexChanged(i); }
    void emitDuration(std::optional<std::chrono::milliseconds> d) { Q_EMIT durationChanged(d); }
    void emitEvent(const PlaybackEvent &e)
    {
        // The event is stored before the signal goes out, because a listener may ask the engine
        // for its state while it handles the signal.
        event = e;
        Q_EMIT playbackEventChanged(e);
    }

private:
    static void fail(std::deque<std::exception_ptr> &failures)
    {
        if (failures.empty())
            return;
        // The entry is copied before it is removed, since pop_front destroys it and the rethrow
        // still needs it.
        std::exception_ptr e = failures.front();
        failures.pop_front();
        if (e)
            std::rethrow_exception(e);
    }
};

// Qt takes a plain function as message handler, which cannot capture a fixture, so the log has to
// be global. The fixture clears it for each test.
QStringList g_log;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message) { g_log << message; }

// The number stands in the message and the code is another word, so this error counts as transient
// because of its message alone.
std::exception_ptr transient()
{
    return std::make_exception_ptr(PlatformError(QStringLiteral("abort"), QStringLiteral("AVFoundation error -11800")));
}
// A decoding error of the engine, which a second try would not cure; the handler is expected to
// give up on it at once.
std::exception_ptr engineError()
{
    return std::make_exception_ptr(AudioEngineError(-13, QStringLiteral("unrecognized file format")));
}

class HandlerTest : public ::testing::Test
{
protected:
    // Wires the handler to its scripted surroundings: the engine, the clock and the random draw.
    // Each draw notes its upper bound and returns nextDraw, so shuffled steps have a known result.
    HandlerTest()
    {
        auto scripted = std::make_unique<ScriptedEngine>();
        // The handler takes ownership of the engine two lines below. This plain pointer is taken
        // before the move and is valid as long as the handler lives.
        engine = scripted.get();
        handler = std::make_unique<OndrelAudioHandler>(std::move(scripted), clock, [this](int n) {
            draws << n;
            return nextDraw;
        });
        // The relative paths of the tracks resolve into the temporary folder, so a test can make a
        // track go missing by deleting a real file.
        handler->setTrackPathResolver([this](const Track &t) { return dir.file(t.path); });
        handler->setOnMissingFile([this](const QString &p) { missing << p; });
        g_log.clear();
        previousHandler = qInstallMessageHandler(captureLog);
    }
    // The message handler is global to the process; left in place it would go on filling the log
    // during later tests.
    ~HandlerTest() override { qInstallMessageHandler(previousHandler); }

    // Ids start at 10, so the track at index 2 has id 12 and a mix-up of id and index shows.
    // Without createFiles the paths lead to no file, which spares the long queues thousands of
    // writes.
    QList<Track> tracks(int n, bool createFiles = true)
    {
        QList<Track> list;
        for (int i = 0; i < n; ++i) {
            Track t;
            t.id = 10 + i;
            t.title = QStringLiteral("Song %1").arg(i);
            t.path = QStringLiteral("song%1.mp3").arg(i);
            t.durationMs = 60000;
            if (createFiles)
                dir.write(t.path, "x");
            list << t;
        }
        return list;
    }
    // Every 10 tracks an album with its own cover; the last album without one.
    static QList<Track> withCovers(QList<Track> list)
    {
        // The condition leaves out the last ten. Of 25 tracks, 0 to 9 get album0.jpg, 10 to 14 get
        // album1.jpg and 15 to 24 get no cover.
        for (qsizetype i = 0; i + 10 < list.size(); ++i)
            list[i].artworkPath = QStringLiteral("album%1.jpg").arg(i / 10);
        return list;
    }
    void load(int n, int index = 0)
    {
        await(handler->setQueue(tracks(n), index));
        // The load itself logs the volume, the sources and the shuffle mode; clearing them lets a
        // test compare its own calls from the first entry on.
        engine->calls.clear();
    }

    test::TempDir dir;
    platform::FakeClock clock;
    ScriptedEngine *engine = nullptr;
    std::unique_ptr<OndrelAudioHandler> handler;
    // The upper bounds asked for, in order; they show how many draws were made and over how many
    // entries.
    QList<int> draws;
    int nextDraw = 0;
    QStringList missing;
    QtMessageHandler previousHandler = nullptr;
};

TEST_F(HandlerTest, EmptyQueuePublishesNothingAndStopsTheEngine)
{
    // Index 1 is loaded first, so that the 0 found after emptying the queue is a real reset and
    // not a value that was there before.
    load(2, 1);
    await(handler->setQueue({}));
    EXPECT_TRUE(handler->queue().isEmpty());
    EXPECT_FALSE(handler->mediaItem().has_value());
    EXPECT_EQ(handler->currentIndex(), 0);
    // An empty queue is not handed to the engine as an empty load: the single call is the stop.
    EXPECT_EQ(engine->calls, QStringList{QStringLiteral("stop")});
}

struct ClampCase
{
    int requested;
    int expected;
};
class HandlerClampTest : public HandlerTest, public ::testing::WithParamInterface<ClampCase>
{};

TEST_P(HandlerClampTest, InitialIndexIsClampedAndPublishedBeforeTheLoad)
{
    QStringList order;
    // The queue signal, the item signal and the engine's load write to one list, which gives their
    // order relative to each other. Listeners thus see the new queue before the engine may take
    // its time.
    QObject::connect(handler.get(), &platform::BaseAudioHandler::queueChanged,
                     [&] { order << QStringLiteral("queue"); });
    QObject::connect(handler.get(), &platform::BaseAudioHandler::mediaItemChanged,
                     [&] { order << QStringLiteral("item"); });
    engine->duringLoad = [&] { order << QStringLiteral("load"); };
    await(handler->setQueue(tracks(3), GetParam().requested));
    EXPECT_EQ(handler->currentIndex(), GetParam().expected);
    EXPECT_EQ(order, (QStringList{QStringLiteral("queue"), QStringLiteral("item"), QStringLiteral("load")}));
    // The ids start at 10, so the expected index 2 must publish the item "12".
    EXPECT_EQ(handler->mediaItem()->id, QString::number(10 + GetParam().expected));
    EXPECT_EQ(engine->calls, (QStringList{QStringLiteral("volume 1"),
                                          QStringLiteral("setSources [10,11,12] %1").arg(GetParam().expected),
                                          QStringLiteral("shuffleMode 0")}));
    EXPECT_FALSE(handler->isSettingQueue());
}

// Both ends are covered: -3 becomes 0, and in a queue of three the first index past the end, 3,
// becomes 2 just as 99 does.
INSTANTIATE_TEST_SUITE_P(Indices, HandlerClampTest,
                         ::testing::Values(ClampCase{-3, 0}, ClampCase{1, 1}, ClampCase{3, 2}, ClampCase{99, 2}));

TEST_F(HandlerTest, QueueLoadedWithShuffleOnDrawsANewOrder)
{
    await(handler->setShuffle(true));
    engine->calls.clear();
    await(handler->setQueue(tracks(3)));
    // The first call is the volume and is skipped. The shuffle comes after the sources, because an
    // order can be drawn just for items the engine already has.
    EXPECT_EQ(engine->calls.mid(1), (QStringList{QStringLiteral("setSources [10,11,12] 0"),
                                                 QStringLiteral("shuffleMode 1"), QStringLiteral("shuffle")}));
}

// One script of load failures with its outcome. Here attempts counts the loads tried, and stopped
// tells whether the handler gave up.
struct RetryCase
{
    const char *name;
    // Functions that make the errors, not the errors themselves, so each run of the test builds
    // fresh ones.
    std::vector<std::exception_ptr (*)()> failures;
    int attempts;
    bool stopped;
};
class HandlerLoadRetryTest : public HandlerTest, public ::testing::WithParamInterface<RetryCase>
{};

TEST_P(HandlerLoadRetryTest, TransientFailuresAreRetriedAfter300And600Ms)
{
    const RetryCase c = GetParam();
    for (auto make : c.failures)
        engine->loadFailures.push_back(make());
    // The task is held and not awaited yet: it has run up to its first wait on the fake clock, and
    // awaiting it now would block the lines that move that clock.
    QCoro::Task<> task = handler->setQueue(tracks(2));
    auto attempts = [&] { return engine->calls.filter(QStringLiteral("setSources")).size(); };
    // Waits happen on the injected clock only.
    if (c.attempts >= 2) {
        EXPECT_EQ(attempts(), 1);
        EXPECT_TRUE(handler->isSettingQueue());
        // Stopping 1 ms short pins the wait from both sides: nothing happens at 299 ms, and the
        // second attempt comes at 300 ms.
        clock.advance(299ms);
        EXPECT_EQ(attempts(), 1);
        clock.advance(1ms);
        EXPECT_EQ(attempts(), 2);
    }
    if (c.attempts >= 3) {
        // The second wait is counted from the second attempt, so the third comes 900 ms after the
        // first.
        clock.advance(599ms);
        EXPECT_EQ(attempts(), 2);
        clock.advance(1ms);
        EXPECT_EQ(attempts(), 3);
    }
    // Far more time than a further wait would need, so a fourth attempt would show in the count
    // below.
    clock.advance(10s);
    EXPECT_NO_THROW(await(std::move(task))) << "load failures never reach the caller";
    EXPECT_EQ(attempts(), c.attempts);
    EXPECT_EQ(engine->calls.contains(QStringLiteral("stop")), c.stopped);
    EXPECT_FALSE(handler->isSettingQueue());
    // Each failure is logged once, also those that a later attempt made good.
    EXPECT_EQ(g_log.filter(QStringLiteral("Failed to set audio source: ")).size(), int(c.failures.size()));
}

// Two transient failures still end in a loaded queue at the third attempt. Three use up the
// attempts and stop the engine, and an engine error stops it after a single one.
INSTANTIATE_TEST_SUITE_P(Failures, HandlerLoadRetryTest,
                         ::testing::Values(RetryCase{"none", {}, 1, false},
                                           RetryCase{"twoTransient", {transient, transient}, 3, false},
                                           RetryCase{"threeTransient", {transient, transient, transient}, 3, true},
                                           RetryCase{"engineError", {engineError}, 1, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(HandlerTest, PlayFailureIsRetriedWhenTransientThenStops)
{
    load(2);
    // The first seek fails in a way worth repeating, the second does not. The log therefore ends
    // with a stop and holds no play.
    engine->seekFailures = {transient(), engineError()};
    QCoro::Task<> task = handler->playTrackAt(1);
    // Playing waits on the same clock as loading; without this step the await below would have
    // nothing to finish it.
    clock.advance(300ms);
    await(std::move(task));
    EXPECT_EQ(engine->calls,
              (QStringList{QStringLiteral("seek 0 1"), QStringLiteral("seek 0 1"), QStringLiteral("stop")}));
    EXPECT_EQ(g_log.filter(QStringLiteral("Playback failed: ")).size(), 2);
}

struct TransientCase
{
    const char *name;
    std::exception_ptr (*make)();
    bool transient;
};
class TransientErrorTest : public ::testing::TestWithParam<TransientCase>
{};

// Both the type and the number count. An AudioEngineError or a plain runtime_error that carries
// 11800 is not retried, while a PlatformError may have it in its code or in its message.
TEST_P(TransientErrorTest, Only11800PlatformErrorsAreTransient)
{
    // Throwing and catching by reference keeps the real type of the error, which the check needs
    // to tell the kinds apart.
    try {
        std::rethrow_exception(GetParam().make());
    } catch (const std::exception &e) {
        EXPECT_EQ(OndrelAudioHandler::isTransientAvError(e), GetParam().transient);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, TransientErrorTest,
    ::testing::Values(
        TransientCase{"codeContains", [] { return std::make_exception_ptr(PlatformError(QStringLiteral("-11800"))); },
                      true},
        TransientCase{"messageContains", transient, true},
        TransientCase{"otherPlatform",
                      [] { return std::make_exception_ptr(PlatformError(QStringLiteral("-1"), QStringLiteral("x"))); },
                      false},
        TransientCase{"engine11800",
                      [] { return std::make_exception_ptr(AudioEngineError(11800, QStringLiteral("11800"))); }, false},
        TransientCase{"plain", [] { return std::make_exception_ptr(std::runtime_error("11800")); }, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HandlerTest, PlayTrackAtSeeksPublishesAndPlays)
{
    load(3);
    // Index 7 is clamped to 2, the last of three, so the seek goes there and the item published
    // has id 12.
    await(handler->playTrackAt(7));
    EXPECT_EQ(engine->calls, (QStringList{QStringLiteral("seek 0 2"), QStringLiteral("play")}));
    EXPECT_EQ(handler->currentIndex(), 2);
    EXPECT_EQ(handler->mediaItem()->id, QStringLiteral("12"));
}

TEST_F(HandlerTest, DeletedFileIsReportedAndNothingPlays)
{
    load(3);
    // Something has to be playing first, or the pause expected further down would have no reason.
    await(handler->playTrackAt(0));
    engine->calls.clear();
    // The file goes after the queue was loaded, so the handler must look at the disk when the
    // track is chosen.
    QFile::remove(dir.file(QStringLiteral("song2.mp3")));
    await(handler->playTrackAt(2));
    EXPECT_EQ(missing, QStringList{dir.file(QStringLiteral("song2.mp3"))});
    // The index stays on the track that was current, as the missing one never became it.
    EXPECT_EQ(handler->currentIndex(), 0);
    EXPECT_EQ(engine->calls, QStringList{QStringLiteral("pause")}) << "no seek; the previous track stops sounding";
    EXPECT_FALSE(handler->isPlaying());
}

TEST_F(HandlerTest, EngineAdvancingOntoADeletedFilePausesAndReports)
{
    load(3);
    engine->isPlaying = true;
    QFile::remove(dir.file(QStringLiteral("song1.mp3")));
    // Here nobody asked for the track: the engine reports that it has moved to index 1 by itself,
    // and the handler has to react to the signal.
    engine->emitIndex(1);
    EXPECT_EQ(missing, QStringList{dir.file(QStringLiteral("song1.mp3"))});
    EXPECT_FALSE(engine->isPlaying);
    // The published index does not follow the engine onto a track that cannot be played.
    EXPECT_EQ(handler->currentIndex(), 0);
}

struct SkipCase
{
    const char *name;
    RepeatMode repeat;
    bool next;
    int from;
    // The index that should be played, or empty when the skip must do nothing at all.
    std::optional<int> played;
};
class HandlerSkipTest : public HandlerTest, public ::testing::WithParamInterface<SkipCase>
{};

TEST_P(HandlerSkipTest, NextAndPreviousWrapOnlyUnderRepeatAll)
{
    const SkipCase c = GetParam();
    load(3, c.from);
    await(handler->setAppRepeatMode(c.repeat));
    // Setting the repeat mode is itself logged as a loop call, so the log is cleared again before
    // the skip.
    engine->calls.clear();
    await(c.next ? handler->skipToNext() : handler->skipToPrevious());
    if (c.played) {
        // Reading with value() gives an empty string when nothing was logged, so a missing seek
        // fails the comparison instead of going out of range.
        EXPECT_EQ(engine->calls.value(0), QStringLiteral("seek 0 %1").arg(*c.played));
        EXPECT_EQ(handler->currentIndex(), *c.played);
    } else {
        EXPECT_TRUE(engine->calls.isEmpty());
        EXPECT_EQ(handler->currentIndex(), c.from);
    }
}

// From the last index 2, next goes to 0 under repeat all and stays put under repeat one. The
// middle cases show that an ordinary step does not depend on the wrap.
INSTANTIATE_TEST_SUITE_P(Skips, HandlerSkipTest,
                         ::testing::Values(SkipCase{"nextMiddle", RepeatMode::all, true, 1, 2},
                                           SkipCase{"nextWrapsAll", RepeatMode::all, true, 2, 0},
                                           SkipCase{"nextStopsOne", RepeatMode::one, true, 2, std::nullopt},
                                           SkipCase{"prevWrapsAll", RepeatMode::all, false, 0, 2},
                                           SkipCase{"prevStopsOne", RepeatMode::one, false, 0, std::nullopt},
                                           SkipCase{"prevMiddleOne", RepeatMode::one, false, 2, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(HandlerTest, ShuffledNextIsDrawnAndMayRepeatTheCurrentTrack)
{
    load(4, 2);
    await(handler->setShuffle(true));
    engine->calls.clear();
    // The draw returns the index that is already current; the seek to 2 is made all the same, with
    // no second draw.
    nextDraw = 2;
    await(handler->skipToNext());
    // The bound is 4, the length of the whole queue, so the current track is among the candidates.
    EXPECT_EQ(draws, QList<int>{4});
    EXPECT_EQ(engine->calls.value(0), QStringLiteral("seek 0 2"));
    nextDraw = 0;
    // The draw is set to 0, yet the step goes from 2 to 1. Entries 0 and 1 of the log are the seek
    // and the play of the skip before, so this seek is entry 2.
    await(handler->skipToPrevious()); // shuffle plays no part
    EXPECT_EQ(engine->calls.value(2), QStringLiteral("seek 0 1"));
}

TEST_F(HandlerTest, TheEngineDrawsItsShuffleOrdersFromThePlayQueuesSource)
{
    // Makes the scripted engine ask for an order when it shuffles, which the other tests do
    // without.
    engine->drawsOrders = true;
    load(4, 2);
    await(handler->setShuffle(true));
    // Fisher-Yates over 4 with every draw 0 gives 1 2 3 0; the current entry (2) goes in front.
    EXPECT_EQ(engine->order, (std::vector<int>{2, 1, 3, 0}));
    EXPECT_EQ(handler->playQueue().shuffleOrder(), engine->order);
    // Shuffling four entries takes three draws with shrinking bounds, since the last entry left
    // has no choice. Placing the current entry in front costs no draw.
    EXPECT_EQ(draws, (QList<int>{4, 3, 2}));
    nextDraw = 3;
    await(handler->skipToNext()); // the media session's next draws from the same source
    // The fourth draw runs over all four entries and does not read the next place of the shuffle
    // order, which would be 1 and not 3.
    EXPECT_EQ(draws, (QList<int>{4, 3, 2, 4}));
    EXPECT_EQ(handler->currentIndex(), 3);
}

TEST_F(HandlerTest, RepeatAndShuffleReachTheEngine)
{
    load(2);
    await(handler->setAppRepeatMode(RepeatMode::one));
    await(handler->setAppRepeatMode(RepeatMode::all));
    await(handler->setShuffle(true));
    await(handler->setShuffle(false));
    // The loop mode is logged as a number, 1 for one and 2 for all. Switching shuffle on also
    // draws an order; switching it off sends the mode alone.
    EXPECT_EQ(engine->calls,
              (QStringList{QStringLiteral("loop 1"), QStringLiteral("loop 2"), QStringLiteral("shuffleMode 1"),
                           QStringLiteral("shuffle"), QStringLiteral("shuffleMode 0")}));
}

TEST_F(HandlerTest, VolumeIsClampedAndReappliedBeforeEveryLoad)
{
    await(handler->setVolume(1.7));
    EXPECT_EQ(handler->volume(), 1.0);
    await(handler->setVolume(0.25));
    await(handler->setQueue(tracks(1)));
    // 1.7 arrives as 1. The second 0.25 was not asked for by the test: it is the stored volume,
    // sent again ahead of the sources.
    EXPECT_EQ(engine->calls.mid(0, 3),
              (QStringList{QStringLiteral("volume 1"), QStringLiteral("volume 0.25"), QStringLiteral("volume 0.25")}));
}

TEST_F(HandlerTest, EngineDurationReplacesAMissingTagDuration)
{
    QList<Track> list = tracks(2);
    // A stored duration of 0 counts as unknown, so the item starts without one and has room for
    // the engine's value.
    list[0].durationMs = 0;
    await(handler->setQueue(list));
    EXPECT_FALSE(handler->mediaItem()->duration.has_value());
    int queues = 0;
    // Connected after the load, so the queue published by the load is not counted.
    QObject::connect(handler.get(), &platform::BaseAudioHandler::queueChanged, [&] { ++queues; });
    // An unknown duration is ignored; of the three signals sent here just the first 4321 ms
    // publishes the queue.
    engine->emitDuration(std::nullopt);
    engine->emitDuration(4321ms);
    EXPECT_EQ(handler->mediaItem()->duration, 4321ms);
    EXPECT_EQ(handler->queue()[0].duration, 4321ms);
    engine->emitDuration(4321ms);
    EXPECT_EQ(queues, 1) << "an unchanged duration is not republished";
}

TEST_F(HandlerTest, IndexEventsFollowTheEngineButNotDuringALoad)
{
    load(3);
    // The engine reports index 2 in the middle of a load that asks for 1. Taking it over would put
    // a passing value in place of the requested one.
    engine->duringLoad = [&] { engine->emitIndex(2); };
    await(handler->setQueue(tracks(3), 1));
    EXPECT_EQ(handler->currentIndex(), 1);
    engine->emitIndex(2);
    EXPECT_EQ(handler->currentIndex(), 2);
    EXPECT_EQ(handler->mediaItem()->id, QStringLiteral("12"));
    // No index, a negative one and the first one past the end of three tracks leave the current
    // index as it is.
    for (std::optional<int> ignored : {std::optional<int>(), std::optional<int>(-1), std::optional<int>(3)}) {
        engine->emitIndex(ignored);
        EXPECT_EQ(handler->currentIndex(), 2);
    }
}

TEST_F(HandlerTest, EveryEngineEventIsBroadcast)
{
    load(2);
    engine->isPlaying = true;
    // The event says 1000 ms while the engine's position() says 1500 ms. The state published below
    // has 1500, so the position is read from the engine and the buffered 5000 ms from the event.
    engine->emitEvent(PlaybackEvent{ProcessingState::ready, 1000ms, 5000ms, 60000ms, 1});
    const platform::PlaybackState s = handler->playbackState();
    EXPECT_EQ(s.controls,
              (QList<platform::MediaControl>{platform::MediaControl::skipToPrevious, platform::MediaControl::rewind,
                                             platform::MediaControl::pause, platform::MediaControl::fastForward,
                                             platform::MediaControl::skipToNext}));
    // These are places in the list of controls above: previous, play or pause, and next. Adding or
    // moving a control means changing them as well.
    EXPECT_EQ(s.compactControlIndices, (QList<int>{0, 2, 4}));
    EXPECT_EQ(s.systemActions,
              (QList<platform::MediaAction>{platform::MediaAction::seek, platform::MediaAction::seekForward,
                                            platform::MediaAction::seekBackward}));
    EXPECT_EQ(s.processingState, platform::AudioProcessingState::ready);
    EXPECT_TRUE(s.playing);
    EXPECT_EQ(s.updatePosition, 1500ms);
    EXPECT_EQ(s.bufferedPosition, 5000ms);
    EXPECT_EQ(s.queueIndex, 1);
    engine->isPlaying = false;
    engine->emitEvent(PlaybackEvent{ProcessingState::buffering, 0ms, 0ms, {}, 0});
    // The third control follows the playing flag and not the processing state: buffering without
    // playing offers play.
    EXPECT_EQ(handler->playbackState().controls[2], platform::MediaControl::play);
}

TEST_F(HandlerTest, MediaItemCarriesTheTrack)
{
    Track t = tracks(1).first();
    // A track without an artist must give an empty string in the item, as checked below.
    t.artist.reset();
    t.artworkPath = QStringLiteral(".ondrel/covers/ab.jpg");
    // The resolver turns the stored relative path into an absolute one; both the URI and the extra
    // are made from its result.
    handler->setArtworkPathResolver(
        [](const Track &tr) { return std::optional<QString>(QStringLiteral("/music/") + *tr.artworkPath); });
    const platform::MediaItem item = handler->toMediaItem(t);
    EXPECT_EQ(item.id, QStringLiteral("10"));
    EXPECT_EQ(item.title, QStringLiteral("Song 0"));
    EXPECT_EQ(item.artist, QString());
    EXPECT_EQ(item.duration, 60000ms);
    EXPECT_EQ(item.artUri, QUrl(QStringLiteral("file:///music/.ondrel/covers/ab.jpg")));
    EXPECT_EQ(item.extras.value(QStringLiteral("trackId")).toLongLong(), 10);
    EXPECT_EQ(item.extras.value(QStringLiteral("path")).toString(), QStringLiteral("song0.mp3"));
    EXPECT_EQ(item.extras.value(QStringLiteral("artworkPath")).toString(),
              QStringLiteral("/music/.ondrel/covers/ab.jpg"));
    // When the resolver finds no artwork, the extra is left out altogether and not stored as an
    // empty text.
    handler->setArtworkPathResolver([](const Track &) { return std::optional<QString>(); });
    EXPECT_FALSE(handler->toMediaItem(t).extras.contains(QStringLiteral("artworkPath")));
}

// The media item of a track whose artwork resolves under "/covers/", spelled out here rather than
// made by the handler: the id in decimal, "" for no artist, a duration only from 1 ms, the
// artwork as a file URI, and the extras.
platform::MediaItem expectedItem(const Track &t)
{
    platform::MediaItem item;
    item.id = QString::number(t.id);
    item.title = t.title;
    item.artist = t.artist.value_or(QString());
    // A duration that is absent or 0 leaves the item's duration empty, the same rule that lets the
    // engine's value fill it in.
    if (t.durationMs && *t.durationMs >= 1)
        item.duration = std::chrono::milliseconds(*t.durationMs);
    item.playable = true;
    item.extras.insert(QStringLiteral("trackId"), QVariant::fromValue<qint64>(t.id));
    item.extras.insert(QStringLiteral("path"), t.path);
    if (t.artworkPath) {
        const QString artwork = QStringLiteral("/covers/") + *t.artworkPath;
        // Joining the strings is enough here, because names such as album0.jpg hold nothing that a
        // URI must escape.
        item.artUri = QUrl(QStringLiteral("file://") + artwork);
        item.extras.insert(QStringLiteral("artworkPath"), artwork);
    }
    return item;
}

TEST_F(HandlerTest, ALongQueueIsBuiltOnWorkersAndOnlyTheNewestRequestApplies)
{
    // Resolvers that hold values only: with them a long queue is built off the UI thread.
    // Tracks of an album share a cover: the artwork follows the stored artwork path.
    const auto artwork = [](const Track &t) {
        return t.artworkPath ? std::optional<QString>(QStringLiteral("/covers/") + *t.artworkPath) : std::nullopt;
    };
    handler->setTrackPathResolver([](const Track &t) { return QStringLiteral("/music/") + t.path; });
    handler->setArtworkPathResolver(artwork);
    // The snapshot hands out resolvers that refer to nothing in the fixture, so a worker thread
    // can call them without sharing state with the UI thread.
    handler->setResolverSnapshot([artwork] {
        return OndrelAudioHandler::QueueResolvers{[](const Track &t) { return QStringLiteral("/music/") + t.path; },
                                                  artwork};
    });
    const QList<Track> first = withCovers(tracks(5000, false));
    QList<Track> second = withCovers(tracks(4000, false));
    QStringList secondTags;
    for (Track &t : second) {
        // The second queue has ids from 100010 on and shares none with the first, so the tags in
        // the engine's log tell which request was loaded.
        t.id += 100000;
        secondTags << QString::number(t.id);
    }

    // Both requests are started before either is awaited, so the second arrives while the first is
    // still being built.
    QCoro::Task<> older = handler->setQueue(first, 3);
    QCoro::Task<> newer = handler->setQueue(second, 7);
    await(std::move(newer));
    // The overtaken request must still finish; its caller is not left waiting although its queue
    // is dropped.
    await(std::move(older));

    // A single load for two requests: the first queue never reached the engine, not even briefly.
    EXPECT_EQ(engine->calls.filter(QStringLiteral("setSources")),
              QStringList{QStringLiteral("setSources [%1] 7").arg(secondTags.join(QLatin1Char(',')))});
    EXPECT_EQ(handler->tracks(), second);
    EXPECT_EQ(handler->currentIndex(), 7);
    ASSERT_EQ(handler->queue().size(), second.size());
    // Each item is compared at its own place, so a part built by a worker and put together in the
    // wrong order would be found. The assertion stops at the first difference.
    for (qsizetype i = 0; i < second.size(); ++i)
        ASSERT_EQ(handler->queue()[i], expectedItem(second[i])) << i;
    const platform::MediaItem &head = handler->queue().first();
    EXPECT_EQ(head.id, QStringLiteral("100010"));
    EXPECT_EQ(head.title, QStringLiteral("Song 0"));
    EXPECT_EQ(head.duration, 60000ms);
    EXPECT_EQ(head.artUri, QUrl(QStringLiteral("file:///covers/album0.jpg")));
    EXPECT_EQ(head.extras.value(QStringLiteral("artworkPath")), QStringLiteral("/covers/album0.jpg"));
    EXPECT_EQ(head.extras.value(QStringLiteral("path")), QStringLiteral("song0.mp3"));
    EXPECT_EQ(handler->queue().last().artUri, std::nullopt) << "the last album has no cover";
    // The current item is the one at the requested index 7 of the new queue, not the one at index
    // 3 of the first request.
    EXPECT_EQ(handler->mediaItem(), handler->queue()[7]);
    EXPECT_FALSE(handler->isSettingQueue());
}

TEST_F(HandlerTest, ALongQueueTakesTheItemsOfTheTracksItSharesWithTheCurrentOne)
{
    const auto path = [](const Track &t) { return QStringLiteral("/music/") + t.path; };
    // Tracks of an album share a cover: the artwork follows the stored artwork path.
    const auto artwork = [](const Track &t) {
        return t.artworkPath ? std::optional<QString>(QStringLiteral("/covers/") + *t.artworkPath) : std::nullopt;
    };
    handler->setTrackPathResolver(path);
    handler->setArtworkPathResolver(artwork);
    handler->setResolverSnapshot([path, artwork] {
        return OndrelAudioHandler::QueueResolvers{path, artwork, QStringLiteral("music")};
    });
    QList<Track> list = withCovers(tracks(3000, false));
    await(handler->setQueue(list, 0));
    // The current item now differs from what its track alone would give. That makes it a trap for
    // the reuse of items further down.
    engine->emitDuration(12345ms); // replaces the current item's duration
    ASSERT_EQ(handler->queue()[0].duration, 12345ms);

    // Another order, a changed track, a new one and a removed one.
    std::reverse(list.begin(), list.end());
    // The changes at 5 and 6 come before the removal at 10 and the insertion at 20, so these
    // indices still hold in the checks. The list is back at 3000 entries afterwards.
    list[5].title = QStringLiteral("Renamed");
    list[6].durationMs.reset();
    list.removeAt(10);
    // The new track shares title and cover with an existing one and differs in id and path, so an
    // item picked by its title would be the wrong one.
    Track added = list.first();
    added.id = 99999;
    added.path = QStringLiteral("new.mp3");
    list.insert(20, added);
    await(handler->setQueue(list, 0));

    EXPECT_EQ(handler->tracks(), list);
    ASSERT_EQ(handler->queue().size(), list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        ASSERT_EQ(handler->queue()[i], expectedItem(list[i])) << i; // the last one has its own duration again
    // The track's own 60000 ms is back, so the 12345 ms from the engine did not travel along with
    // the reused item.
    EXPECT_EQ(handler->queue().last().duration, 60000ms);
    // The id of this track is known from the old queue, but its title has changed, so its old item
    // may not be taken over as it is.
    EXPECT_EQ(handler->queue()[5].title, QStringLiteral("Renamed"));
    EXPECT_EQ(handler->queue()[6].duration, std::nullopt);
    EXPECT_EQ(handler->queue()[20].id, QStringLiteral("99999"));
    EXPECT_EQ(handler->queue()[20].extras.value(QStringLiteral("path")), QStringLiteral("new.mp3"));
}

struct ArtworkCase
{
    const char *path;
    const char *uri; // nullptr: no URI
};
class ArtworkUriTest : public ::testing::TestWithParam<ArtworkCase>
{};

TEST_P(ArtworkUriTest, PathsBecomeUris)
{
    // The function is static and gets the text alone, so no handler or fixture is needed.
    const auto uri = OndrelAudioHandler::artworkUriFromPath(QString::fromUtf8(GetParam().path));
    if (GetParam().uri)
        EXPECT_EQ(uri.value_or(QUrl()).toString(), QString::fromUtf8(GetParam().uri));
    else
        EXPECT_FALSE(uri.has_value());
}

// A Windows path gets forward slashes and a third slash before the drive. Text that already has a
// scheme is kept, while a host with a space and an empty path give no URI. The space in "a b.jpg"
// is the readable form that toString() shows by default.
INSTANTIATE_TEST_SUITE_P(Paths, ArtworkUriTest,
                         ::testing::Values(ArtworkCase{"C:\\Music\\.ondrel\\covers\\a b.jpg",
                                                       "file:///C:/Music/.ondrel/covers/a b.jpg"},
                                           ArtworkCase{"/home/u/cover.png", "file:///home/u/cover.png"},
                                           ArtworkCase{"https://example.org/a.jpg", "https://example.org/a.jpg"},
                                           ArtworkCase{"content://media/1", "content://media/1"},
                                           ArtworkCase{"http://bad host/x", nullptr}, ArtworkCase{"", nullptr}));

// A track without artwork has no path at all, which is a different input from the empty path
// tested above.
TEST(ArtworkUri, AbsentPathGivesNoUri) { EXPECT_FALSE(OndrelAudioHandler::artworkUriFromPath(std::nullopt)); }

TEST(ArtworkUri, LocalPathsBecomeFileUrisEncodedAsQtEncodesThem)
{
    // Known-good encodings: what QUrl::fromLocalFile gives for these paths (Qt 6.4).
    const std::pair<const char *, const char *> cases[] = {
        {"/a/b c.jpg", "file:///a/b%20c.jpg"},
        {"/a/#x?y=1&z.jpg", "file:///a/%23x%3Fy=1&z.jpg"},
        {"/\xc3\xa4/\xc3\xa9.jpg", "file:///%C3%A4/%C3%A9.jpg"},
        {"/a/%20b.jpg", "file:///a/%2520b.jpg"},
        {"/a/[y]{z}|^`<>.jpg", "file:///a/[y]%7Bz%7D%7C%5E%60%3C%3E.jpg"},
        {"/a/../b/./c.jpg", "file:///a/../b/./c.jpg"},
        {"/a//b.jpg", "file:///a//b.jpg"},
        {"//host/share/c.jpg", "file://host/share/c.jpg"},
        {"/x:y@z;w,v=u+t$s!r'q(p)o*n~m.jpg", "file:///x:y@z;w,v=u+t$s!r'q(p)o*n~m.jpg"},
    };
    for (const auto &[path, expected] : cases) {
        const auto uri = OndrelAudioHandler::artworkUriFromPath(QString::fromUtf8(path));
        ASSERT_TRUE(uri.has_value()) << path;
        // The fully encoded form is compared, because the default one would hide the escapes. A
        // percent sign in a file name is itself escaped: "%20b.jpg" becomes "%2520b.jpg" and not a
        // name with a space.
        EXPECT_EQ(uri->toString(QUrl::FullyEncoded), QString::fromUtf8(expected)) << path;
        // The way back must give the very same path; a wrong escape would lead the reader of the
        // URI to another file.
        EXPECT_EQ(uri->toLocalFile(), QString::fromUtf8(path)) << path;
    }
}

// A damaged file is not passed over in silence: the engine, which goes on to the next item by
// itself, is paused and the track that failed is named.
TEST_F(HandlerTest, AnUnplayableItemPausesAndIsNamed)
{
    load(3);
    // Track 1 is started first, so the engine is playing when the failure comes in and the pause
    // has something to stop.
    await(handler->playTrackAt(1));
    engine->calls.clear();
    QList<qint64> unplayable;
    QObject::connect(handler.get(), &OndrelAudioHandler::itemUnplayable,
                     [&](const Track &track) { unplayable << track.id; });
    // The engine's signal is sent from the test itself, with the index of the failed item. The
    // handler turns it into the track, here id 11.
    Q_EMIT engine->itemFailed(1, QStringLiteral("song1.mp3: unrecognized file format"));
    EXPECT_EQ(unplayable, QList<qint64>{11});
    EXPECT_EQ(engine->calls, QStringList{QStringLiteral("pause")});
    EXPECT_FALSE(engine->isPlaying);
    // With three tracks there is nothing at 7, so the handler must check the index before it looks
    // up the track.
    Q_EMIT engine->itemFailed(7, QStringLiteral("not in the queue"));
    EXPECT_EQ(unplayable, QList<qint64>{11}) << "an index outside the queue names nothing";
}

} // namespace
} // namespace ondrel::services
