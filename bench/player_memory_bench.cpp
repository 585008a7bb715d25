// Resident memory of the whole player (the real `ondrel` process) on a large library: a storage
// whose database holds 50,000 tracks and 2,000 playlists, whose
// saved queue is all 50,000 tracks, and whose folder is unchanged since its last scan (the
// context holds the fingerprint of its listing). The player is started as a user would start it,
// the track column is scrolled a long way with the mouse wheel, the current track is played, and
// the process's resident size is printed after each step with what it is made of. Two cases
// run one after the other: covers from 500 flat-colour files (each shared by 100 tracks), and
// covers from 5,000 distinct photo-like JPEGs of 20-60 KB (each shared by 10 tracks), as a
// user's library has them.
//
// Needs a display, a session bus and a sound server: tests/run_with.sh pulse build/bench/player_memory_bench
#include "cover_fixture.h"
#include "process_memory.h"

#include "models/playback_context.h"
#include "models/playlist.h"
#include "models/track.h"
#include "services/library/file_fingerprint.h"
#include "services/library/library_context_store.h"
#include "services/library/library_database.h"
#include "services/library/library_scanner.h"
#include "services/library/storage_service.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace ondrel;

namespace {

constexpr int kTracks = 50'000;
constexpr int kPlaylists = 2'000;
constexpr int kDistinctCovers = 5'000;

QString run(const QString &program, const QStringList &args, int timeoutMs = 10000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString playerctl(const QStringList &args) { return run(u"playerctl"_s, QStringList{u"-p"_s, u"ondrel"_s} + args); }

bool writeJson(const QString &path, const QJsonObject &object)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(object).toJson()) > 0;
}

// The storage: one real tone (the current track), the covers, the database and the context.
bool seed(const QString &storage, bench::CoverSet coverSet)
{
    const QString firstPath = u"Artist 000/Album 00/00000 Some Song Title.mp3"_s;
    QDir().mkpath(QFileInfo(QDir(storage).filePath(firstPath)).path());
    const QString tone = run(u"ffmpeg"_s,
                             {u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                              u"sine=frequency=440:duration=30"_s, u"-ac"_s, u"1"_s, QDir(storage).filePath(firstPath)},
                             60000);
    if (!QFileInfo::exists(QDir(storage).filePath(firstPath)))
        return false;
    const services::StorageService storageService;
    const bench::CoverFiles covers =
        bench::writeCovers(storageService.coversDirPath(storage), coverSet, kDistinctCovers);
    std::printf("covers: %d files, %lld KB on average\n", covers.count, covers.bytes / covers.count / 1024);

    services::LibraryDatabase db;
    db.openDatabase(storage);
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    QList<models::Track> tracks;
    tracks.reserve(kTracks);
    for (int i = 0; i < kTracks; ++i) {
        models::Track t;
        t.trackUid = u"00000000-0000-4000-8000-%1"_s.arg(i, 12, 10, QChar(u'0'));
        t.path = i == 0 ? firstPath
                        : QString::asprintf("Artist %03d/Album %02d/%05d Some Song Title.mp3", i % 700, i % 13, i);
        t.title = QString::asprintf("Some Song Title %05d", i);
        t.artist = QString::asprintf("Artist %03d", i % 700);
        t.artworkPath = u".ondrel/covers/"_s + bench::coverFileName(i % covers.count);
        t.format = u"mp3"_s;
        t.durationMs = 180'000 + i;
        t.size = 4'000'000 + i;
        t.addedAt = now - std::chrono::seconds(i);
        t.modifiedAt = t.addedAt;
        tracks.push_back(std::move(t));
    }
    const QList<qint64> ids = db.write([&] { return db.putTracks(tracks); });
    QList<models::Playlist> playlists;
    for (int k = 0; k < kPlaylists; ++k) {
        models::Playlist p;
        p.name = u"Playlist %1"_s.arg(k);
        p.playlistUid = u"00000000-0000-4000-9000-%1"_s.arg(k, 12, 10, QChar(u'0'));
        p.createdAt = p.updatedAt = now - std::chrono::seconds(k);
        for (int e = 0; e < 20; ++e)
            p.entries.append({now, ids[(k * 20 + e) % ids.size()], tracks[(k * 20 + e) % ids.size()].trackUid});
        playlists.push_back(p);
    }
    db.write([&] { db.putPlaylists(playlists); });
    db.closeDatabase();

    // Unchanged since the last scan; all tracks queued, the first one current.
    models::LibraryContext context;
    context.lastHash = services::FileFingerprint::forFiles(services::LibraryScanner::listAudioFilesNow(storage));
    context.queueIds = ids; // newest first, as the library lists them
    context.currentIndex = 0;
    context.lastPlayedTrackId = ids.front();
    services::LibraryContextStore(storageService).save(storage, context);
    return true;
}

int runCase(bench::CoverSet coverSet)
{
    QTemporaryDir home;
    const QString storage = home.filePath(u"music"_s);
    QElapsedTimer t;
    t.start();
    if (!seed(storage, coverSet)) {
        std::fprintf(stderr, "seeding failed (ffmpeg missing?)\n");
        return 1;
    }
    std::printf("seeded %d tracks and %d playlists in %lld ms\n", kTracks, kPlaylists, t.elapsed());
    const QJsonObject info{{u"id"_s, u"bench-storage"_s},
                           {u"path"_s, storage},
                           {u"name"_s, u"music"_s},
                           {u"isInternal"_s, false},
                           {u"linkedVaultId"_s, QJsonValue::Null}};
    writeJson(home.filePath(u"data/Ondrel/Ondrel/ondrel/app_settings.json"_s),
              QJsonObject{{u"lastStoragePath"_s, storage}, {u"storages"_s, QJsonArray{info}}});
    // The update check and first-open report go to a closed port of this computer.
    writeJson(home.filePath(u"data/Ondrel/Ondrel/ondrel/service_settings.json"_s),
              QJsonObject{{u"baseUrl"_s, u"http://127.0.0.1:9"_s}, {u"webUrl"_s, u"http://127.0.0.1:9"_s}});

    QProcess player;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home.path());
    env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    env.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
    player.setProcessEnvironment(env);
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    t.restart();
    // ONDREL_BENCH_WRAPPER (for example "heaptrack -o /tmp/player") runs the player under a tool;
    // with ONDREL_BENCH_KILL the player is killed at the end, so that such a tool records what
    // it held rather than what it freed on the way out.
    QStringList command = qEnvironmentVariable("ONDREL_BENCH_WRAPPER").split(u' ', Qt::SkipEmptyParts);
    command << QStringLiteral(ONDREL_PLAYER_BINARY);
    player.start(command.takeFirst(), command);
    if (!player.waitForStarted(5000))
        return 1;
    qint64 pid = player.processId();
    if (qEnvironmentVariableIsSet("ONDREL_BENCH_WRAPPER")) {
        // The player runs below the wrapper: the newest process of that name.
        for (int i = 0; i < 100 && run(u"pgrep"_s, {u"-n"_s, u"-x"_s, u"ondrel"_s}).isEmpty(); ++i)
            QThread::msleep(100);
        pid = run(u"pgrep"_s, {u"-n"_s, u"-x"_s, u"ondrel"_s}).toLongLong();
    }
    while (playerctl({u"metadata"_s, u"title"_s}).isEmpty() && t.elapsed() < 60000)
        QThread::msleep(100);
    std::printf("library and queue restored %lld ms after start\n", t.elapsed());
    QThread::sleep(2);
    bench::printResident(QString::number(pid), "start (library and queue restored, idle 2 s)");

    // Scroll the track column with the wheel: the window is 1100 x 720 and centred; the track
    // column is its left half.
    const QString window =
        run(u"xdotool"_s, {u"search"_s, u"--sync"_s, u"--name"_s, u"^Ondrel$"_s}).split(u'\n').value(0);
    run(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, window, u"250"_s, u"400"_s});
    for (int burst = 0; burst < 100; ++burst)
        run(u"xdotool"_s, {u"click"_s, u"--repeat"_s, u"50"_s, u"--delay"_s, u"5"_s, u"5"_s}, 30000);
    QThread::sleep(2);
    bench::printResident(QString::number(pid), "scrolling 5,000 wheel steps");
    if (const QString shot = qEnvironmentVariable("ONDREL_BENCH_SCREENSHOT"); !shot.isEmpty())
        run(u"import"_s, {u"-window"_s, u"root"_s, shot});

    playerctl({u"play"_s});
    QThread::sleep(3);
    std::printf("playing: %s\n", qPrintable(playerctl({u"status"_s})));
    bench::printResident(QString::number(pid), "playing 3 s");
    bench::printMappings(QString::number(pid), 20);

    if (qEnvironmentVariableIsSet("ONDREL_BENCH_KILL"))
        ::kill(pid_t(pid), SIGKILL);
    else
        player.terminate();
    if (!player.waitForFinished(10000))
        player.kill();
    player.waitForFinished(30000);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv); // for writing the cover images
    int status = 0;
    std::printf("--- case: 500 flat-colour covers, each shared by 100 tracks\n");
    std::fflush(stdout);
    status |= runCase(bench::CoverSet::Flat);
    std::printf("\n--- case: 5,000 distinct photo-like covers of 20-60 KB, each shared by 10 tracks\n");
    std::fflush(stdout);
    status |= runCase(bench::CoverSet::Distinct);
    return status;
}
