// The real player, heard: `ondrel` runs under Xvfb with a private PulseAudio daemon whose
// default sink is a null sink (tests/run_with.sh pulse). Three tones of distinct pitch sit in a
// storage remembered in app_settings.json; playerctl drives the player through MPRIS while
// parec records the sink's monitor. The recording must hold the tones of the tracks MPRIS
// reports, in the order play, next, next, previous gives; after a restart "context.json" holds
// the queue, the index, the repeat and shuffle modes and the volume set through MPRIS.
#include "support/pcm_pitch.h"
#include "support/player_process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace Qt::StringLiterals;

namespace ondrel::test {
namespace {

constexpr int kRate = 16000; // recording: mono s16le

const std::map<QString, double> kPitch{{u"low"_s, 330.0}, {u"mid"_s, 550.0}, {u"high"_s, 880.0}};

// The tones heard, in order: runs of at least 200 ms near one of the three pitches.
QStringList tonesHeard(const QByteArray &pcm)
{
    QStringList heard;
    QString run;
    int length = 0;
    auto close = [&] {
        if (!run.isEmpty() && length >= 4 && (heard.isEmpty() || heard.last() != run))
            heard << run;
    };
    for (double pitch : framePitches(pcm, kRate)) {
        QString name;
        for (const auto &[title, hz] : kPitch)
            if (std::abs(pitch - hz) < hz * 0.1)
                name = title;
        if (name == run) {
            ++length;
            continue;
        }
        close();
        run = name;
        length = 1;
    }
    close();
    return heard;
}

class PlayerSoundTest : public ::testing::Test
{
protected:
    TempDir home;
    QString storage = home.file(u"music"_s);
    QProcess player;

    ~PlayerSoundTest() override { quit(); }

    void SetUp() override
    {
        QDir().mkpath(storage);
        for (const auto &[title, hz] : kPitch)
            ASSERT_TRUE(writeTone(QDir(storage).filePath(title + u".mp3"_s), title, hz, 12));
        // The per-user folder remembers the storage; its context asks for repeat one.
        rememberStorage(home, storage, u"e2e-storage"_s);
        QDir().mkpath(storage + u"/.ondrel"_s);
        writeJson(contextFile(),
                  QJsonObject{{u"lastHash"_s, QJsonValue::Null},
                              {u"repeatMode"_s, u"one"_s},
                              {u"shuffleEnabled"_s, false},
                              {u"scope"_s, QJsonObject{{u"type"_s, u"all"_s}, {u"playlistId"_s, QJsonValue::Null}}},
                              {u"queueIds"_s, QJsonArray{}},
                              {u"currentIndex"_s, 0},
                              {u"lastPlayedTrackId"_s, QJsonValue::Null},
                              {u"volume"_s, 0.8}});
    }

    QString contextFile() const { return storage + u"/.ondrel/context.json"_s; }

    QJsonObject context() const
    {
        QFile file(contextFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    void start()
    {
        ASSERT_TRUE(startPlayer(player, home));
        // The storage is opened and scanned, and the saved queue restored, before any screen.
        ASSERT_TRUE(waitUntil([] { return !playerctl({u"metadata"_s, u"title"_s}).isEmpty(); }, 15000));
    }
    void quit() { stopPlayer(player); }

    QString title() { return playerctl({u"metadata"_s, u"title"_s}); }

    QProcess recorder;
    QByteArray pcm; // what the sink's monitor gave so far

    void startRecording()
    {
        recorder.start(u"parec"_s, {u"-d"_s, u"ondrel_sink.monitor"_s, u"--format=s16le"_s, u"--rate=%1"_s.arg(kRate),
                                    u"--channels=1"_s, u"--latency-msec=20"_s, u"--raw"_s});
        ASSERT_TRUE(recorder.waitForStarted(3000));
    }
    // Whether the newest tone in the recording so far is `tone`, heard for at least 200 ms.
    bool lastHeard(const QString &tone)
    {
        pcm += recorder.readAllStandardOutput();
        const QStringList heard = tonesHeard(pcm);
        return !heard.isEmpty() && heard.last() == tone;
    }

    // Sends a command, waits until MPRIS shows another title (or the same, for play) and until
    // that title's tone reaches the sink: however slow the machine, each step is heard.
    QString command(const QString &verb, const QString &before)
    {
        playerctl({verb});
        QString now;
        const bool changed = waitUntil(
            [&] {
                now = title();
                return playerctl({u"status"_s}) == u"Playing"_s && (verb == u"play"_s || now != before);
            },
            5000);
        EXPECT_TRUE(changed) << qPrintable(verb);
        EXPECT_TRUE(waitUntil([&] { return lastHeard(now); }, 10000)) << qPrintable(verb) << " not heard";
        return now;
    }
};

TEST_F(PlayerSoundTest, TransportFromMprisSoundsInQueueOrderAndSurvivesARestart)
{
    start();
    ASSERT_EQ(playerctl({u"status"_s}), u"Paused"_s) << "the restored queue waits to be played";

    startRecording();

    QStringList titles;
    titles << command(u"play"_s, {});
    titles << command(u"next"_s, titles.last());
    titles << command(u"next"_s, titles.last());
    titles << command(u"previous"_s, titles.last());

    // Seek and volume through MPRIS.
    playerctl({u"position"_s, u"4"_s});
    EXPECT_TRUE(waitUntil([] { return playerctl({u"position"_s}).toDouble() >= 3.9; }, 3000));
    playerctl({u"volume"_s, u"0.5"_s});
    EXPECT_TRUE(waitUntil([this] { return std::abs(context().value(u"volume"_s).toDouble() - 0.5) < 1e-6; }, 3000));

    recorder.terminate();
    recorder.waitForFinished(3000);
    pcm += recorder.readAllStandardOutput();
    ASSERT_GT(pcm.size(), kRate * 2) << "at least a second was recorded";

    ASSERT_EQ(titles.size(), 4);
    for (const QString &t : titles)
        ASSERT_TRUE(kPitch.count(t)) << "unknown title " << qPrintable(t);
    EXPECT_EQ(QSet<QString>(titles.begin(), titles.begin() + 3).size(), 3) << "play, next, next: three tracks";
    EXPECT_EQ(titles[3], titles[1]) << "previous returns to the second";
    const QStringList heard = tonesHeard(pcm);
    EXPECT_EQ(heard, titles) << "heard: " << qPrintable(heard.join(u", "_s));

    // What must survive: the queue of three, index 1, repeat one, shuffle off, volume 0.5.
    ASSERT_TRUE(waitUntil([this] { return context().value(u"currentIndex"_s).toInt() == 1; }, 3000));
    const QJsonArray queue = context().value(u"queueIds"_s).toArray();
    ASSERT_EQ(queue.size(), 3);
    quit();

    start();
    EXPECT_EQ(title(), titles[1]) << "the restored queue stands at the second track";
    EXPECT_TRUE(waitUntil([] { return std::abs(playerctl({u"volume"_s}).toDouble() - 0.5) < 0.01; }, 3000));
    // The restored state is written back once the queue is handed to the engine.
    EXPECT_TRUE(waitUntil([this] { return context().value(u"currentIndex"_s).toInt() == 1; }, 5000));
    const QJsonObject saved = context();
    EXPECT_EQ(saved.value(u"queueIds"_s).toArray(), queue);
    EXPECT_EQ(saved.value(u"currentIndex"_s).toInt(), 1);
    EXPECT_EQ(saved.value(u"repeatMode"_s).toString(), u"one"_s);
    EXPECT_FALSE(saved.value(u"shuffleEnabled"_s).toBool());
    EXPECT_DOUBLE_EQ(saved.value(u"volume"_s).toDouble(), 0.5);
}

} // namespace
} // namespace ondrel::test
