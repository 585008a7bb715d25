// The sync engine against the real `ondrel-server` on loopback, each figure next to its
// yardstick in the same run:
//   * first sync of a storage of real audio files (10,000 by default; ONDREL_SYNC_BENCH_FILES
//     sets another count), from linking the storage to a new vault until the attempt is up to
//     date with every upload done  vs  a bare single-threaded loop doing the same work on a
//     second vault (content id and AES-256-GCM blob of every file with the player's own crypto
//     primitives, the uploads asked for through the sync route, a PUT of every blob to the URL
//     the service signed); the ratio, and the longest UI-thread gap meanwhile next to an idle one;
//   * an attempt with nothing to do on an already synced storage of 50,000 tracks (cursor
//     stored, outbox empty), SyncController::syncSelectedStorage(force) end to end  vs  one raw
//     POST of the same sync body through httplib (and two of the attempt's steps on their own).
// The audio files are the tagged mp3 files of the scan benchmark (made there, or here when
// missing) under the system's temporary folder; the 50,000 empty files are made once beside.
// Skipped with a message when the service's executable has not been built.
#include "account_service/account_device_helpers.h"
#include "cpu_time.h"
#include "event_loop_stall.h"
#include "large_library_fixture.h"

#include "models/storage_info.h"
#include "services/crypto/content_identifier.h"
#include "services/crypto/e2ee_crypto_service.h"
#include "services/crypto/encrypted_blob_file.h"
#include "services/crypto/secure_bytes.h"
#include "services/crypto/secure_random.h"
#include "services/library/file_fingerprint.h"
#include "services/library/library_context_store.h"
#include "services/library/library_database.h"
#include "services/library/library_scanner.h"
#include "services/library/storage_service.h"
#include "services/sync/sync_wire.h"
#include "state/e2ee_controller.h"
#include "state/library_controller.h"
#include "state/library_sync_side.h"
#include "state/storage_controller.h"
#include "state/sync/sync_controller.h"
#include "state/sync/sync_state.h"
#include "state/sync/vaults_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using namespace ondrel;
using servertest::ServerProcess;

namespace {

constexpr int kTracks = 50'000;
constexpr int kLongWaitMs = 30 * 60 * 1000;
const QString kEmail = u"listener@example.com"_s;
const QString kPassword = u"correct horse battery staple"_s;

int fileCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("ONDREL_SYNC_BENCH_FILES", &ok);
    return ok && n > 0 ? n : 10'000;
}

QString scanBenchFolder() { return QDir::temp().filePath(u"ondrel_scan_bench/tagged10k"_s); }
QString ownRoot() { return QDir::temp().filePath(u"ondrel_sync_bench"_s); }

void check(bool condition, const char *what)
{
    if (!condition)
        throw std::runtime_error(what);
}

// `count` mp3 files of one second, each with its own title and artist (so each its own content).
QStringList audioFiles(int count)
{
    QString folder = scanBenchFolder();
    if (!QFileInfo::exists(QDir(folder).filePath(u"complete"_s)) || count > 10'000) {
        folder = QDir(ownRoot()).filePath(u"tagged%1"_s.arg(count));
        if (!QFileInfo::exists(QDir(folder).filePath(u"complete"_s))) {
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
            const QString source = QDir(ownRoot()).filePath(u"source.mp3"_s);
            QProcess ffmpeg;
            ffmpeg.start(u"ffmpeg"_s, {u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s,
                                       u"-i"_s, u"sine=frequency=440:duration=1"_s, u"-c:a"_s, u"libmp3lame"_s,
                                       u"-b:a"_s, u"64k"_s, u"-id3v2_version"_s, u"3"_s, source});
            check(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0, "ffmpeg failed");
            for (int i = 0; i < count; ++i) {
                const QString dir = QDir(folder).filePath(QString::asprintf("album%03d", i / 100));
                QDir().mkpath(dir);
                const QString path = QDir(dir).filePath(QString::asprintf("track%05d.mp3", i));
                QFile::copy(source, path);
                TagLib::MPEG::File file(QFile::encodeName(path).constData());
                file.tag()->setTitle(TagLib::String(QString::asprintf("Title %05d", i).toStdString()));
                file.tag()->setArtist(TagLib::String(QString::asprintf("Artist %03d", i % 700).toStdString()));
                file.save();
            }
            QFile marker(QDir(folder).filePath(u"complete"_s));
            check(marker.open(QIODevice::WriteOnly), "cannot mark the generated folder");
        }
    }
    QStringList files;
    QDirIterator it(folder, {u"*.mp3"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.push_back(it.next());
    std::sort(files.begin(), files.end());
    check(files.size() >= count, "too few audio files");
    return files.mid(0, count);
}

// A player on the real service: quick key derivation, the player's providers and its sync
// controller, logged in and unlocked.
struct Device : test::PlayerDevice
{
    static constexpr services::crypto::E2eeKdfProfile kQuickProfile{1, 1024, 1, 32};

    explicit Device(const ServerProcess &server) : PlayerDevice(server)
    {
        container->overrideWithFactory(state::e2eeCryptoServiceProvider, [this](state::ProviderContainer &) {
            return std::make_shared<services::crypto::E2eeCryptoService>(home.file(u"tmp"_s), kQuickProfile);
        });
        sync(); // as the player does at start
        logIn(server, kEmail);
        state::E2eeController &keys = e2ee();
        check(test::waitUntil([&] { return keys.state().status != state::E2eeStatus::loadingContext; }),
              "encryption context did not load");
        check(test::await(keys.unlockWithPassword(kPassword)), "unlock failed");
    }

    state::SyncController &sync() { return container->read(state::syncControllerProvider); }
    state::E2eeController &e2ee() { return container->read(state::e2eeControllerProvider); }
    state::StorageController &storages() { return container->read(state::storageControllerProvider); }
    state::LibraryController &library() { return container->read(state::libraryControllerProvider); }
    state::LibrarySyncSide &librarySync() { return container->read(state::librarySyncSideProvider); }
    state::VaultsController &vaults() { return container->read(state::vaultsControllerProvider); }

    // Adds and selects the storage at `path` and waits until its library shows `tracks` tracks.
    models::StorageInfo select(const QString &path, qsizetype tracks, std::optional<QString> vaultId = std::nullopt)
    {
        const models::StorageInfo info{QUuid::createUuid().toString(QUuid::WithoutBraces), path, u"music"_s, false,
                                       vaultId};
        test::await(storages().addStorage(info));
        state::LibraryController &lib = library();
        check(bench::runEventLoopUntil(
                  [&] {
                      return lib.state().storage && lib.state().storage->path == path && !lib.state().isScanning
                             && lib.state().tracks.size() == tracks;
                  },
                  kLongWaitMs),
              "storage did not open");
        return *storages().state().selected;
    }

    bool settled()
    {
        state::SyncController &s = sync();
        return bench::runEventLoopUntil([&] { return !s.isSyncing() && !s.isSyncingDownloads(); }, kLongWaitMs);
    }
};

// Runs the event loop until `task` completes (a long deadline: first syncs take minutes).
template <typename T>
T awaitLong(QCoro::Task<T> &&task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    test::detail::capture(std::move(task), result, error, done);
    check(bench::runEventLoopUntil([&done] { return done; }, kLongWaitMs), "task did not complete in time");
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

void awaitLong(QCoro::Task<> &&task)
{
    std::exception_ptr error;
    bool done = false;
    test::detail::capture(std::move(task), error, done);
    check(bench::runEventLoopUntil([&done] { return done; }, kLongWaitMs), "task did not complete in time");
    if (error)
        std::rethrow_exception(error);
}

// A server, fresh for each benchmark that needs one.
std::unique_ptr<ServerProcess> newServer()
{
    ServerProcess::Options options;
    return std::make_unique<ServerProcess>(options);
}

std::string createVault(ServerProcess &server, const std::string &token, const std::string &name)
{
    const auto res = server.client().Post("/v1/vaults", ServerProcess::bearer(token),
                                          nlohmann::json{{"name", name}}.dump(), "application/json");
    check(res && res->status < 300, "vault creation failed");
    return servertest::jsonOf(res).at("id").get<std::string>();
}

std::string localTarget(const ServerProcess &server, const std::string &url)
{
    const std::string base = server.baseUrl();
    return url.rfind(base, 0) == 0 ? url.substr(base.size()) : url;
}

// The bare loop: one thread, one keep-alive connection, the same work as a first sync.
double bareFirstSyncMs(ServerProcess &server, const std::string &token, const QStringList &files,
                       const QString &blobDir)
{
    using nlohmann::json;
    const std::string vault = createVault(server, token, "Bare");
    const auto indexKey = services::crypto::SecureBytes::copyOf(services::crypto::randomBytes(32));
    const auto blobKey = services::crypto::SecureBytes::copyOf(services::crypto::randomBytes(32));
    httplib::Client client = server.client();
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_read_timeout(120, 0);
    const httplib::Headers auth = ServerProcess::bearer(token);
    const auto post = [&](const json &body) {
        const auto res = client.Post("/v1/vaults/" + vault + "/sync", auth, body.dump(), "application/json");
        check(res && res->status == 200, "sync POST failed");
        return json::parse(res->body);
    };

    QElapsedTimer timer;
    timer.start();
    QHash<QString, QString> pathOf; // content id -> file
    json operations = json::array();
    std::int64_t cursor = 0;
    json answer;
    const auto flush = [&] {
        answer = post({{"cursor", cursor}, {"limit", 500}, {"operations", operations}});
        cursor = answer.at("next_cursor").get<std::int64_t>();
        operations = json::array();
    };
    for (const QString &path : files) {
        const std::optional<QString> id = services::crypto::contentIdForFile(indexKey, path);
        check(id.has_value(), "content id failed");
        pathOf.insert(*id, path);
        operations.push_back({{"type", "track_upsert"},
                              {"payload",
                               {{"track_uid", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                                {"has_local_file", true},
                                {"size_bytes", QFileInfo(path).size()},
                                {"format", "mp3"},
                                {"content_sha256", id->toStdString()}}}});
        if (operations.size() == 1000)
            flush();
    }
    if (!operations.empty())
        flush();
    int uploads = 0;
    for (;;) {
        const json tasks = answer.at("republish_tasks");
        if (tasks.empty())
            break;
        json uploaded = json::array();
        for (const json &task : tasks) {
            const std::string hash = task.at("content_sha256").get<std::string>();
            const std::optional<QString> blob = services::crypto::EncryptedBlobFile::encrypt(
                blobKey, pathOf.value(QString::fromStdString(hash)), blobDir);
            check(blob.has_value(), "encryption failed");
            QFile file(*blob);
            check(file.open(QIODevice::ReadOnly), "blob unreadable");
            const QByteArray bytes = file.readAll();
            file.close();
            QFile::remove(*blob);
            const auto res = client.Put(localTarget(server, task.at("upload_intent").at("upload_url")),
                                        bytes.constData(), size_t(bytes.size()), "application/octet-stream");
            check(res && res->status < 300, "blob PUT failed");
            uploaded.push_back({{"content_sha256", hash}});
            ++uploads;
        }
        answer = post({{"cursor", cursor}, {"limit", 500}, {"uploaded", uploaded}});
        cursor = answer.at("next_cursor").get<std::int64_t>();
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    check(uploads == files.size(), "the bare loop did not upload every file");
    return ms;
}

// The longest gap of the idle event loop over `ms` (the machine's own noise).
double idleStallMs(int ms)
{
    bool done = false;
    QTimer::singleShot(ms, [&] { done = true; });
    return bench::spinMeasuringStalls([&] { return done; });
}

// Runs a benchmark's body; a failure skips it with its message (the service and the folders are
// still cleaned up) rather than ending the program.
template <typename Body>
void guarded(benchmark::State &state, Body body)
{
    try {
        body();
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void BM_FirstSync(benchmark::State &state)
{
    guarded(state, [&] {
        const int count = fileCount();
        const QStringList sources = audioFiles(count);
        auto server = newServer();
        for (auto _ : state) {
            Device device(*server);
            // The storage: hard links to the fixture files (a copy when links are refused).
            const QString music = device.home.file(u"music"_s);
            const QString sourceRoot = QDir::cleanPath(QFileInfo(sources.first()).absolutePath() + u"/.."_s);
            for (const QString &source : sources) {
                const QString target = QDir(music).filePath(QDir(sourceRoot).relativeFilePath(source));
                QDir().mkpath(QFileInfo(target).path());
                if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
                    check(QFile::copy(source, target), "cannot copy a fixture file");
            }
            const models::StorageInfo storage = device.select(music, count);

            server->advance(61s); // the code cooldown of the account
            const std::string token = server->login(kEmail.toStdString()).accessToken;
            const double loopCpuBefore = bench::processCpuMs() + bench::processCpuMs(server->pid());
            const double loopMs = bareFirstSyncMs(*server, token, sources, device.home.file(u"bare"_s));
            const double loopCpuMs = bench::processCpuMs() + bench::processCpuMs(server->pid()) - loopCpuBefore;

            const auto vault = test::await(device.vaults().createVault(u"Home"_s));
            check(vault.has_value(), "vault creation failed");
            state::SyncController &sync = device.sync();
            bool linked = false;
            const double syncCpuBefore = bench::processCpuMs() + bench::processCpuMs(server->pid());
            QElapsedTimer timer;
            timer.start();
            [](state::SyncController &s, models::StorageInfo st, QString id, bool &done) -> QCoro::Task<> {
                co_await s.linkStorageToVault(st, id);
                done = true;
            }(sync, storage, vault->id, linked);
            const bench::StallFigures stall = bench::spinMeasuringStallFigures(
                [&] { return linked && !sync.isSyncing() && !sync.isSyncingDownloads(); });
            const double stallMs = stall.wallMs;
            const double syncMs = double(timer.nsecsElapsed()) / 1e6;
            const double syncCpuMs = bench::processCpuMs() + bench::processCpuMs(server->pid()) - syncCpuBefore;
            state.SetIterationTime(syncMs / 1000);

            check(sync.state().status == state::SyncStatus::upToDate, "the first sync did not end up to date");
            check(sync.progress().filesUp == count, "the first sync did not upload every file");
            state.counters["files"] = count;
            state.counters["sync_ms"] = syncMs;
            state.counters["loop_ms"] = loopMs;
            state.counters["ratio"] = syncMs / loopMs;
            // CPU of both processes (player side and service): a loaded machine stretches wall
            // time far more than it stretches these.
            state.counters["sync_cpu_ms"] = syncCpuMs;
            state.counters["loop_cpu_ms"] = loopCpuMs;
            state.counters["cpu_ratio"] = syncCpuMs / loopCpuMs;
            state.counters["stall_ms"] = stallMs;
            state.counters["stall_busy_ms"] = stall.busyMs;
            state.counters["idle_stall_ms"] = idleStallMs(2000);
        }
    });
}

// CPU spent by this process (all threads) and by the service while a benchmark runs, per
// iteration, as counters next to the wall time.
class CpuSpent
{
public:
    explicit CpuSpent(pid_t server)
        : m_server(server), m_player(bench::processCpuMs()), m_service(bench::processCpuMs(server))
    {}
    void report(benchmark::State &state) const
    {
        const double iterations = std::max<double>(1, double(state.iterations()));
        state.counters["player_cpu_ms"] = (bench::processCpuMs() - m_player) / iterations;
        state.counters["service_cpu_ms"] = (bench::processCpuMs(m_server) - m_service) / iterations;
    }

private:
    pid_t m_server;
    double m_player;
    double m_service;
};

// A synced storage of 50,000 tracks with their (empty) files and content ids, on a device
// whose cursor is stored and whose outbox is empty.
struct SyncedLibrary
{
    std::unique_ptr<ServerProcess> server = newServer();
    std::unique_ptr<Device> device;
    models::StorageInfo storage;
    std::string rawBody;
    std::string token;

    SyncedLibrary()
    {
        const QString folder = QDir(ownRoot()).filePath(u"library50k"_s);
        bench::seedLargeLibraryWithFiles(folder, kTracks, true);

        // The cursor record is stored before the storage is linked, so no attempt takes the
        // library for a new one (which would send all of it).
        device = std::make_unique<Device>(*server);
        const auto vault = test::await(device->vaults().createVault(u"Home"_s));
        check(vault.has_value(), "vault creation failed");
        storage = device->select(folder, kTracks);
        const QString deviceUid = device->auth().state().deviceUid;
        awaitLong(device->librarySync().saveSyncState(0, deviceUid, storage.id, vault->id));
        awaitLong(device->storages().linkStorageToVault(storage.id, vault->id));
        check(bench::runEventLoopUntil([&] { return device->storages().state().selected->linkedVaultId == vault->id; },
                              kLongWaitMs),
              "the storage was not linked");
        storage = *device->storages().state().selected;
        check(device->settled(), "an attempt did not end");
        // One attempt brings the cursor to the vault's end and tells the service the inventory.
        awaitLong(device->sync().syncSelectedStorage(true));
        check(device->sync().state().status == state::SyncStatus::upToDate, "the warm-up attempt failed");
        check(awaitLong(device->librarySync().pendingOutbox(storage.id, vault->id)).isEmpty(), "outbox not empty");
        const auto record = awaitLong(device->librarySync().getSyncState(deviceUid, storage.id, vault->id));
        check(record.has_value(), "no cursor stored");

        services::SyncRequest request;
        request.cursor = record->lastCursor;
        request.inventoryPrefixes = awaitLong(device->librarySync().buildInventoryPrefixes());
        rawBody = request.toJson().dump();
        server->advance(61s); // the code cooldown of the account
        token = server->login(kEmail.toStdString()).accessToken;
    }
};

std::unique_ptr<SyncedLibrary> g_synced;

SyncedLibrary &syncedLibrary()
{
    if (!g_synced)
        g_synced = std::make_unique<SyncedLibrary>();
    return *g_synced;
}

void BM_NothingToDo50k(benchmark::State &state)
{
    guarded(state, [&] {
        SyncedLibrary &lib = syncedLibrary();
        state::SyncController &sync = lib.device->sync();
        check(lib.device->settled(), "an attempt did not end");
        const CpuSpent spent(lib.server->pid());
        for (auto _ : state) {
            awaitLong(sync.syncSelectedStorage(true));
            benchmark::DoNotOptimize(sync.state());
        }
        spent.report(state);
        if (sync.state().status != state::SyncStatus::upToDate)
            throw std::runtime_error("an attempt failed: " + sync.state().errorMessage.value_or(QString()).toStdString()
                                     + " status " + std::to_string(int(sync.state().status)));
        state.counters["tracks"] = double(lib.device->library().state().tracks.size());
    });
}

// Two steps of every attempt on their own, to show where its time goes: reloading the library
// state from the database after the exchange, and listing the inventory prefixes.
void BM_RefreshStateFromDb50k(benchmark::State &state)
{
    guarded(state, [&] {
        SyncedLibrary &lib = syncedLibrary();
        check(lib.device->settled(), "an attempt did not end");
        const CpuSpent spent(lib.server->pid());
        for (auto _ : state)
            awaitLong(lib.device->library().refreshStateFromDb());
        spent.report(state);
    });
}

void BM_InventoryPrefixes50k(benchmark::State &state)
{
    guarded(state, [&] {
        SyncedLibrary &lib = syncedLibrary();
        check(lib.device->settled(), "an attempt did not end");
        const CpuSpent spent(lib.server->pid());
        for (auto _ : state)
            benchmark::DoNotOptimize(awaitLong(lib.device->librarySync().buildInventoryPrefixes()));
        spent.report(state);
    });
}

void BM_BareSyncPost50k(benchmark::State &state)
{
    guarded(state, [&] {
        SyncedLibrary &lib = syncedLibrary();
        httplib::Client client = lib.server->client();
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        httplib::Headers headers = ServerProcess::bearer(lib.token);
        const CpuSpent spent(lib.server->pid());
        for (auto _ : state) {
            headers.erase("Idempotency-Key");
            headers.emplace("Idempotency-Key", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
            const auto res = client.Post("/v1/vaults/" + lib.storage.linkedVaultId->toStdString() + "/sync", headers,
                                         lib.rawBody, "application/json");
            check(res && res->status == 200, "raw sync POST failed");
            benchmark::DoNotOptimize(res->body);
        }
        spent.report(state);
    });
}

} // namespace

BENCHMARK(BM_FirstSync)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_NothingToDo50k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->UseRealTime();
BENCHMARK(BM_RefreshStateFromDb50k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->UseRealTime();
BENCHMARK(BM_InventoryPrefixes50k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->UseRealTime();
BENCHMARK(BM_BareSyncPost50k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->UseRealTime();

int main(int argc, char **argv)
{
    if (!std::filesystem::exists(ONDREL_SERVER_EXECUTABLE)) {
        std::printf("sync_bench skipped: the sync service %s has not been built (cmake --build <dir> --target "
                    "ondrel-server)\n",
                    ONDREL_SERVER_EXECUTABLE);
        return 0;
    }
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(u"ondrel.*.info=false\nondrel.*.debug=false"_s);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_synced.reset();
    return 0;
}
