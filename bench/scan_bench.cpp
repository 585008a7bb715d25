// The library scan on generated folders, each figure next to its yardstick in the same run:
//   * first scan of 10,000 tagged mp3 files  vs  a single-threaded loop that only opens each
//     file with TagLib and reads its tag and audio properties;
//   * the 2-second check of the same, unchanged folder  vs  a bare recursive listing (path,
//     size, modification time) with QDirIterator;
//   * opening a storage whose database holds 50,000 tracks (load, normalise, emit), and the
//     heap that those 50,000 tracks take in the library state.
// The fixture is made once under the system's temporary folder (one ffmpeg call, then copies
// retagged with TagLib) and reused by later runs.
#include "models/playback_context.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "services/library/library_context_store.h"
#include "services/library/library_database.h"
#include "services/library/library_scanner.h"
#include "services/library/tag_reader.h"
#include "services/library/storage_service.h"
#include "state/library_controller.h"
#include "state/provider_container.h"
#include "state/providers.h"
#include "state/storage_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <taglib/fileref.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include <cstdio>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace ondrel;

namespace {

constexpr int kFiles = 10'000;
constexpr int kTracks = 50'000;

QString benchRoot() { return QDir::temp().filePath(u"ondrel_scan_bench"_s); }
QString taggedFolder() { return QDir(benchRoot()).filePath(u"tagged10k"_s); }

template <typename Task>
void wait(Task &&task)
{
    QEventLoop loop;
    bool done = false;
    auto wrapper = [](Task t, bool &finished, QEventLoop &l) -> QCoro::Task<> {
        co_await std::move(t);
        finished = true;
        l.quit();
    }(std::forward<Task>(task), done, loop);
    if (!done)
        loop.exec();
}

// 10,000 mp3 files in 100 folders, each with its own title and artist.
void makeTaggedFolder()
{
    const QString folder = taggedFolder();
    if (QFileInfo::exists(QDir(folder).filePath(u"complete"_s)))
        return;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString source = QDir(benchRoot()).filePath(u"source.mp3"_s);
    QProcess ffmpeg;
    ffmpeg.start(u"ffmpeg"_s, {u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                               u"sine=frequency=440:duration=1"_s, u"-c:a"_s, u"libmp3lame"_s, u"-b:a"_s, u"64k"_s,
                               u"-id3v2_version"_s, u"3"_s, u"-metadata"_s, u"title=Source"_s, source});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        throw std::runtime_error("ffmpeg failed: " + ffmpeg.readAllStandardError().toStdString());
    for (int i = 0; i < kFiles; ++i) {
        const QString dir = QDir(folder).filePath(QString::asprintf("album%03d", i / 100));
        QDir().mkpath(dir);
        const QString path = QDir(dir).filePath(QString::asprintf("track%05d.mp3", i));
        QFile::copy(source, path);
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        file.tag()->setTitle(TagLib::String(QString::asprintf("Title %05d", i).toStdString(), TagLib::String::UTF8));
        file.tag()->setArtist(
            TagLib::String(QString::asprintf("Artist %03d", i % 700).toStdString(), TagLib::String::UTF8));
        file.save();
    }
    QFile marker(QDir(folder).filePath(u"complete"_s));
    marker.open(QIODevice::WriteOnly);
}

// The player's container with a throwaway per-user folder.
struct Player
{
    QTemporaryDir settings;
    std::unique_ptr<state::ProviderContainer> container = std::make_unique<state::ProviderContainer>();
    Player()
    {
        const QString support = settings.filePath(u"support"_s);
        container->overrideWithFactory(state::appPathsProvider, [support](state::ProviderContainer &) {
            return std::make_shared<platform::FixedAppPaths>(support, support);
        });
    }
    state::LibraryController &library() { return container->read(state::libraryControllerProvider); }
};

models::StorageInfo storageAt(const QString &path)
{
    return models::StorageInfo{QUuid::createUuid().toString(QUuid::WithoutBraces), path, u"bench"_s, false,
                               std::nullopt};
}

void BM_TagLibLoop(benchmark::State &state)
{
    QStringList files;
    QDirIterator it(taggedFolder(), {u"*.mp3"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.push_back(it.next());
    for (auto _ : state) {
        qint64 total = 0;
        for (const QString &path : files) {
            TagLib::FileRef ref(QFile::encodeName(path).constData(), true, TagLib::AudioProperties::Average);
            total += ref.tag()->title().size() + ref.audioProperties()->lengthInMilliseconds();
        }
        benchmark::DoNotOptimize(total);
    }
    state.counters["files"] = double(files.size());
}

// The player's own per-file steps, single-threaded, for comparison with the loop above.
void BM_TagReaderLoop(benchmark::State &state)
{
    const QList<services::FileMeta> files = services::LibraryScanner::listAudioFilesNow(taggedFolder());
    for (auto _ : state) {
        qint64 total = 0;
        for (const services::FileMeta &file : files) {
            const services::AudioTag tag = services::TagReader().read(file.path);
            total += tag.title.value_or(QString()).size() + tag.durationMs.value_or(0);
        }
        benchmark::DoNotOptimize(total);
    }
}

void BM_ReadFileLoop(benchmark::State &state)
{
    const QList<services::FileMeta> files = services::LibraryScanner::listAudioFilesNow(taggedFolder());
    const QTemporaryDir storage;
    for (auto _ : state) {
        qint64 total = 0;
        for (const services::FileMeta &file : files) {
            const auto result =
                services::LibraryScanner::readFileNow({file.path, file.path, file.modifiedMs}, storage.path());
            total += result.title.size();
        }
        benchmark::DoNotOptimize(total);
    }
}

void BM_ListingAndFingerprint(benchmark::State &state)
{
    for (auto _ : state) {
        const QList<services::FileMeta> files = services::LibraryScanner::listAudioFilesNow(taggedFolder());
        benchmark::DoNotOptimize(services::FileFingerprint::forFiles(files));
    }
}

void BM_FirstScan(benchmark::State &state)
{
    const QString folder = taggedFolder();
    const services::StorageService storageService;
    Player player;
    for (auto _ : state) {
        state.PauseTiming();
        wait(player.library().onStorageChanged(std::nullopt));
        QDir(storageService.metaRootPath(folder)).removeRecursively();
        state.ResumeTiming();
        wait(player.library().onStorageChanged(storageAt(folder))); // open, then the first scan
    }
    state.counters["tracks"] = double(player.library().state().tracks.size());
    wait(player.library().onStorageChanged(std::nullopt));
}

// The first scan and the TagLib loop taken in turns, so that both see the same machine: the
// time is the scan's; "loop_ms" is the loop's in the same repetition, "ratio" scan / loop.
void BM_FirstScanAfterLoop(benchmark::State &state)
{
    const QString folder = taggedFolder();
    const services::StorageService storageService;
    QStringList paths;
    for (const services::FileMeta &file : services::LibraryScanner::listAudioFilesNow(folder))
        paths.push_back(file.path);
    Player player;
    double loopMs = 0;
    double scanMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QElapsedTimer loop;
        loop.start();
        qint64 total = 0;
        for (const QString &path : paths) {
            TagLib::FileRef ref(QFile::encodeName(path).constData(), true, TagLib::AudioProperties::Average);
            total += ref.tag()->title().size() + ref.audioProperties()->lengthInMilliseconds();
        }
        benchmark::DoNotOptimize(total);
        loopMs = double(loop.nsecsElapsed()) / 1e6;
        wait(player.library().onStorageChanged(std::nullopt));
        QDir(storageService.metaRootPath(folder)).removeRecursively();
        QElapsedTimer scan;
        scan.start();
        state.ResumeTiming();
        wait(player.library().onStorageChanged(storageAt(folder))); // open, then the first scan
        scanMs = double(scan.nsecsElapsed()) / 1e6;
    }
    state.counters["loop_ms"] = loopMs;
    state.counters["ratio"] = scanMs / loopMs;
    state.counters["tracks"] = double(player.library().state().tracks.size());
    wait(player.library().onStorageChanged(std::nullopt));
}

void BM_UnchangedCheck(benchmark::State &state)
{
    Player player;
    wait(player.library().onStorageChanged(storageAt(taggedFolder())));
    for (auto _ : state)
        wait(player.library().rescan(false));
    state.counters["tracks"] = double(player.library().state().tracks.size());
}

void BM_BareListing(benchmark::State &state)
{
    for (auto _ : state) {
        qint64 n = 0;
        QDirIterator it(taggedFolder(), QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            n += info.size() + info.lastModified().toMSecsSinceEpoch();
        }
        benchmark::DoNotOptimize(n);
    }
}

// A storage folder without files whose database holds 50,000 tracks and whose context already
// holds the fingerprint of the empty listing (so opening it does not mark them missing).
QString makeLargeLibrary()
{
    const QString folder = QDir(benchRoot()).filePath(u"library50k"_s);
    const services::StorageService storageService;
    QDir(storageService.metaRootPath(folder)).removeRecursively();
    QDir().mkpath(folder);
    services::LibraryDatabase db;
    db.openDatabase(folder);
    QList<models::Track> tracks;
    tracks.reserve(kTracks);
    for (int i = 0; i < kTracks; ++i) {
        models::Track t;
        t.trackUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        t.path = QString::asprintf("Artist %03d/Album %02d/%05d Some Song Title.mp3", i % 700, i % 13, i);
        t.title = QString::asprintf("Some Song Title %05d", i);
        t.artist = QString::asprintf("Artist %03d", i % 700);
        t.artworkPath = u".ondrel/covers/"_s + QString::number(i, 16).rightJustified(32, u'0') + u".jpg"_s;
        t.format = u"mp3"_s;
        t.durationMs = 180'000 + i;
        t.size = 4'000'000 + i;
        t.addedAt = models::timestampFromMicros(1'700'000'000'000'000LL + i * 1000LL);
        t.modifiedAt = t.addedAt;
        tracks.push_back(std::move(t));
    }
    db.write([&] { db.putTracks(tracks); });
    db.closeDatabase();
    models::LibraryContext context;
    context.lastHash = u"870efcb9bdd84669a49ddd7a0b434a83bd44a935"_s; // the empty listing
    services::LibraryContextStore(storageService).save(folder, context);
    return folder;
}

void BM_OpenStorage50k(benchmark::State &state)
{
    static const QString folder = makeLargeLibrary();
    Player player;
    for (auto _ : state) {
        state.PauseTiming();
        wait(player.library().onStorageChanged(std::nullopt));
        state.ResumeTiming();
        wait(player.library().onStorageChanged(storageAt(folder)));
    }
    state.counters["tracks"] = double(player.library().state().tracks.size());
    wait(player.library().onStorageChanged(std::nullopt));

    // Heap held by the tracks of the library state.
    const size_t before = mallinfo2().uordblks;
    {
        services::LibraryDatabase db;
        db.openDatabase(folder);
        QList<models::Track> tracks = db.tracksNewestFirst();
        db.closeDatabase();
        malloc_trim(0);
        state.counters["state_MB"] = double(mallinfo2().uordblks - before) / (1024.0 * 1024.0);
        benchmark::DoNotOptimize(tracks);
    }
}

} // namespace

BENCHMARK(BM_TagLibLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_TagReaderLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_ReadFileLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_FirstScan)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_FirstScanAfterLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->UseRealTime();
BENCHMARK(BM_UnchangedCheck)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(21)->UseRealTime();
BENCHMARK(BM_ListingAndFingerprint)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(21)->UseRealTime();
BENCHMARK(BM_BareListing)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(21)->UseRealTime();
BENCHMARK(BM_OpenStorage50k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->UseRealTime();

int main(int argc, char **argv)
{
    platform::tuneAllocator(); // as the player's main() does
    QCoreApplication app(argc, argv);
    makeTaggedFolder();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
