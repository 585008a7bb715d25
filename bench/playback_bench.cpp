// Playback latency: from a play request to the engine reporting playback (its position moving)
// for a local file, through OndrelAudioHandler on libmpv without a sound device (ao=null, real
// time). Median of 20 runs per case; prints figures, asserts nothing. mpv reports time-pos about
// every 50 ms, which is the floor of these figures.
#include "platform/clock.h"
#include "services/audio/mpv_audio_engine.h"
#include "services/audio/ondrel_audio_handler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>

using namespace ondrel;
using namespace std::chrono_literals;

namespace {

// Writes a 3-second 440 Hz stereo tone into `folder` and returns its path. ffmpeg picks the format
// from the extension of `name`, and execute() blocks until it exits, so encoding is over before
// any timer starts.
QString makeTone(const QString &folder, const QString &name)
{
    const QString path = folder + QLatin1Char('/') + name;
    QProcess::execute(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                       QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=3"),
                       QStringLiteral("-ac"), QStringLiteral("2"), path});
    return path;
}

// Runs a coroutine to its end from plain code by pumping the event loop, so queued signals and
// timers are also delivered while it waits.
void runTask(QCoro::Task<> task)
{
    bool done = false;
    // The task and the flag are parameters, so they are kept in the coroutine's own frame; `done`
    // outlives it because the loop below returns only once the flag is set.
    auto wrapper = [](QCoro::Task<> t, bool &flag) -> QCoro::Task<> {
        co_await std::move(t);
        flag = true;
    };
    wrapper(std::move(task), done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

// Milliseconds (since `timer` started) until the handler reports a moving position while playing.
double waitForPlayback(services::OndrelAudioHandler &handler, const QElapsedTimer &timer)
{
    // The loop is also the context of the connection and of the timeout, so neither can fire into
    // this frame after it returns.
    QEventLoop loop;
    double elapsed = -1;
    auto connection = QObject::connect(&handler, &services::OndrelAudioHandler::positionChanged, &loop,
                                       [&](std::chrono::milliseconds p) {
                                           // A position of 0 does not count as playback, and the
                                           // `elapsed < 0` test keeps the first match if more
                                           // signals arrive before the loop quits.
                                           if (handler.isPlaying() && p > 0ms && elapsed < 0) {
                                               elapsed = double(timer.nsecsElapsed()) / 1e6;
                                               loop.quit();
                                           }
                                       });
    // Gives up after 5 seconds, in which case -1 is returned.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return elapsed;
}

// Takes a copy to sort and needs at least one sample. With 20 samples the median is index 10, the
// upper of the two middle values.
void report(const char *name, std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    std::printf("%-44s median %7.1f ms   min %7.1f   max %7.1f   (n=%zu)\n", name, samples[samples.size() / 2],
                samples.front(), samples.back(), samples.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // libmpv needs the C numeric locale, and QCoreApplication's constructor may set the user's, so
    // this comes after it.
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir dir;
    platform::SystemClock clock;

    for (const char *ext : {"wav", "mp3", "flac"}) {
        models::Track track;
        track.id = 1;
        track.title = QStringLiteral("Tone");
        track.path = makeTone(dir.path(), QStringLiteral("tone.") + QLatin1String(ext));
        // Same file under another id, so the warm case switches queue items without a change of
        // audio content.
        models::Track second = track;
        second.id = 2;

        services::OndrelAudioHandler handler(
            std::make_unique<services::MpvAudioEngine>(services::MpvEngineOptions{QStringLiteral("null"), {}, false}),
            clock);
        std::vector<double> cold, warm;
        for (int i = 0; i < 20; ++i) {
            // Stops the previous round's playback before the timer starts, so pausing is not
            // measured.
            runTask(handler.pause());
            QElapsedTimer timer;
            timer.start();
            runTask(handler.setQueue({track, second}, 0));
            runTask(handler.playTrackAt(0));
            cold.push_back(waitForPlayback(handler, timer));

            runTask(handler.pause());
            timer.restart();
            runTask(handler.playTrackAt(1)); // queue already loaded: switch item and play
            warm.push_back(waitForPlayback(handler, timer));
        }
        report(qPrintable(QStringLiteral("%1: setQueue + playTrackAt -> playing").arg(QLatin1String(ext))), cold);
        report(qPrintable(QStringLiteral("%1: playTrackAt (loaded queue) -> playing").arg(QLatin1String(ext))), warm);
    }
    return 0;
}
