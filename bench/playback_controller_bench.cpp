// Playback through the whole stack: PlaybackController over the real LibraryController on
// SQLite and OndrelAudioHandler on libmpv (ao=null, real time). Prints figures, asserts nothing.
//
//   * playTrack -> the engine reports playing (the handler publishes a `ready` playback state of
//     the requested item with the playing flag set; `ready` comes with mpv's playback restart),
//     and -> the position advancing past zero; median of 20,
//     alternating between two local files of a three-track storage.
//   * switching the queue of a 50,000-track scope (setScope on a storage whose database holds
//     50,000 tracks): median time until setScope completes, and the longest stall of the UI
//     thread while it runs and the engine settles, seen by a 1 ms heartbeat timer; once from
//     the scope's own queue (the handler reuses the media items of the tracks both share) and
//     once from an emptied handler (every item and source resolved anew).
#include "models/playback_context.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "services/library/library_context_store.h"
#include "services/library/library_database.h"
#include "services/audio/mpv_audio_engine.h"
#include "services/audio/ondrel_audio_handler.h"
#include "services/library/storage_service.h"
#include "state/library_controller.h"
#include "state/playback_controller.h"
#include "state/provider_container.h"
#include "state/providers.h"
#include "state/storage_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <functional>

using namespace ondrel;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

constexpr int kLargeScope = 50'000;

// The library without its scans: the bench decides what the database holds.
class FixedLibraryController final : public state::LibraryController
{
public:
    using LibraryController::LibraryController;

protected:
    QCoro::Task<> scanIfNeeded(bool) override { co_return; }
};

void makeTone(const QString &path, int frequency)
{
    QProcess::execute(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                    u"sine=frequency=%1:duration=20"_s.arg(frequency), u"-ac"_s, u"2"_s, path});
}

void runTask(QCoro::Task<> task)
{
    bool done = false;
    [](QCoro::Task<> t, bool &flag) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "task failed: %s\n", error.what());
        }
        flag = true;
    }(std::move(task), done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

bool spinUntil(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void report(const char *name, std::vector<double> samples, const char *unit = "ms")
{
    std::sort(samples.begin(), samples.end());
    std::printf("%-58s median %8.1f %s   min %8.1f   max %8.1f   (n=%zu)\n", name, samples[samples.size() / 2], unit,
                samples.front(), samples.back(), samples.size());
    std::fflush(stdout);
}

// The longest gap between beats of a 1 ms timer, while running.
class Heartbeat
{
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        const double now = double(m_clock.nsecsElapsed()) / 1e6;
        return std::max(m_longest, now - m_last);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_longest = 0;
};

models::Track makeTrack(int i, const QString &path)
{
    models::Track t;
    t.trackUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    t.path = path;
    t.title = QString::asprintf("Some Song Title %05d", i);
    t.artist = QString::asprintf("Artist %03d", i % 700);
    t.artworkPath = u".ondrel/covers/"_s + QString::number(i, 16).rightJustified(32, u'0') + u".jpg"_s;
    t.format = path.section(u'.', -1);
    t.durationMs = 20'000;
    t.size = 4'000'000 + i;
    t.addedAt = models::timestampFromMicros(1'700'000'000'000'000LL - i * 1000LL); // newest first = i order
    t.modifiedAt = t.addedAt;
    return t;
}

// A storage whose database lists `count` tracks; the first three have real files (tones).
QString makeStorage(const QString &root, const QString &name, int count)
{
    const QString folder = QDir(root).filePath(name);
    QDir().mkpath(folder);
    const int frequencies[] = {440, 660, 880};
    QList<models::Track> tracks;
    tracks.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString path = i < 3 ? QString::asprintf("tone%d.wav", i)
                             : QString::asprintf("Artist %03d/Album %02d/%05d Some Song Title.mp3", i % 700, i % 13, i);
        if (i < 3)
            makeTone(QDir(folder).filePath(path), frequencies[i]);
        tracks.push_back(makeTrack(i, path));
    }
    services::LibraryDatabase db;
    db.openDatabase(folder);
    db.write([&] { db.putTracks(tracks); });
    db.closeDatabase();
    return folder;
}

// The player's container with the real handler on libmpv and a throwaway per-user folder.
struct Player
{
    QTemporaryDir settings;
    platform::SystemClock clock;
    services::OndrelAudioHandler handler{
        std::make_unique<services::MpvAudioEngine>(services::MpvEngineOptions{u"null"_s, {}, false}), clock};
    state::ProviderContainer container;

    Player()
    {
        const QString support = settings.filePath(u"support"_s);
        container.overrideWithFactory(state::appPathsProvider, [support](state::ProviderContainer &) {
            return std::make_shared<platform::FixedAppPaths>(support, support);
        });
        container.overrideWithValue(state::audioHandlerProvider, handler);
        container.overrideWithFactory(state::libraryControllerProvider, [](state::ProviderContainer &c) {
            return std::make_shared<FixedLibraryController>(c.read(state::storageControllerProvider),
                                                            c.read(state::clockProvider));
        });
    }
    state::StorageController &storages() { return container.read(state::storageControllerProvider); }
    state::LibraryController &library() { return container.read(state::libraryControllerProvider); }
    state::PlaybackController &playback() { return container.read(state::playbackControllerProvider); }

    bool open(const QString &folder, int expectedTracks)
    {
        playback();
        if (!spinUntil([this] { return !storages().state().isLoading; }))
            return false;
        runTask(storages().addStorage(models::StorageInfo{QUuid::createUuid().toString(QUuid::WithoutBraces), folder,
                                                          u"bench"_s, false, std::nullopt}));
        return spinUntil([&] {
            return library().state().storage && library().state().tracks.size() == expectedTracks
                   && playback().state().queueIds.size() == expectedTracks && !handler.isSettingQueue();
        });
    }
};

void benchPlayTrack(const QString &root)
{
    const QString folder = makeStorage(root, u"three"_s, 3);
    Player player;
    if (!player.open(folder, 3)) {
        std::printf("could not open the three-track storage\n");
        return;
    }
    const QList<models::Track> tracks = player.library().state().tracks;
    std::vector<double> toEvent, toPosition;
    for (int i = 0; i < 20; ++i) {
        runTask(player.handler.pause());
        spinUntil([&] { return !player.handler.isPlaying(); });
        const int index = i % 2;
        const models::Track track = tracks[index];
        double eventAt = -1, positionAt = -1;
        QElapsedTimer timer;
        // "Playing": the handler publishes a playback state of the requested item that is
        // `ready` (mpv's playback restart) with the playing flag set.
        auto onState = QObject::connect(&player.handler, &platform::BaseAudioHandler::playbackStateChanged,
                                        [&](const platform::PlaybackState &s) {
                                            if (eventAt < 0 && s.playing && s.queueIndex == index
                                                && s.processingState == platform::AudioProcessingState::ready)
                                                eventAt = double(timer.nsecsElapsed()) / 1e6;
                                        });
        auto onPosition = QObject::connect(&player.handler, &services::OndrelAudioHandler::positionChanged,
                                           [&](std::chrono::milliseconds p) {
                                               if (positionAt < 0 && player.handler.isPlaying()
                                                   && player.handler.engine().currentIndex() == index && p > 0ms)
                                                   positionAt = double(timer.nsecsElapsed()) / 1e6;
                                           });
        timer.start();
        runTask(player.playback().playTrack(track, models::PlaybackScope::allTracks()));
        spinUntil([&] { return positionAt >= 0; }, 5000);
        QObject::disconnect(onState);
        QObject::disconnect(onPosition);
        toEvent.push_back(eventAt);
        toPosition.push_back(positionAt);
    }
    report("playTrack -> engine reports playing (local wav)", toEvent);
    report("playTrack -> position advancing", toPosition);
    runTask(player.handler.pause());
}

void benchLargeScope(const QString &root)
{
    QElapsedTimer made;
    made.start();
    const QString folder = makeStorage(root, u"large"_s, kLargeScope);
    std::printf("(50,000-track storage written in %.1f s)\n", double(made.elapsed()) / 1000.0);
    Player player;
    if (!player.open(folder, kLargeScope)) {
        std::printf("could not open the 50,000-track storage\n");
        return;
    }
    Heartbeat heartbeat;
    std::vector<double> switchTimes, stalls, coldSwitchTimes, coldStalls;
    for (int i = 0; i < 18; ++i) {
        // Every other switch starts from an emptied handler, so no media item of the previous
        // queue can be reused: the whole queue is resolved anew.
        const bool cold = i % 2 == 1;
        if (cold)
            runTask(player.handler.setQueue({}));
        // Let the previous switch settle (context saved, engine loaded).
        spinUntil([&] { return !player.handler.isSettingQueue(); });
        QElapsedTimer idle;
        idle.start();
        spinUntil([&] { return idle.elapsed() > 300; });

        heartbeat.start();
        QElapsedTimer timer;
        timer.start();
        runTask(player.playback().setScope(models::PlaybackScope::allTracks()));
        (cold ? coldSwitchTimes : switchTimes).push_back(double(timer.nsecsElapsed()) / 1e6);
        // The engine keeps loading after the queue switched: the stall counts until it is idle.
        spinUntil([&] {
            return !player.handler.isSettingQueue()
                   && player.handler.engine().processingState() != services::ProcessingState::loading;
        });
        QElapsedTimer tail;
        tail.start();
        spinUntil([&] { return tail.elapsed() > 200; });
        (cold ? coldStalls : stalls).push_back(heartbeat.stop());
    }
    report("switch the queue of a 50,000-track scope (setScope)", switchTimes);
    report("longest UI-thread stall during the switch", stalls);
    report("the same switch from an empty queue (nothing reused)", coldSwitchTimes);
    report("longest UI-thread stall during that switch", coldStalls);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir root;
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only.isEmpty() || only == u"play")
        benchPlayTrack(root.path());
    if (only.isEmpty() || only == u"queue")
        benchLargeScope(root.path());
    return 0;
}
