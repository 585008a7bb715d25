// The MPRIS service on a private session bus (tests/run_with.sh dbus), driven by playerctl,
// in front of the real handler and libmpv engine (no sound device).
#include "config/log_categories.h"
#include "platform/clock.h"
#include "platform/mpris_media_session.h"
#include "services/audio/mpv_audio_engine.h"
#include "services/audio/ondrel_audio_handler.h"
#include "platform/start_detached.h"
#include "support/audio_fixtures.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>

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
    // The exit code and standard error are not looked at; a command that fails shows up as an
    // unexpected text where the caller compares the result.
    QProcess process;
    process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=ondrel")} + args);
    // The service that has to answer playerctl lives on this thread, so a blocking
    // waitForFinished() would leave both waiting for each other. NotRunning is also the state
    // after a failed start, which ends the wait as well.
    EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Calls `method` of `interface` on this player from a bus connection of its own and waits
// for the answer (so the call has been handled when it returns).
QDBusMessage callPlayer(const QString &interface, const QString &method, const QVariantList &args = {})
{
    // The client has a connection of its own, so the message crosses the bus like one from another
    // process. Qt hands back the open connection when the name is already known, so repeated calls
    // share one client.
    QDBusConnection client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("mpris-test-client"));
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(MprisMediaSession::serviceName),
                                                       QLatin1String(MprisMediaSession::objectPath), interface, method);
    call.setArguments(args);
    // Sent asynchronously because the player that must reply runs on this same thread; a blocking
    // call would keep it from answering until the call timed out.
    QDBusPendingCall pending = client.asyncCall(call);
    EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }));
    return pending.reply();
}

// Reads a property through the standard D-Bus interface. Get answers with a variant inside a
// QDBusVariant, which is unwrapped here so that callers compare plain values. With no usable
// argument in the reply the result is an invalid QVariant, not a crash.
QVariant getProperty(const QString &interface, const QString &name)
{
    const QDBusMessage reply =
        callPlayer(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// Set declares its third argument as a variant, so the value has to be wrapped in a QDBusVariant;
// a bare QString would be sent as a string and not match the signature.
void setPlayerProperty(const QString &name, const QVariant &value)
{
    const QDBusMessage reply =
        callPlayer(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                   {QStringLiteral("org.mpris.MediaPlayer2.Player"), name, QVariant::fromValue(QDBusVariant(value))});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

constexpr int kToneMs = 120'000;

// Gives each test a fresh player: two tracks in the queue, repeat mode all, nothing playing yet,
// and the service attached to the session bus.
class MprisTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp() also keeps the test body from running, so the bodies can use handler
        // and session without checking them.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs a session bus: run through tests/run_with.sh dbus";
        handler = std::make_unique<OndrelAudioHandler>(
            std::make_unique<MpvAudioEngine>(MpvEngineOptions{QStringLiteral("null"), {}, false}), clock);
        session = std::make_unique<MprisMediaSession>();
        // The service is attached while the queue is still empty, so the metadata that playerctl
        // reads later cannot be a copy taken at this point.
        ASSERT_TRUE(session->attach(*handler, platform::MediaSessionConfig{}));
        // Tones far longer than any test: playing in real time, none ends (and moves the queue on)
        // while a test looks at it, however slow the machine.
        const test::AudioFixtures audio(dir.path());
        QList<models::Track> tracks;
        for (int i = 0; i < 2; ++i) {
            models::Track t;
            // The ids 41 and 42 differ from the queue positions 0 and 1, so the expected
            // /app/ondrel/track/41 proves that the path is built from the id and not from the
            // index.
            t.id = 41 + i;
            t.title = i == 0 ? QStringLiteral("First Light") : QStringLiteral("Second Wind");
            t.artist = QStringLiteral("The Testers");
            t.durationMs = kToneMs;
            t.path = QDir(dir.path()).filePath(QStringLiteral("t%1.wav").arg(i));
            audio.makeTone(t.path, kToneMs / 1000.0);
            // No cover is written here; the path only has to come back as a file URL.
            t.artworkPath = QStringLiteral("/covers/%1.jpg").arg(i);
            tracks << t;
        }
        await(handler->setQueue(tracks));
        // The tests count on this mode: it makes "next" wrap from the last track to the first, and
        // it is the "Playlist" that they expect as the starting loop value.
        await(handler->setAppRepeatMode(models::RepeatMode::all));
        // Stands in for the playback controller, which answers these requests with its toggles
        // (covered by the playback controller tests).
        QObject::connect(handler.get(), &platform::BaseAudioHandler::repeatModeRequested, handler.get(),
                         [this](auto mode) {
                             // Counted before it is answered, so that a test can tell a request
                             // that changed nothing from no request at all. A mode other than one
                             // is taken as all.
                             ++repeatRequests;
                             platform::startDetached(handler->setAppRepeatMode(mode == platform::MediaRepeatMode::one
                                                                                   ? models::RepeatMode::one
                                                                                   : models::RepeatMode::all),
                                                     lcPlayback, "Repeat failed:");
                         });
        QObject::connect(handler.get(), &platform::BaseAudioHandler::shuffleRequested, handler.get(),
                         [this](bool enabled) {
                             platform::startDetached(handler->setShuffle(enabled), lcPlayback, "Shuffle failed:");
                         });
    }

    // Members are destroyed in reverse order: the session goes before the handler it is attached
    // to, the handler before the clock it was built with, and the directory with the tones goes
    // last. Keep this order when adding members.
    test::TempDir dir;
    platform::SystemClock clock;
    std::unique_ptr<OndrelAudioHandler> handler;
    std::unique_ptr<MprisMediaSession> session;
    int repeatRequests = 0;
};

TEST_F(MprisTest, ServiceIsListedUnderItsName)
{
    EXPECT_EQ(session->registeredName(), QStringLiteral("org.mpris.MediaPlayer2.ondrel"));
    QProcess list;
    // Started directly and not through playerctl(), whose --player option would narrow the command
    // to this one player.
    list.start(QStringLiteral("playerctl"), {QStringLiteral("--list-all")});
    ASSERT_TRUE(waitUntil([&] { return list.state() == QProcess::NotRunning; }));
    // playerctl leaves out the org.mpris.MediaPlayer2. prefix. Whole lines are compared, so a name
    // that merely contains "ondrel" does not count.
    EXPECT_TRUE(
        QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n')).contains(QStringLiteral("ondrel")));
}

TEST_F(MprisTest, MetadataShowsTheCurrentTrack)
{
    // MPRIS gives the length in microseconds: 120'000 ms times 1000 is 120000000. One format
    // string fetches all the fields in a single run of playerctl.
    EXPECT_EQ(
        playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                   QStringLiteral("{{title}}|{{artist}}|{{mpris:length}}|{{mpris:artUrl}}|{{mpris:trackid}}")})
            .toStdString(),
        "First Light|The Testers|120000000|file:///covers/0.jpg|'/app/ondrel/track/41'"); // playerctl quotes object paths
}

TEST_F(MprisTest, PlayPauseTogglesPlaybackAndStatusFollows)
{
    // Filling the queue does not start playback.
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Paused"));
    // A follower sees the PropertiesChanged signals.
    QProcess follower;
    // With --follow the process keeps running and prints a line for each change, so it cannot go
    // through playerctl(), which waits for the process to end.
    follower.start(QStringLiteral("playerctl"),
                   {QStringLiteral("--player=ondrel"), QStringLiteral("--follow"), QStringLiteral("status")});
    QString followed;
    // The toggle must wait until the follower has printed the starting state. A follower that came
    // up late could print Playing as its first value, without having received a signal. Output may
    // arrive in pieces, so it is collected in `followed`.
    ASSERT_TRUE(waitUntil([&] {
        followed += QString::fromUtf8(follower.readAllStandardOutput());
        return followed.contains(QStringLiteral("Paused"));
    }));

    playerctl({QStringLiteral("play-pause")});
    // The end of the command does not by itself prove that playback has changed, so the handler is
    // awaited before the status is read back.
    ASSERT_TRUE(waitUntil([&] { return handler->isPlaying(); }));
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));
    ASSERT_TRUE(waitUntil([&] {
        followed += QString::fromUtf8(follower.readAllStandardOutput());
        return followed.contains(QStringLiteral("Playing"));
    }));

    // `followed` still holds the first Paused and would match at once, so the way back is checked
    // through the handler and a new status call.
    playerctl({QStringLiteral("play-pause")});
    ASSERT_TRUE(waitUntil([&] { return !handler->isPlaying(); }));
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Paused"));
    // The follower does not end on its own. It is ended here because a QProcess destroyed while
    // running kills its process with a warning.
    follower.kill();
    follower.waitForFinished();
}

TEST_F(MprisTest, NextMovesToTheFollowingTrackAndWraps)
{
    playerctl({QStringLiteral("next")});
    // Handler and engine each keep an index, and both must have arrived at 1 before the title is
    // read.
    ASSERT_TRUE(waitUntil([&] { return handler->currentIndex() == 1 && handler->engine().currentIndex() == 1; }));
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("title")}), QStringLiteral("Second Wind"));
    // The player was paused until now, so "next" has to start playback too.
    EXPECT_TRUE(handler->isPlaying());
    // From index 1, the last, "next" leads to 0; "previous" from 0 then wraps the other way, to 1.
    playerctl({QStringLiteral("next")});
    ASSERT_TRUE(waitUntil([&] { return handler->currentIndex() == 0; }));
    playerctl({QStringLiteral("previous")});
    ASSERT_TRUE(waitUntil([&] { return handler->currentIndex() == 1; }));
}

TEST_F(MprisTest, VolumeAndPositionTravelBothWays)
{
    playerctl({QStringLiteral("volume"), QStringLiteral("0.4")});
    // The volume is compared with a tolerance, since 0.4 has no exact binary form. What playerctl
    // prints is rounded decimal text, which reads back as the same double as the literal.
    ASSERT_TRUE(waitUntil([&] { return qFuzzyCompare(handler->volume(), 0.4); }));
    EXPECT_EQ(playerctl({QStringLiteral("volume")}).toDouble(), 0.4);
    playerctl({QStringLiteral("position"), QStringLiteral("0.5")});
    // playerctl takes seconds, so 0.5 means 500 ms. Waiting for 400 ms leaves room for a seek that
    // lands a little early, and the reading below may lie between 0.25 and 0.75 because playback
    // can move on.
    ASSERT_TRUE(waitUntil([&] { return handler->position() >= 400ms; }));
    EXPECT_NEAR(playerctl({QStringLiteral("position")}).toDouble(), 0.5, 0.25);
}

TEST_F(MprisTest, LoopAndShuffleSetFromTheBusReachThePlayer)
{
    EXPECT_EQ(playerctl({QStringLiteral("loop")}), QStringLiteral("Playlist"));
    EXPECT_EQ(playerctl({QStringLiteral("shuffle")}), QStringLiteral("Off"));
    // Holds one command and the whole state expected after it, so a loop command that disturbs
    // shuffle is caught, and the reverse.
    struct Step
    {
        const char *command;
        const char *value;
        models::RepeatMode repeat;
        bool shuffle;
    };
    // The steps build on each other and must stay in order. Toggle writes the opposite of the
    // current value: after On the first Toggle gives false, the second true. Shuffle is tried
    // while repeat is one, which is not the starting mode, so a reset to all would show.
    for (const Step &step :
         {Step{"loop", "Track", models::RepeatMode::one, false},
          Step{"loop", "Playlist", models::RepeatMode::all, false},
          Step{"loop", "Track", models::RepeatMode::one, false}, Step{"shuffle", "On", models::RepeatMode::one, true},
          Step{"shuffle", "Toggle", models::RepeatMode::one, false},
          Step{"shuffle", "Toggle", models::RepeatMode::one, true},
          Step{"shuffle", "Off", models::RepeatMode::one, false}}) {
        SCOPED_TRACE(std::string(step.command) + " " + step.value);
        playerctl({QString::fromLatin1(step.command), QString::fromLatin1(step.value)});
        ASSERT_TRUE(waitUntil(
            [&] { return handler->repeatMode() == step.repeat && handler->shuffleEnabled() == step.shuffle; }));
        EXPECT_EQ(playerctl({QStringLiteral("loop")}),
                  step.repeat == models::RepeatMode::one ? QStringLiteral("Track") : QStringLiteral("Playlist"));
        EXPECT_EQ(playerctl({QStringLiteral("shuffle")}), step.shuffle ? QStringLiteral("On") : QStringLiteral("Off"));
    }
}

TEST_F(MprisTest, LoopNoneKeepsTheCurrentRepeatMode)
{
    // Both modes are needed: if None were taken as all, a player already in all would look
    // unchanged, while one in mode one would switch.
    for (const auto mode : {models::RepeatMode::one, models::RepeatMode::all}) {
        await(handler->setAppRepeatMode(mode));
        // Read after the mode is set, so that only requests caused by the write below can make a
        // difference.
        const int before = repeatRequests;
        setPlayerProperty(QStringLiteral("LoopStatus"), QStringLiteral("None")); // answered: handled
        EXPECT_EQ(repeatRequests, before);
        EXPECT_EQ(handler->repeatMode(), mode);
        EXPECT_EQ(getProperty(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("LoopStatus")),
                  mode == models::RepeatMode::one ? QStringLiteral("Track") : QStringLiteral("Playlist"));
    }
}

TEST_F(MprisTest, LoopAndShuffleChangedInThePlayerAreSignalled)
{
    QProcess loop;
    QProcess shuffle;
    loop.start(QStringLiteral("playerctl"),
               {QStringLiteral("--player=ondrel"), QStringLiteral("--follow"), QStringLiteral("loop")});
    shuffle.start(QStringLiteral("playerctl"),
                  {QStringLiteral("--player=ondrel"), QStringLiteral("--follow"), QStringLiteral("shuffle")});
    QString loopSeen;
    QString shuffleSeen;
    // Earlier lines stay in the buffers, so this tells that a value was printed at some time, not
    // that it is the latest. Each call therefore has to ask for values that were not printed
    // before.
    const auto saw = [&](const QString &loopText, const QString &shuffleText) {
        return waitUntil([&] {
            loopSeen += QString::fromUtf8(loop.readAllStandardOutput());
            shuffleSeen += QString::fromUtf8(shuffle.readAllStandardOutput());
            return loopSeen.split(QLatin1Char('\n')).contains(loopText)
                   && shuffleSeen.split(QLatin1Char('\n')).contains(shuffleText);
        });
    };
    // Both followers must have shown the starting values, so that Track and On can only come from
    // later changes.
    ASSERT_TRUE(saw(QStringLiteral("Playlist"), QStringLiteral("Off")));

    // These calls go to the handler directly, so the change begins in the player and not on the
    // bus.
    await(handler->setAppRepeatMode(models::RepeatMode::one));
    await(handler->setShuffle(true));
    EXPECT_TRUE(saw(QStringLiteral("Track"), QStringLiteral("On")));
    EXPECT_EQ(handler->playbackState().repeatMode, platform::MediaRepeatMode::one);
    EXPECT_TRUE(handler->playbackState().shuffleEnabled);
    for (QProcess *follower : {&loop, &shuffle}) {
        follower->kill();
        follower->waitForFinished();
    }
}

TEST_F(MprisTest, RaiseAndQuitReachTheirHandler)
{
    const QString root = QStringLiteral("org.mpris.MediaPlayer2");
    EXPECT_EQ(getProperty(root, QStringLiteral("CanRaise")), QVariant(true));
    EXPECT_EQ(getProperty(root, QStringLiteral("CanQuit")), QVariant(true));
    // A spy records only what is emitted after it was made, so both exist before the first call.
    QSignalSpy raised(handler.get(), &platform::BaseAudioHandler::raiseRequested);
    QSignalSpy quit(handler.get(), &platform::BaseAudioHandler::quitRequested);
    callPlayer(root, QStringLiteral("Raise"));
    EXPECT_EQ(raised.count(), 1);
    EXPECT_EQ(quit.count(), 0);
    callPlayer(root, QStringLiteral("Quit"));
    EXPECT_EQ(raised.count(), 1);
    EXPECT_EQ(quit.count(), 1);
}

// Does without the MprisTest fixture, so it also runs where there is no session bus. A
// QDBusConnection made from a name that was never opened is not connected, and attach() must
// answer that with false and leave the session inactive.
TEST(MprisWithoutBus, AttachFailsQuietly)
{
    platform::SystemClock clock;
    OndrelAudioHandler handler(std::make_unique<MpvAudioEngine>(MpvEngineOptions{QStringLiteral("null"), {}, false}),
                               clock);
    MprisMediaSession session(QDBusConnection(QStringLiteral("no-such-connection")));
    EXPECT_FALSE(session.attach(handler, platform::MediaSessionConfig{}));
    EXPECT_FALSE(session.isActive());
}

} // namespace
} // namespace ondrel::services
