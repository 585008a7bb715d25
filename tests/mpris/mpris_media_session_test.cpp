// The MPRIS service on a private session bus (tests/run_with.sh dbus), driven by playerctl,
// in front of the real handler and libmpv engine (no sound device).
#include "platform/clock.h"
#include "platform/mpris_media_session.h"
#include "services/audio/mpv_audio_engine.h"
#include "services/audio/ondrel_audio_handler.h"
#include "support/audio_fixtures.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace ondrel::services {
namespace {

using platform::MprisMediaSession;

using namespace std::chrono_literals;
using test::await;
using test::waitUntil;

// Runs playerctl against this player while the event loop answers its bus calls.
QString playerctl(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=ondrel")} + args);
    EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

constexpr int kToneMs = 120'000;

class MprisTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs a session bus: run through tests/run_with.sh dbus";
        handler = std::make_unique<OndrelAudioHandler>(
            std::make_unique<MpvAudioEngine>(MpvEngineOptions{QStringLiteral("null"), {}, false}), clock);
        session = std::make_unique<MprisMediaSession>();
        ASSERT_TRUE(session->attach(*handler, MediaSessionConfig{}));
        // Tones far longer than any test: playing in real time, none ends (and moves the queue on)
        // while a test looks at it, however slow the machine.
        const test::AudioFixtures audio(dir.path());
        QList<models::Track> tracks;
        for (int i = 0; i < 2; ++i) {
            models::Track t;
            t.id = 41 + i;
            t.title = i == 0 ? QStringLiteral("First Light") : QStringLiteral("Second Wind");
            t.artist = QStringLiteral("The Testers");
            t.durationMs = kToneMs;
            t.path = QDir(dir.path()).filePath(QStringLiteral("t%1.wav").arg(i));
            audio.makeTone(t.path, kToneMs / 1000.0);
            t.artworkPath = QStringLiteral("/covers/%1.jpg").arg(i);
            tracks << t;
        }
        await(handler->setQueue(tracks));
        await(handler->setAppRepeatMode(models::RepeatMode::all));
    }

    test::TempDir dir;
    platform::SystemClock clock;
    std::unique_ptr<OndrelAudioHandler> handler;
    std::unique_ptr<MprisMediaSession> session;
};

TEST_F(MprisTest, ServiceIsListedUnderItsName)
{
    EXPECT_EQ(session->registeredName(), QStringLiteral("org.mpris.MediaPlayer2.ondrel"));
    QProcess list;
    list.start(QStringLiteral("playerctl"), {QStringLiteral("--list-all")});
    ASSERT_TRUE(waitUntil([&] { return list.state() == QProcess::NotRunning; }));
    EXPECT_TRUE(
        QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n')).contains(QStringLiteral("ondrel")));
}

TEST_F(MprisTest, MetadataShowsTheCurrentTrack)
{
    EXPECT_EQ(
        playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                   QStringLiteral("{{title}}|{{artist}}|{{mpris:length}}|{{mpris:artUrl}}|{{mpris:trackid}}")})
            .toStdString(),
        "First Light|The Testers|120000000|file:///covers/0.jpg|'/app/ondrel/track/41'"); // playerctl quotes object paths
}

TEST_F(MprisTest, PlayPauseTogglesPlaybackAndStatusFollows)
{
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Paused"));
    // A follower sees the PropertiesChanged signals.
    QProcess follower;
    follower.start(QStringLiteral("playerctl"),
                   {QStringLiteral("--player=ondrel"), QStringLiteral("--follow"), QStringLiteral("status")});
    QString followed;
    ASSERT_TRUE(waitUntil([&] {
        followed += QString::fromUtf8(follower.readAllStandardOutput());
        return followed.contains(QStringLiteral("Paused"));
    }));

    playerctl({QStringLiteral("play-pause")});
    ASSERT_TRUE(waitUntil([&] { return handler->isPlaying(); }));
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));
    ASSERT_TRUE(waitUntil([&] {
        followed += QString::fromUtf8(follower.readAllStandardOutput());
        return followed.contains(QStringLiteral("Playing"));
    }));

    playerctl({QStringLiteral("play-pause")});
    ASSERT_TRUE(waitUntil([&] { return !handler->isPlaying(); }));
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Paused"));
    follower.kill();
    follower.waitForFinished();
}

TEST_F(MprisTest, NextMovesToTheFollowingTrackAndWraps)
{
    playerctl({QStringLiteral("next")});
    ASSERT_TRUE(waitUntil([&] { return handler->currentIndex() == 1 && handler->engine().currentIndex() == 1; }));
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("title")}), QStringLiteral("Second Wind"));
    EXPECT_TRUE(handler->isPlaying());
    playerctl({QStringLiteral("next")});
    ASSERT_TRUE(waitUntil([&] { return handler->currentIndex() == 0; }));
    playerctl({QStringLiteral("previous")});
    ASSERT_TRUE(waitUntil([&] { return handler->currentIndex() == 1; }));
}

TEST_F(MprisTest, VolumeAndPositionTravelBothWays)
{
    playerctl({QStringLiteral("volume"), QStringLiteral("0.4")});
    ASSERT_TRUE(waitUntil([&] { return qFuzzyCompare(handler->volume(), 0.4); }));
    EXPECT_EQ(playerctl({QStringLiteral("volume")}).toDouble(), 0.4);
    playerctl({QStringLiteral("position"), QStringLiteral("0.5")});
    ASSERT_TRUE(waitUntil([&] { return handler->position() >= 400ms; }));
    EXPECT_NEAR(playerctl({QStringLiteral("position")}).toDouble(), 0.5, 0.25);
}

TEST(MprisWithoutBus, AttachFailsQuietly)
{
    platform::SystemClock clock;
    OndrelAudioHandler handler(std::make_unique<MpvAudioEngine>(MpvEngineOptions{QStringLiteral("null"), {}, false}),
                               clock);
    MprisMediaSession session(QDBusConnection(QStringLiteral("no-such-connection")));
    EXPECT_FALSE(session.attach(handler, MediaSessionConfig{}));
    EXPECT_FALSE(session.isActive());
}

} // namespace
} // namespace ondrel::services
