// MpvAudioEngine against the real libmpv, without a sound device (ao=null), plus one run
// that records to a WAV (ao=pcm) to prove that sound comes out.
#include "audio_fixture_helpers.h"
#include "platform/native_file_name.h"
#include "services/audio/mpv_audio_engine.h"
#include "support/audio_fixtures.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace ondrel::services {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::waitUntil;

// The null output needs no sound device, and the empty second field names no recording. An untimed
// engine may run faster than real time, which suits tests that wait for the end of tracks.
MpvEngineOptions silent(bool untimed = false) { return MpvEngineOptions{QStringLiteral("null"), {}, untimed}; }

// Tags count from 1, so the source at index 0 has tag 1 and a mix-up of tag and index would show.
QList<AudioSource> sources(const QStringList &paths)
{
    QList<AudioSource> list;
    for (int i = 0; i < paths.size(); ++i)
        list.append(AudioSource{paths[i], i + 1});
    return list;
}

// The folder belongs to the fixture and the engines are locals of the test bodies, so an engine is
// gone before the files it may hold open are removed.
class MpvAudioEngineTest : public ::testing::Test
{
protected:
    // The format is passed on through the extension in the name alone, which is how the format
    // tests below get their mp3 or flac file.
    QString tone(const QString &name, double seconds = 0.6, int frequency = 440)
    {
        const QString path = QDir(dir.path()).filePath(name);
        test::AudioFixtures(dir.path()).makeTone(path, seconds, {}, {}, {double(frequency), 2});
        return path;
    }
    test::TempDir dir;
};

// Every queue format of the library decodes; the duration is the file's real length.
class MpvFormatTest : public MpvAudioEngineTest, public ::testing::WithParamInterface<const char *>
{};

TEST_P(MpvFormatTest, LoadsAndReportsItsRealDuration)
{
    const QString file = tone(QStringLiteral("tone.") + QLatin1String(GetParam()), 0.8);
    MpvAudioEngine engine(silent());
    await(engine.setSources(sources({file}), 0));
    EXPECT_EQ(engine.processingState(), ProcessingState::ready);
    EXPECT_EQ(engine.currentIndex(), 0);
    // The duration may arrive after the load has finished, so it is waited for. The assertion also
    // guards the dereference in the next check.
    ASSERT_TRUE(waitUntil([&] { return engine.duration().has_value(); }));
    // The tone lasts 0.8 s, so 740 to 860 ms pass; lossy formats may add some padding to the real
    // length.
    EXPECT_NEAR(double(engine.duration()->count()), 800.0, 60.0);
    EXPECT_FALSE(engine.playing()) << "loading a queue does not start playback";
}

INSTANTIATE_TEST_SUITE_P(Formats, MpvFormatTest, ::testing::Values("wav", "mp3", "flac", "ogg", "m4a"));

TEST_F(MpvAudioEngineTest, StartsAtTheRequestedIndexAndPlays)
{
    MpvAudioEngine engine(silent());
    // The last of three items is asked for, so an engine that ignores the index and starts at 0
    // fails here.
    await(engine.setSources(
        sources({tone(QStringLiteral("a.wav")), tone(QStringLiteral("b.wav")), tone(QStringLiteral("c.wav"))}), 2));
    EXPECT_EQ(engine.currentIndex(), 2);
    await(engine.play());
    // The playing flag alone could be set without any progress; a position past 100 ms shows that
    // the track really runs.
    ASSERT_TRUE(waitUntil([&] { return engine.playing() && engine.position() > 100ms; }));
}

TEST_F(MpvAudioEngineTest, CorruptFileIsAnEngineErrorNotAHang)
{
    MpvAudioEngine engine(silent());
    QStringList errors;
    // Connected before the load, because the error is reported while the load is still being
    // awaited.
    QObject::connect(&engine, &AudioEngine::errorOccurred, [&](const QString &m) { errors << m; });
    const QString bad = test::makeCorruptAudio(dir.path(), QStringLiteral("broken.mp3"));
    // A failed load shows twice: as an exception from the awaited task and as a signal that names
    // the file. The good second item does not rescue the load, since index 0 was asked for.
    EXPECT_THROW(await(engine.setSources(sources({bad, tone(QStringLiteral("ok.wav"))}), 0)), AudioEngineError);
    EXPECT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.first().contains(QStringLiteral("broken.mp3")));
    // The engine is still usable.
    await(engine.setSources(sources({tone(QStringLiteral("ok2.wav"))}), 0));
    EXPECT_EQ(engine.processingState(), ProcessingState::ready);
}

// A file whose name is not UTF-8 (a Latin-1 name from an old drive) plays from the path the
// library keeps for it.
TEST_F(MpvAudioEngineTest, AFileWhoseNameIsNotUtf8Plays)
{
    // Long enough that the track is still playing whenever the wait looks (a 0.6 s tone could
    // end between two looks on a busy machine).
    const QString made = tone(QStringLiteral("made.mp3"), 5.0);
    // The single byte E9 is an accented e in Latin-1 and is not valid UTF-8 before a full stop.
    // The name is put together as bytes, since a QString could not hold it unchanged.
    const QByteArray raw = QFile::encodeName(dir.path()) + "/caf\xE9.mp3";
    // The C function takes the bytes as they are, without a conversion of the name by Qt on the
    // way.
    ASSERT_EQ(std::rename(QFile::encodeName(made).constData(), raw.constData()), 0);
    MpvAudioEngine engine(silent());
    await(engine.setSources(sources({platform::NativeFileName::decode(raw)}), 0));
    EXPECT_EQ(engine.processingState(), ProcessingState::ready);
    await(engine.play());
    ASSERT_TRUE(waitUntil([&] { return engine.playing() && engine.position() > 100ms; }))
        << "playing " << engine.playing() << ", position " << engine.position().count() << " ms";
}

TEST_F(MpvAudioEngineTest, MissingFileIsAnEngineError)
{
    MpvAudioEngine engine(silent());
    EXPECT_THROW(await(engine.setSources(sources({dir.file(QStringLiteral("gone.mp3"))}), 0)), AudioEngineError);
}

// One run of the loop test. For a repeated single item the list is empty, because that run counts
// restarts and expects no index change.
struct LoopCase
{
    LoopMode mode;
    int start;
    QList<int> expectedIndices; // the first index changes after play
};

class MpvLoopTest : public MpvAudioEngineTest, public ::testing::WithParamInterface<LoopCase>
{};

TEST_P(MpvLoopTest, EndOfTrackFollowsTheLoopMode)
{
    const LoopCase c = GetParam();
    // A repeated item is watched in real time: faster than that, position updates are too sparse.
    MpvAudioEngine engine(silent(c.mode != LoopMode::one));
    await(engine.setSources(sources({tone(QStringLiteral("a.wav"), 0.5), tone(QStringLiteral("b.wav"), 0.5),
                                     tone(QStringLiteral("c.wav"), 0.5)}),
                            c.start));
    await(engine.setLoopMode(c.mode));
    QList<int> indices;
    int restarts = 0;
    std::chrono::milliseconds last{0};
    // Connected after the load, so the starting index is not in the list and the first entry is
    // the first real change.
    QObject::connect(&engine, &AudioEngine::currentIndexChanged, [&](std::optional<int> i) {
        if (i)
            indices << *i;
    });
    QObject::connect(&engine, &AudioEngine::positionChanged, [&](std::chrono::milliseconds p) {
        // A restart is a fall of more than 200 ms: from 450 to 20 ms counts, from 450 to 300 ms is
        // taken as jitter.
        if (p + 200ms < last)
            ++restarts;
        last = p;
    });
    await(engine.play());
    if (c.mode == LoopMode::one) {
        ASSERT_TRUE(waitUntil([&] { return restarts >= 1; }));
        EXPECT_TRUE(indices.isEmpty()) << "the current item repeats";
        EXPECT_EQ(engine.currentIndex(), c.start);
    } else {
        ASSERT_TRUE(waitUntil([&] { return indices.size() >= c.expectedIndices.size(); }));
        // The queue goes round without end and may have moved on past the expected changes, so
        // just the first ones are compared.
        EXPECT_EQ(indices.mid(0, c.expectedIndices.size()), c.expectedIndices);
    }
}

// From index 1 the whole queue gives 2, then wraps to 0, 1 and 2. Four changes are enough to see
// the wrap and the order after it.
INSTANTIATE_TEST_SUITE_P(Modes, MpvLoopTest,
                         ::testing::Values(LoopCase{LoopMode::all, 1, {2, 0, 1, 2}}, LoopCase{LoopMode::one, 1, {}}));

TEST_F(MpvAudioEngineTest, StopsAtTheEndWithoutLoopAndReportsCompleted)
{
    MpvAudioEngine engine(silent(true));
    await(engine.setSources(sources({tone(QStringLiteral("a.wav"), 0.5), tone(QStringLiteral("b.wav"), 0.5)}), 0));
    await(engine.play());
    ASSERT_TRUE(waitUntil([&] { return engine.processingState() == ProcessingState::completed; }));
    // Completion leaves the index on the last item; it neither wraps to 0 nor becomes empty.
    EXPECT_EQ(engine.currentIndex(), 1);
}

TEST_F(MpvAudioEngineTest, ShuffleOrderIsFollowedAndIndicesStayInQueueOrder)
{
    MpvAudioEngine engine(silent(true));
    QStringList files;
    for (int i = 0; i < 5; ++i)
        files << tone(QStringLiteral("t%1.wav").arg(i), 0.5, 300 + 100 * i);
    // Starting at 3 makes the rule visible that the current item leads the shuffle order; at 0 the
    // plain queue order would pass too.
    await(engine.setSources(sources(files), 3));
    await(engine.setLoopMode(LoopMode::all));
    await(engine.setShuffleModeEnabled(true));
    const QList<int> order = engine.playOrder();
    ASSERT_EQ(order.size(), 5);
    EXPECT_EQ(order.first(), 3) << "the current item stays first";
    // Sorting a copy shows that the order holds each index exactly once, whatever the random draw
    // was.
    QList<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (QList<int>{0, 1, 2, 3, 4}));

    // The list starts with 3 by hand, because the signal reports changes and the item that is
    // already current brings none.
    QList<int> played{3};
    QObject::connect(&engine, &AudioEngine::currentIndexChanged, [&](std::optional<int> i) {
        if (i)
            played << *i;
    });
    await(engine.play());
    // Six entries are the five of one full round and the first of the next, which is what the wrap
    // check needs.
    ASSERT_TRUE(waitUntil([&] { return played.size() >= 6; }));
    EXPECT_EQ(played.mid(0, 5), order);
    EXPECT_EQ(played[5], order[0]) << "wraps to the first of the shuffle order";

    await(engine.shuffle());
    // The queue has moved on since the start, so the leading entry is compared with the index the
    // engine gives now and not with 3.
    EXPECT_EQ(engine.playOrder().first(), *engine.currentIndex());
    await(engine.setShuffleModeEnabled(false));
    EXPECT_EQ(engine.playOrder(), (QList<int>{0, 1, 2, 3, 4}));
}

TEST_F(MpvAudioEngineTest, TheInstalledSourceDecidesTheShuffleOrders)
{
    MpvAudioEngine engine(silent());
    QList<std::optional<int>> firsts;
    // The source gets the number of items and the index that should come first. It returns a fixed
    // order for three items, so the engine's order can be known in advance.
    engine.setShuffleOrderSource([&](int n, std::optional<int> first) {
        firsts << first;
        return n == 3 ? std::vector<int>{1, 2, 0} : std::vector<int>{};
    });
    QStringList files;
    for (int i = 0; i < 3; ++i)
        files << tone(QStringLiteral("s%1.wav").arg(i), 0.5);
    await(engine.setSources(sources(files), 1));
    await(engine.setShuffleModeEnabled(true));
    EXPECT_EQ(engine.playOrder(), (QList<int>{1, 2, 0}));
    // The single entry shows that loading the queue drew nothing, that switching shuffle on drew
    // once, and that the current index 1 was passed along.
    EXPECT_EQ(firsts, (QList<std::optional<int>>{1}));
}

TEST_F(MpvAudioEngineTest, ANewQueueAroundThePlayingItemKeepsItPlayingAndOrdersWhatFollows)
{
    MpvAudioEngine engine(silent());
    QStringList files;
    // Tracks of 10 s on a timed engine cannot run out during the test, so an index change can come
    // from the new queue alone.
    for (int i = 0; i < 4; ++i)
        files << tone(QStringLiteral("q%1.wav").arg(i), 10, 300 + 100 * i);
    const QList<AudioSource> all = sources(files);
    await(engine.setSources(all, 2));
    await(engine.setShuffleModeEnabled(true));
    await(engine.play());
    ASSERT_TRUE(
        waitUntil([&] { return engine.processingState() == ProcessingState::ready && engine.position() > 500ms; }));
    const auto before = engine.position();
    QList<ProcessingState> states;
    // Connected once playback runs, so a loading state in this list must come from one of the
    // queue changes below and not from the first load.
    QObject::connect(&engine, &AudioEngine::playbackEventChanged,
                     [&](const PlaybackEvent &e) { states << e.processingState; });

    // The first item goes: the playing one (q2) is now at 1.
    await(engine.replaceSourcesAround({all[1], all[2], all[3]}, 1));
    EXPECT_EQ(engine.currentIndex(), 1);
    EXPECT_FALSE(states.contains(ProcessingState::loading));
    // The position may not fall behind the one noted before the change; a reload of the same file
    // would start again near 0.
    EXPECT_GE(engine.position(), before);
    QList<int> order = engine.playOrder();
    EXPECT_EQ(order.first(), 1) << "the playing item stays first";
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (QList<int>{0, 1, 2}));
    // A position that merely stays could belong to a stalled track, so it must also move on by 200
    // ms.
    ASSERT_TRUE(waitUntil([&] { return engine.position() > before + 200ms; }));
    EXPECT_TRUE(engine.playing());

    // Another file at the index: it is loaded from its start.
    await(engine.replaceSourcesAround({all[0], all[3]}, 0));
    EXPECT_EQ(engine.currentIndex(), 0);
    EXPECT_TRUE(states.contains(ProcessingState::loading));
    // The earlier position was over 500 ms, so a smaller one shows that the new file did not
    // inherit it.
    EXPECT_LT(engine.position(), before);
}

TEST_F(MpvAudioEngineTest, SeekToAnotherItemReportsItsIndex)
{
    MpvAudioEngine engine(silent());
    await(engine.setSources(sources({tone(QStringLiteral("a.wav"), 1.0), tone(QStringLiteral("b.wav"), 1.0)}), 0));
    // The jump names both the item and the place in it. Playback was not started, so the position
    // comes from the seek.
    await(engine.seek(300ms, 1));
    ASSERT_TRUE(
        waitUntil([&] { return engine.currentIndex() == 1 && engine.processingState() == ProcessingState::ready; }));
    // The limit is 50 ms below the target, which leaves room for where the seek lands.
    ASSERT_TRUE(waitUntil([&] { return engine.position() >= 250ms; }));
    // Index 7 is outside the queue of two and must fail loudly instead of being clamped.
    EXPECT_THROW(await(engine.seek(0ms, 7)), AudioEngineError);
}

TEST_F(MpvAudioEngineTest, SoundComesOut)
{
    const QString recording = dir.file(QStringLiteral("out.wav"));
    const QString quiet = tone(QStringLiteral("quiet.wav"), 0.6);
    {
        // This engine writes its output to the file. It has a scope of its own, because the
        // recording must be complete before it is measured.
        MpvAudioEngine engine(MpvEngineOptions{QStringLiteral("pcm"), recording, false});
        await(engine.setSources(sources({quiet}), 0));
        await(engine.setVolume(1.0));
        await(engine.play());
        ASSERT_TRUE(waitUntil([&] { return engine.processingState() == ProcessingState::completed; }));
    } // the WAV is finalised when the engine is destroyed
    const double rms = test::wavRms(recording);
    // A peak of 0.125 divided by the square root of 2 gives 0.088, so the limit of 0.05 lies well
    // below the tone and well above silence.
    EXPECT_GT(rms, 0.05) << "ffmpeg's sine is at 1/8 full scale (RMS about 0.088)";

    // Volume zero records silence: the same check tells sound from none.
    const QString muted = dir.file(QStringLiteral("muted.wav"));
    {
        MpvAudioEngine engine(MpvEngineOptions{QStringLiteral("pcm"), muted, false});
        // The volume is set before the load, so that no sample at full volume gets into the
        // recording.
        await(engine.setVolume(0.0));
        await(engine.setSources(sources({quiet}), 0));
        await(engine.play());
        ASSERT_TRUE(waitUntil([&] { return engine.processingState() == ProcessingState::completed; }));
    }
    EXPECT_LT(test::wavRms(muted), 0.001);
}

// A damaged file reached by a jump is reported with its queue index: mpv goes on to the next
// file by itself, so the listener must learn which one failed.
TEST_F(MpvAudioEngineTest, AJumpToADamagedFileReportsItsIndex)
{
    MpvAudioEngine engine(silent());
    QList<int> failed;
    QObject::connect(&engine, &AudioEngine::itemFailed, [&](int index, const QString &) { failed << index; });
    const QString bad = test::makeCorruptAudio(dir.path(), QStringLiteral("broken.mp3"));
    // The first tone lasts 5 s, so the jump and not the end of the track leads to the damaged
    // file.
    await(engine.setSources(sources({tone(QStringLiteral("a.wav"), 5.0), bad, tone(QStringLiteral("c.wav"))}), 0));
    await(engine.play());
    await(engine.seek(0ms, 1));
    ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }));
    // Exactly one report is expected, with the index of the damaged file and not that of the item
    // mpv went on to.
    EXPECT_EQ(failed, QList<int>{1});
}

} // namespace
} // namespace ondrel::services
