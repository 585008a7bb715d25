// Encryption formats next to bare loops in the same run:
//  - blob encryption and decryption of a 1 GiB file (ONDREL_BENCH_CRYPTO_MIB to change) vs. a
//    bare read / AES-256-GCM / write loop with the same buffer size (both flush to disk at the
//    end, as the blob file is), and the resident memory each adds at its peak;
//  - the content identifier vs. a bare streaming HMAC-SHA-256 of the same file;
//  - unlock (Argon2id master key + key material) vs. bare libargon2 with the same profile, and
//    the longest stall of an event loop while unlock runs on a worker.
// Figures are throughputs and ratios; the machine may be shared, so compare within one run.
#include "event_loop_stall.h"
#include "process_memory.h"

#include "services/crypto/e2ee_crypto_service.h"
#include "services/crypto/encrypted_blob_file.h"
#include "services/crypto/secure_random.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>

#include <argon2.h>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace ondrel::services::crypto;

namespace {

const QString kContentId = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
constexpr qsizetype kBuffer = EncryptedBlobFile::kBufferSize;

struct Fixture
{
    QTemporaryDir dir;
    QString source;
    QString blob;
    qint64 size = 0;
    SecureBytes key = SecureBytes::copyOf(randomBytes(32));
    E2eeCryptoService service;

    Fixture() : service(dir.filePath(QStringLiteral("tmp")))
    {
        const qint64 mib = qEnvironmentVariableIsSet("ONDREL_BENCH_CRYPTO_MIB")
                               ? qEnvironmentVariableIntValue("ONDREL_BENCH_CRYPTO_MIB")
                               : 1024;
        size = mib * 1024 * 1024;
        source = dir.filePath(QStringLiteral("source.bin"));
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        const QByteArray chunk = randomBytes(kBuffer);
        for (qint64 done = 0; done < size; done += kBuffer)
            f.write(chunk);
        f.close();
        blob = *service.encryptFileToBlob(kContentId, key, source);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

std::map<std::string, double> g_bytesPerSecond; // best per benchmark
std::map<std::string, long> g_peakGrowthKiB;

// Resets the peak resident size of this process (Linux 4.0+), so VmHWM shows one operation's peak.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// One timed run of `operation`: throughput (bytes per second) and peak resident growth (KiB).
template <typename F>
std::pair<double, long> timedRun(qint64 bytes, F &&operation)
{
    const long before = ondrel::bench::statusKiB(QStringLiteral("self"), "VmRSS");
    resetPeak();
    QElapsedTimer t;
    t.start();
    operation();
    const double seconds = t.nsecsElapsed() / 1e9;
    return {bytes / seconds, ondrel::bench::statusKiB(QStringLiteral("self"), "VmHWM") - before};
}

// The bare loop and ours taken in turns in every iteration (the load of a shared machine then
// falls on both alike); the best throughput of each is kept.
template <typename Bare, typename Ours>
void inTurns(benchmark::State &state, const char *name, qint64 bytes, Bare &&bare, Ours &&ours)
{
    double bestBare = 0, bestOurs = 0;
    long growth = 0;
    bool bareFirst = true; // the order alternates, so neither side always inherits the other's dirty pages
    for (auto _ : state) {
        if (bareFirst)
            bestBare = std::max(bestBare, timedRun(bytes, bare).first);
        const auto [throughput, grown] = timedRun(bytes, ours);
        bestOurs = std::max(bestOurs, throughput);
        growth = std::max(growth, grown);
        if (!bareFirst)
            bestBare = std::max(bestBare, timedRun(bytes, bare).first);
        bareFirst = !bareFirst;
    }
    state.SetBytesProcessed(state.iterations() * bytes * 2);
    state.counters["bare_per_s"] = bestBare;
    state.counters["ours_per_s"] = bestOurs;
    state.counters["ours_pct"] = 100.0 * bestOurs / bestBare;
    state.counters["ours_peak_rss_growth_KiB"] = static_cast<double>(growth);
    g_bytesPerSecond[std::string("bare ") + name] = bestBare;
    g_bytesPerSecond[name] = bestOurs;
    g_peakGrowthKiB[name] = growth;
}

// Bare loop: POSIX read, one EVP AES-256-GCM context, POSIX write, same buffer size.
void bareCipherLoop(const QString &from, const QString &to, bool encrypt, off_t skip)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY);
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::lseek(in, skip, SEEK_SET);
    unsigned char key[32] = {1}, iv[12] = {2}, tag[16] = {}, header[35] = {};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex2(ctx, EVP_aes_256_gcm(), key, iv, encrypt ? 1 : 0, nullptr);
    if (encrypt)
        ::write(out, header, sizeof header); // the header's room
    auto buffer = std::make_unique<unsigned char[]>(kBuffer);
    for (;;) {
        const ssize_t n = ::read(in, buffer.get(), kBuffer);
        if (n <= 0)
            break;
        int written = 0;
        EVP_CipherUpdate(ctx, buffer.get(), &written, buffer.get(), static_cast<int>(n));
        ::write(out, buffer.get(), static_cast<size_t>(written));
    }
    int rest = 0;
    if (!encrypt)
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, tag);
    EVP_CipherFinal_ex(ctx, tag, &rest); // the bare decryption's tag fails: no check is timed
    if (encrypt) {
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag);
        ::pwrite(out, tag, 16, 19);
    }
    EVP_CIPHER_CTX_free(ctx);
    ::fsync(out);
    ::close(out);
    ::close(in);
    ::unlink(QFile::encodeName(to).constData());
}

void BM_BlobEncryption(benchmark::State &state)
{
    Fixture &f = fixture();
    inTurns(
        state, "encrypt", f.size,
        [&] { bareCipherLoop(f.source, f.dir.filePath(QStringLiteral("bare.out")), true, 0); },
        [&] { QFile::remove(*f.service.encryptFileToBlob(kContentId, f.key, f.source)); });
}

void BM_BlobDecryption(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString target = f.dir.filePath(QStringLiteral("clear/out.bin"));
    inTurns(
        state, "decrypt", f.size,
        [&] { bareCipherLoop(f.blob, f.dir.filePath(QStringLiteral("bare.out")), false, 35); },
        [&] {
            if (!f.service.decryptBlobFileToPath(kContentId, f.blob, f.key, target))
                std::abort();
            QFile::remove(target);
        });
}

void bareHmac(const Fixture &f)
{
    const int in = ::open(QFile::encodeName(f.source).constData(), O_RDONLY);
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    char digestName[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digestName, 0), OSSL_PARAM_construct_end()};
    EVP_MAC_init(ctx, f.key.data(), 32, params);
    auto buffer = std::make_unique<unsigned char[]>(kBuffer);
    for (ssize_t n; (n = ::read(in, buffer.get(), kBuffer)) > 0;)
        EVP_MAC_update(ctx, buffer.get(), static_cast<size_t>(n));
    unsigned char digest[32];
    size_t length = 0;
    EVP_MAC_final(ctx, digest, &length, sizeof digest);
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    ::close(in);
    benchmark::DoNotOptimize(digest);
}

void BM_ContentId(benchmark::State &state)
{
    Fixture &f = fixture();
    inTurns(
        state, "content id", f.size, [&] { bareHmac(f); },
        [&] { benchmark::DoNotOptimize(f.service.computeContentIdForFile(f.key, f.source)); });
}

const QByteArray kSalt = QByteArray::fromHex("00112233445566778899aabbccddeeff");

void BM_Unlock(benchmark::State &state)
{
    const E2eeCryptoService service{QString()};
    inTurns(
        state, "unlock", 1,
        [] {
            unsigned char out[32];
            argon2id_hash_raw(3, 65536, 1, "correct horse", 13, kSalt.constData(), kSalt.size(), out, 32);
            benchmark::DoNotOptimize(out);
        },
        [&] {
            const SecureBytes master = service.deriveMasterKey(QStringLiteral("correct horse"), kSalt);
            benchmark::DoNotOptimize(service.deriveKeyMaterial(master));
        });
}

// The longest gap between ticks of the event loop while `work` runs on a worker.
template <typename Work>
double longestStallMs(Work work)
{
    const QFuture<void> running = QtConcurrent::run(work);
    return ondrel::bench::spinMeasuringStalls([&running] { return running.isFinished(); });
}

double longestStallDuringUnlockMs()
{
    const E2eeCryptoService service{QString()};
    return longestStallMs([&service] {
        const SecureBytes master = service.deriveMasterKey(QStringLiteral("correct horse"), kSalt);
        service.deriveKeyMaterial(master);
    });
}

// The same loop for as long, with a worker that only waits on a timer of its own.
double longestStallIdleMs(int forMs)
{
    return longestStallMs([forMs] {
        QEventLoop wait;
        QTimer::singleShot(forMs, &wait, &QEventLoop::quit);
        wait.exec();
    });
}

} // namespace

BENCHMARK(BM_BlobEncryption)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlobDecryption)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ContentId)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Unlock)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto ratio = [](const char *ours, const char *bare) {
        const double b = g_bytesPerSecond[bare];
        return b > 0 ? 100.0 * g_bytesPerSecond[ours] / b : 0.0;
    };
    std::printf("\nbest of each, ours vs. bare in this run (the machine may be shared and loaded):\n");
    std::printf("  blob encryption   %6.0f MB/s vs %6.0f MB/s: %5.1f %% (target >= 80 %%), peak RSS growth %ld KiB\n",
                g_bytesPerSecond["encrypt"] / 1e6, g_bytesPerSecond["bare encrypt"] / 1e6,
                ratio("encrypt", "bare encrypt"), g_peakGrowthKiB["encrypt"]);
    std::printf("  blob decryption   %6.0f MB/s vs %6.0f MB/s: %5.1f %% (target >= 80 %%), peak RSS growth %ld KiB\n",
                g_bytesPerSecond["decrypt"] / 1e6, g_bytesPerSecond["bare decrypt"] / 1e6,
                ratio("decrypt", "bare decrypt"), g_peakGrowthKiB["decrypt"]);
    std::printf("  content id        %6.0f MB/s vs %6.0f MB/s: %5.1f %% (target >= 90 %%)\n",
                g_bytesPerSecond["content id"] / 1e6, g_bytesPerSecond["bare content id"] / 1e6,
                ratio("content id", "bare content id"));
    const double unlockMs = 1000.0 / g_bytesPerSecond["unlock"], bareMs = 1000.0 / g_bytesPerSecond["bare unlock"];
    std::printf("  unlock            %6.0f ms vs %6.0f ms bare libargon2: %+5.1f %% (target within 10 %%)\n", unlockMs,
                bareMs, 100.0 * (unlockMs - bareMs) / bareMs);
    // In turns too: the scheduler of a loaded machine makes stalls of its own.
    for (int round = 1; round <= 3; ++round) {
        const double unlocking = longestStallDuringUnlockMs();
        const double idle = longestStallIdleMs(static_cast<int>(unlockMs));
        std::printf("  round %d: longest event-loop stall while unlocking on a worker %.1f ms (target <= 16 ms); "
                    "same loop with an idle worker %.1f ms\n",
                    round, unlocking, idle);
    }
    return 0;
}
