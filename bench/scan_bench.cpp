// The library scan on generated folders, each figure next to its yardstick in the same run:
//   * first scan of 10,000 tagged mp3 files  vs  a single-threaded loop that only opens each
//     file with TagLib and reads its tag and audio properties;
//   * the 2-second check of the same, unchanged folder  vs  a bare recursive listing (path,
//     size, modification time) with QDirIterator;
//   * first scan of a realistic library (mp3, flac, m4a and ogg files of 2 seconds, three of
//     four with an embedded 300x300 JPEG cover)  vs  a single-threaded loop that opens each
//     file with TagLib and writes its first picture to a file;
//   * opening a storage whose database holds 50,000 tracks (load, normalise, emit), with no
//     files (the listing is empty) and with all 50,000 files present (the open lists and stats
//     them and compares the fingerprint), and the heap that those tracks take in the state.
// The fixtures are made once under the system's temporary folder (a few ffmpeg calls, then
// copies retagged with TagLib) and reused by later runs.
#include "models/playback_context.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "large_library_fixture.h"
#include "services/library/library_context_store.h"
#include "services/library/library_database.h"
#include "services/library/file_fingerprint.h"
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
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <cstdio>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace ondrel;

namespace {

constexpr int kFiles = 10'000;
constexpr int kTracks = 50'000;
constexpr int kRealisticFiles = 2'000;

QString benchRoot() { return QDir::temp().filePath(u"ondrel_scan_bench"_s); }
QString taggedFolder() { return QDir(benchRoot()).filePath(u"tagged10k"_s); }
QString realisticFolder() { return QDir(benchRoot()).filePath(u"realistic2k"_s); }

void runFfmpeg(const QStringList &arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(u"ffmpeg"_s, QStringList{u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s} + arguments);
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        throw std::runtime_error("ffmpeg failed: " + ffmpeg.readAllStandardError().toStdString());
}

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

// A library as users have them: 2,000 files of 2 seconds in 200 album folders, the formats in
// turn (mp3, flac, m4a, ogg), three of four files with an embedded 300x300 JPEG cover (ogg: a
// METADATA_BLOCK_PICTURE comment), each file with its own title and artist. One ffmpeg call
// per format and cover choice, then copies retagged with TagLib.
void makeRealisticFolder()
{
    const QString folder = realisticFolder();
    if (QFileInfo::exists(QDir(folder).filePath(u"complete"_s)))
        return;
    QDir(folder).removeRecursively();
    const QString work = QDir(benchRoot()).filePath(u"realistic-sources"_s);
    QDir().mkpath(work);
    QDir().mkpath(folder);
    const QString cover = QDir(work).filePath(u"cover.jpg"_s);
    runFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=size=300x300:duration=1"_s, u"-frames:v"_s, u"1"_s, u"-q:v"_s,
               u"3"_s, cover});
    const QString wav = QDir(work).filePath(u"tone.wav"_s);
    runFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:duration=2"_s, u"-ac"_s, u"2"_s, u"-ar"_s, u"44100"_s,
               wav});
    QFile coverFile(cover);
    coverFile.open(QIODevice::ReadOnly);
    const QByteArray coverBytes = coverFile.readAll();

    // METADATA_BLOCK_PICTURE: type, MIME, description, width, height, depth, colours, data.
    QByteArray block;
    const auto be32 = [&block](quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            block.append(char((v >> shift) & 0xff));
    };
    be32(3);
    be32(10);
    block.append("image/jpeg");
    be32(0);
    be32(300);
    be32(300);
    be32(24);
    be32(0);
    be32(quint32(coverBytes.size()));
    block.append(coverBytes);

    const QStringList formats{u"mp3"_s, u"flac"_s, u"m4a"_s, u"ogg"_s};
    QHash<QString, QString> sources; // "<format>-<cover or plain>" -> file
    for (const QString &format : formats) {
        for (const bool withCover : {true, false}) {
            const QString out = QDir(work).filePath(format + (withCover ? u"-cover."_s : u"-plain."_s) + format);
            QStringList args{u"-i"_s, wav};
            if (withCover && format != u"ogg")
                args += {u"-i"_s,   cover,     u"-map"_s,           u"0:a"_s,         u"-map"_s, u"1:v"_s,
                         u"-c:v"_s, u"copy"_s, u"-disposition:v"_s, u"attached_pic"_s};
            if (format == u"mp3")
                args += {u"-c:a"_s, u"libmp3lame"_s, u"-b:a"_s, u"128k"_s, u"-id3v2_version"_s, u"3"_s};
            else if (format == u"flac")
                args += {u"-c:a"_s, u"flac"_s};
            else if (format == u"m4a")
                args += {u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"128k"_s};
            else
                args += {u"-c:a"_s, u"libvorbis"_s, u"-q:a"_s, u"4"_s};
            if (withCover && format == u"ogg")
                args += {u"-metadata"_s, u"METADATA_BLOCK_PICTURE="_s + QString::fromLatin1(block.toBase64())};
            args += {u"-metadata"_s, u"title=Source"_s, out};
            runFfmpeg(args);
            sources.insert(format + (withCover ? u"-cover"_s : u"-plain"_s), out);
        }
    }
    for (int i = 0; i < kRealisticFiles; ++i) {
        const QString format = formats[i % 4];
        const bool withCover = (i / 4) % 4 != 3;
        const QString dir = QDir(folder).filePath(QString::asprintf("Artist %02d/Album %03d", i / 100, i / 10));
        QDir().mkpath(dir);
        const QString path = QDir(dir).filePath(QString::asprintf("%02d Track %05d.", i % 10 + 1, i) + format);
        QFile::copy(sources.value(format + (withCover ? u"-cover"_s : u"-plain"_s)), path);
        TagLib::FileRef file(QFile::encodeName(path).constData(), false);
        file.tag()->setTitle(TagLib::String(QString::asprintf("Title %05d", i).toStdString(), TagLib::String::UTF8));
        file.tag()->setArtist(
            TagLib::String(QString::asprintf("Artist %02d", i / 100).toStdString(), TagLib::String::UTF8));
        file.save();
    }
    QFile marker(QDir(folder).filePath(u"complete"_s));
    marker.open(QIODevice::WriteOnly);
}

// The first picture of a file as TagLib gives it (empty when it has none).
TagLib::ByteVector firstPicture(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (path.endsWith(u".mp3"_s)) {
        TagLib::MPEG::File file(native.constData(), true, TagLib::AudioProperties::Average);
        if (TagLib::ID3v2::Tag *tag = file.ID3v2Tag()) {
            const TagLib::ID3v2::FrameList frames = tag->frameList("APIC");
            if (!frames.isEmpty())
                return static_cast<TagLib::ID3v2::AttachedPictureFrame *>(frames.front())->picture();
        }
    } else if (path.endsWith(u".flac"_s)) {
        TagLib::FLAC::File file(native.constData(), true, TagLib::AudioProperties::Average);
        const TagLib::List<TagLib::FLAC::Picture *> pictures = file.pictureList();
        if (!pictures.isEmpty())
            return pictures.front()->data();
    } else if (path.endsWith(u".m4a"_s)) {
        TagLib::MP4::File file(native.constData(), true, TagLib::AudioProperties::Average);
        if (file.tag() && file.tag()->contains("covr")) {
            const TagLib::MP4::CoverArtList art = file.tag()->item("covr").toCoverArtList();
            if (!art.isEmpty())
                return art.front().data();
        }
    } else if (path.endsWith(u".ogg"_s)) {
        TagLib::Ogg::Vorbis::File file(native.constData(), true, TagLib::AudioProperties::Average);
        if (file.tag()) {
            const TagLib::List<TagLib::FLAC::Picture *> pictures = file.tag()->pictureList();
            if (!pictures.isEmpty())
                return pictures.front()->data();
        }
    }
    return {};
}

// The yardstick: one thread opens each file with TagLib (tags and audio properties) and writes
// its first picture to a file of its own.
double pictureLoopMs(const QStringList &paths, const QString &out)
{
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    QElapsedTimer timer;
    timer.start();
    int n = 0;
    for (const QString &path : paths) {
        const TagLib::ByteVector picture = firstPicture(path);
        if (picture.isEmpty())
            continue;
        QFile file(QDir(out).filePath(QString::number(n++) + u".jpg"_s));
        if (file.open(QIODevice::WriteOnly))
            file.write(picture.data(), qint64(picture.size()));
    }
    return double(timer.nsecsElapsed()) / 1e6;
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

// The first scan of the realistic library and the picture loop, taken in turns: the time is
// the scan's (open, then the first scan); "loop_ms" is the loop's in the same repetition,
// "ratio" scan / loop; "covers" the cover files the scan wrote.
void BM_RealisticFirstScanAfterLoop(benchmark::State &state)
{
    const QString folder = realisticFolder();
    const services::StorageService storageService;
    QStringList paths;
    for (const services::FileMeta &file : services::LibraryScanner::listAudioFilesNow(folder))
        paths.push_back(file.path);
    const QString pictures = QDir(benchRoot()).filePath(u"realistic-pictures"_s);
    Player player;
    double loopMs = 0;
    double scanMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        loopMs = pictureLoopMs(paths, pictures);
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
    state.counters["covers"] = double(QDir(storageService.coversDirPath(folder)).entryList(QDir::Files).size());
    wait(player.library().onStorageChanged(std::nullopt));
    QDir(pictures).removeRecursively();
}

// The player's per-file step (tags and cover) on one thread over the realistic library, taken
// in turns with the picture loop: "loop_ms" and "ratio" as above.
void BM_RealisticReadFileLoop(benchmark::State &state)
{
    const QList<services::FileMeta> files = services::LibraryScanner::listAudioFilesNow(realisticFolder());
    QStringList paths;
    for (const services::FileMeta &file : files)
        paths.push_back(file.path);
    const QString pictures = QDir(benchRoot()).filePath(u"realistic-pictures"_s);
    double loopMs = 0;
    double readMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        loopMs = pictureLoopMs(paths, pictures);
        const QTemporaryDir storage;
        QElapsedTimer timer;
        timer.start();
        state.ResumeTiming();
        qint64 total = 0;
        for (const services::FileMeta &file : files) {
            const QString relative = QDir(realisticFolder()).relativeFilePath(file.path);
            total += services::LibraryScanner::readFileNow({file.path, relative, file.modifiedMs}, storage.path())
                         .title.size();
        }
        benchmark::DoNotOptimize(total);
        readMs = double(timer.nsecsElapsed()) / 1e6;
    }
    state.counters["loop_ms"] = loopMs;
    state.counters["ratio"] = readMs / loopMs;
    QDir(pictures).removeRecursively();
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

// The same 50,000 tracks with their files present: 50,000 empty files in 700 folders, the
// tracks' sizes and times taken from them, and the context holding the listing's fingerprint
// (so the open lists and stats every file, finds the folder unchanged and reads no tags).
QString makeLargeLibraryWithFiles()
{
    const QString folder = QDir(benchRoot()).filePath(u"library50k-files"_s);
    bench::seedLargeLibraryWithFiles(folder, kTracks, false);
    return folder;
}

// Times selecting the storage (closed again, untimed, before each round); the player ends with
// no storage selected.
void timeOpening(benchmark::State &state, Player &player, const QString &folder)
{
    for (auto _ : state) {
        state.PauseTiming();
        wait(player.library().onStorageChanged(std::nullopt));
        state.ResumeTiming();
        wait(player.library().onStorageChanged(storageAt(folder)));
    }
    state.counters["tracks"] = double(player.library().state().tracks.size());
    wait(player.library().onStorageChanged(std::nullopt));
}

void BM_OpenStorage50kFilesPresent(benchmark::State &state)
{
    static const QString folder = makeLargeLibraryWithFiles();
    Player player;
    timeOpening(state, player, folder);
}

void BM_OpenStorage50k(benchmark::State &state)
{
    static const QString folder = makeLargeLibrary();
    Player player;
    timeOpening(state, player, folder);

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
BENCHMARK(BM_RealisticFirstScanAfterLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_RealisticReadFileLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_UnchangedCheck)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(21)->UseRealTime();
BENCHMARK(BM_ListingAndFingerprint)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(21)->UseRealTime();
BENCHMARK(BM_BareListing)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(21)->UseRealTime();
BENCHMARK(BM_OpenStorage50k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->UseRealTime();
BENCHMARK(BM_OpenStorage50kFilesPresent)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->UseRealTime();

int main(int argc, char **argv)
{
    platform::tuneAllocator(); // as the player's main() does
    QCoreApplication app(argc, argv);
    makeTaggedFolder();
    makeRealisticFolder();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
