// The home screen on a large library: 50,000 tracks and 2,000 playlists seeded through the
// library database, in two cases run side by side (each in a process of its own): covers from
// 500 flat-colour files (each shared by 100 tracks), and covers from 5,000 distinct photo-like
// JPEGs of 20-60 KB (each shared by 10 tracks), as a user's library has them. The real QML is
// loaded, the track column
// scrolled at full speed (one jump of 3 rows per frame). Prints the time to the first frame
// that shows the tracks, the UI thread's time per scrolled frame and the resident memory after
// each stage. Two per-frame figures: "step to end of sync" (wall time from the scroll step to
// the end of the scene graph's synchronisation; includes waiting for the render thread and, under
// Xvfb, for the software rasteriser) and "UI work" (the UI thread's own CPU time from the step
// to the end of the synchronisation, plus the synchronisation itself when it runs on the render
// thread while the UI thread is blocked). Run under a display: tests/run_with.sh xvfb build/bench/home_screen_bench
// (--covers=flat or --covers=distinct runs one case in this process).
#include "cover_fixture.h"
#include "process_memory.h"

#include "app/ondrel_app.h"
#include "platform/memory.h"
#include "platform/rendering.h"
#include "platform/app_paths.h"
#include "platform/memory_secure_store.h"
#include "services/sync/service_address.h"
#include "screens/home/home_view_model.h"
#include "models/playback_context.h"
#include "services/library/file_fingerprint.h"
#include "services/library/library_context_store.h"
#include "services/library/library_database.h"
#include "services/library/library_scanner.h"
#include "services/library/storage_service.h"
#include "state/providers.h"
#include "state/storage_controller.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <malloc.h>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <pthread.h>
#include <time.h>

Q_IMPORT_QML_PLUGIN(OndrelPlugin)

using namespace Qt::StringLiterals;
using namespace ondrel;

namespace {

long residentKiB() { return bench::statusKiB(u"self"_s, "VmRSS"); }

qint64 cpuNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void stage(const char *name)
{
    std::printf("  ");
    bench::printResident(u"self"_s, name);
}

constexpr int kDistinctCovers = 5000;

void seed(const QString &path, int trackCount, int playlistCount, bench::CoverSet coverSet)
{
    const bench::CoverFiles covers = bench::writeCovers(path + u"/.ondrel/covers"_s, coverSet, kDistinctCovers);
    std::printf("covers: %d files, %lld KB on average\n", covers.count, covers.bytes / covers.count / 1024);
    services::LibraryDatabase db;
    db.openDatabase(path);
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    QList<models::Track> tracks;
    tracks.reserve(trackCount);
    for (int i = 0; i < trackCount; ++i) {
        models::Track t;
        t.title = u"Track %1"_s.arg(i);
        t.artist = u"Artist %1"_s.arg(i % 900);
        t.path = u"a/%1.mp3"_s.arg(i);
        t.trackUid = u"uid-%1"_s.arg(i);
        t.addedAt = now - std::chrono::seconds(i);
        t.modifiedAt = now;
        t.artworkPath = u".ondrel/covers/"_s + bench::coverFileName(i % covers.count);
        tracks.append(t);
    }
    const QList<qint64> ids = db.putTracks(tracks);
    QList<models::Playlist> playlists;
    for (int k = 0; k < playlistCount; ++k) {
        models::Playlist p;
        p.name = u"Playlist %1"_s.arg(k);
        p.playlistUid = u"pl-%1"_s.arg(k);
        p.createdAt = p.updatedAt = now - std::chrono::seconds(k);
        for (int e = 0; e < 10; ++e)
            p.entries.append({now, ids[(k * 10 + e) % ids.size()], std::nullopt});
        playlists.append(p);
    }
    db.putPlaylists(playlists);
    db.closeDatabase();
    // The folder as it was at the last scan (its files are not generated): the 2-second check
    // finds it unchanged, as a user's library usually is. ONDREL_BENCH_RESCAN leaves the
    // fingerprint out, so that a scan marks all 50,000 tracks missing while the list scrolls.
    if (!qEnvironmentVariableIsSet("ONDREL_BENCH_RESCAN")) {
        models::LibraryContext context;
        context.lastHash = services::FileFingerprint::forFiles(services::LibraryScanner::listAudioFilesNow(path));
        const services::StorageService storageService;
        services::LibraryContextStore(storageService).save(path, context);
    }
}

QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *f = findItem(child, name))
            return f;
    return nullptr;
}

// Parameters, not lambda captures: a coroutine's captures die with the lambda object.
QCoro::Task<> addStorage(state::StorageController &storages, QString path, bool &done)
{
    while (storages.state().isLoading)
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    models::StorageInfo info;
    info.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    info.path = path;
    info.name = u"music"_s;
    storages.storageService().ensureStorageDirectory(path);
    QCoro::Task<> adding = storages.addStorage(info);
    co_await adding;
    done = true;
}

} // namespace

// Runs both cases, each in a child process (its memory figures are its own), one after the other.
int runBothCases(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int status = 0;
    const std::pair<const char *, const char *> cases[] = {
        {"--covers=flat", "500 flat-colour covers, each shared by 100 tracks"},
        {"--covers=distinct", "5,000 distinct photo-like covers of 20-60 KB, each shared by 10 tracks"}};
    for (const auto &[option, title] : cases) {
        std::printf("--- case: %s\n", title);
        std::fflush(stdout);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(option)});
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            status = 1;
        std::printf("\n");
    }
    return status;
}

int main(int argc, char *argv[])
{
    std::optional<bench::CoverSet> coverSet;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--covers=flat")
            coverSet = bench::CoverSet::Flat;
        else if (std::string_view(argv[i]) == "--covers=distinct")
            coverSet = bench::CoverSet::Distinct;
    }
    if (!coverSet)
        return runBothCases(argc, argv);

    platform::tuneAllocator(); // as the player's main() does
    QElapsedTimer sinceStart;
    sinceStart.start();
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(u"Material"_s);
    if (platform::preferSoftwareRendering()) // as the player's main() does
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QTemporaryDir home;
    const QString storagePath = home.filePath(u"music"_s);
    QElapsedTimer t;
    t.start();
    seed(storagePath, 50000, 2000, *coverSet);
    std::printf("seeded 50000 tracks and 2000 playlists in %lld ms\n", t.elapsed());
    stage("seeding");

    state::ProviderContainer container;
    container.overrideWithFactory(state::appPathsProvider, [&](state::ProviderContainer &) {
        return std::make_shared<platform::FixedAppPaths>(home.filePath(u"support"_s), home.filePath(u"tmp"_s));
    });
    // The update check goes to a closed port of this computer; secrets stay in memory.
    container.overrideWithFactory(state::serviceAddressProvider, [](state::ProviderContainer &) {
        const QUrl closed(u"http://127.0.0.1:9"_s);
        return std::make_shared<services::ServiceAddress>(services::ServiceAddress{closed, closed});
    });
    container.overrideWithFactory(state::secureStoreProvider, [](state::ProviderContainer &) {
        return std::make_shared<platform::MemorySecureStore>();
    });
    auto &storages = container.read(state::storageControllerProvider);
    bool added = false;
    QCoro::Task<> adding = addStorage(storages, storagePath, added);
    while (!added)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    stage("adding the storage (library loaded)");

    // From here on: what a start of the player does with a remembered storage.
    t.restart();
    app::OndrelApp root(container);
    QQmlApplicationEngine engine;
    QQuickWindow *window = root.load(engine);
    if (!window)
        return 1;
    app::OndrelApp::applyWindowSettings(*window);
    screens::HomeViewModel *vm = nullptr;
    qint64 firstFrame = -1, firstTracksFrame = -1;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (firstFrame < 0)
            firstFrame = t.elapsed();
        if (firstTracksFrame < 0) {
            if (QQuickItem *screen = findItem(window->contentItem(), u"homeScreen"_s))
                vm = screen->property("viewModel").value<screens::HomeViewModel *>();
            if (vm && vm->tracks()->rowCount() > 0)
                firstTracksFrame = t.elapsed();
        }
    });
    while (firstTracksFrame < 0 && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("first frame %lld ms, first frame showing tracks %lld ms after the root was made "
                "(%lld ms after process start)\n",
                firstFrame, firstTracksFrame, sinceStart.elapsed() - (t.elapsed() - firstTracksFrame));
    if (!vm)
        return 1;
    std::printf("tracks in the column: %d\n", vm->tracks()->totalCount());
    stage("the first frame with tracks");

    // Full-speed scroll: 3 rows further at every frame, 1,500 frames.
    QQuickItem *list = findItem(window->contentItem(), u"trackList"_s);
    std::atomic<qint64> stepAt{0};
    std::mutex m;
    std::vector<double> uiMs, frameMs, workMs, stepMs, syncMs;
    QElapsedTimer clock;
    clock.start();
    clockid_t uiCpuClock{};
    pthread_getcpuclockid(pthread_self(), &uiCpuClock);
    QThread *uiThread = QThread::currentThread();
    std::atomic<qint64> stepCpuAt{0}, syncStartAt{0};
    bool syncOnRenderThread = false;
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, window, [&] { syncStartAt = clock.nsecsElapsed(); },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::afterSynchronizing, window,
        [&] {
            const qint64 s = stepAt.exchange(0);
            if (s > 0) {
                const qint64 now = clock.nsecsElapsed();
                const bool onRender = QThread::currentThread() != uiThread;
                const double sync = (now - syncStartAt) / 1e6;
                const double uiCpu = (cpuNs(uiCpuClock) - stepCpuAt) / 1e6;
                std::lock_guard lock(m);
                syncOnRenderThread = onRender;
                uiMs.push_back((now - s) / 1e6);
                syncMs.push_back(sync);
                workMs.push_back(uiCpu + (onRender ? sync : 0.0));
            }
        },
        Qt::DirectConnection);
    // When the scene is rendered on the UI thread (Qt's software renderer), the frame's UI work
    // runs on to the end of rendering.
    std::atomic<qint64> stepForRender{0};
    std::vector<double> renderedMs, renderedCpuMs;
    QObject::connect(
        window, &QQuickWindow::afterRendering, window,
        [&] {
            const qint64 s = stepForRender.exchange(0);
            if (s > 0 && QThread::currentThread() == uiThread) {
                std::lock_guard lock(m);
                renderedMs.push_back((clock.nsecsElapsed() - s) / 1e6);
                renderedCpuMs.push_back((cpuNs(uiCpuClock) - stepCpuAt) / 1e6);
            }
        },
        Qt::DirectConnection);
    int frames = 0;
    qint64 lastSwap = 0;
    const double extent = 56;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (frames >= 1500)
            return;
        const qint64 now = clock.nsecsElapsed();
        if (lastSwap)
            frameMs.push_back((now - lastSwap) / 1e6);
        lastSwap = now;
        ++frames;
        stepCpuAt = cpuNs(uiCpuClock);
        const qint64 stepStart = clock.nsecsElapsed();
        stepAt = stepStart;
        stepForRender = stepStart;
        list->setProperty("contentY", list->property("contentY").toDouble() + 3 * extent);
        {
            std::lock_guard lock(m);
            stepMs.push_back((clock.nsecsElapsed() - stepStart) / 1e6);
        }
        window->update();
    });
    window->update();
    while (frames < 1500 && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (auto *v : {&uiMs, &frameMs, &workMs, &stepMs, &syncMs, &renderedMs, &renderedCpuMs})
        std::sort(v->begin(), v->end());
    auto pct = [](const std::vector<double> &v, double p) { return v.empty() ? 0.0 : v[size_t(p * (v.size() - 1))]; };
    auto report = [&](const char *name, const std::vector<double> &v) {
        std::printf("%s: median %.2f ms, p99 %.2f ms, max %.2f ms, frames over 16 ms: %ld of %zu\n", name, pct(v, 0.5),
                    pct(v, 0.99), v.empty() ? 0.0 : v.back(),
                    long(std::count_if(v.begin(), v.end(), [](double x) { return x > 16.0; })), v.size());
    };
    std::printf("scrolled %d frames to row %d (built rows %d)\n", frames,
                int(list->property("contentY").toDouble() / extent), vm->tracks()->rowCount());
    report("UI thread per frame, step to end of sync (wall)", uiMs);
    report("UI thread per frame, own work (UI CPU + sync)", workMs);
    report("  of which the scroll step (wall)", stepMs);
    report(syncOnRenderThread ? "  of which the sync on the render thread (wall)" : "  of which the sync (wall)",
           syncMs);
    if (!renderedMs.empty()) {
        report("UI thread per frame, step to end of rendering on the UI thread (wall)", renderedMs);
        report("  the same in UI thread CPU time (its own work, without waits for the CPU)", renderedCpuMs);
    }
    std::printf("frame interval: median %.2f ms, p99 %.2f ms, max %.2f ms\n", pct(frameMs, 0.5), pct(frameMs, 0.99),
                frameMs.empty() ? 0.0 : frameMs.back());
    stage("scrolling");
    std::printf("resident memory: %ld MiB\n", residentKiB() / 1024);
    if (qEnvironmentVariableIsSet("ONDREL_BENCH_HEAP")) {
        const struct mallinfo2 before = mallinfo2();
        std::printf("heap: in use %zu MiB, free %zu MiB, mmapped %zu MiB\n", before.uordblks >> 20,
                    before.fordblks >> 20, before.hblkhd >> 20);
        malloc_trim(0);
        stage("trimming");
        bench::printMappings(u"self"_s, 25);
    }
    return 0;
}
