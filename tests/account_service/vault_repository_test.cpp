// The vault requests and the pre-signed transfers against the real service: vaults are
// listed, created and deleted, one sync exchange travels from one device to another, and a
// large blob goes up and comes down through the service's own pre-signed URLs without ever
// being held in memory.
#include "account_device_helpers.h"

#include "server/sync_helpers.h"
#include "services/settings/json_file.h"
#include "services/sync/presigned_transfers.h"
#include "services/sync/sync_api_client.h"
#include "services/sync/vault_repository.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>

#include <sys/stat.h>

#include <fstream>
#include <iostream>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace ondrel;
using services::Json;
using services::SyncApiException;
using services::SyncRequest;
using services::SyncResult;
using services::TransferError;
using services::VaultInfo;
using servertest::ServerProcess;

namespace {

// One player installation's vault requests: its own service client (with the login's token)
// and its own transfers.
struct VaultClient
{
    explicit VaultClient(test::PlayerDevice &device)
        : transfers(device.clock), repository(device.container->read(state::syncApiClientProvider), transfers)
    {}
    // Declared before the repository, because members are initialized in this order and the
    // repository's constructor is given the transfers.
    services::PresignedTransfers transfers;
    services::VaultRepository repository;
};

// Runs a task that has to fail and hands its exception back, so the caller can check the status.
// An exception of another type is not caught here and fails the test by itself.
SyncApiException apiFailureOf(QCoro::Task<> task)
{
    try {
        test::await(std::move(task));
    } catch (const SyncApiException &e) {
        return e;
    }
    ADD_FAILURE() << "no SyncApiException";
    // The failure is already recorded; this placeholder only lets the caller carry on.
    return SyncApiException(QString());
}

QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

Json trackUpsert(const QString &trackUid, const QString &hash, qint64 sizeBytes)
{
    // The helper builds a whole operation, but SyncOperation carries the type separately, so only
    // the payload is kept. Going through text converts it to the services' Json type.
    const auto op = servertest::trackUpsert(trackUid.toStdString(), hash.toStdString(), std::uint64_t(sizeBytes), true);
    return Json::parse(op["payload"].dump());
}

// Runs the event loop without pauses until `task` ends (test::await polls with short sleeps
// between rounds, which would pace a transfer that hands its body over piece by piece).
void runToEnd(QCoro::Task<> task, std::chrono::milliseconds limit = 120s)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    // The coroutine reaches its captures through the lambda object, so the lambda is kept in a
    // variable that outlives the call instead of being invoked as a temporary.
    auto finish = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            // Kept for the caller and rethrown after the loop has ended, so an exception from the
            // task surfaces in the test that started it.
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = finish();
    // A QCoro task starts running at once and may have ended before the loop starts. Its quit()
    // would then have had no effect, and exec() would wait until the limit.
    if (!done) {
        // The limit counts real time, not the device's fake clock. With the loop as context, the
        // timer does nothing once the loop is gone.
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done)
        throw std::runtime_error("task did not complete in time");
    if (error)
        std::rethrow_exception(error);
}

QString newKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Kilobytes of a /proc/self/status line ("VmRSS", "VmHWM").
qint64 statusKb(const std::string &name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon makes the whole name match, not just its beginning. For "VmRSS:   20480 kB",
        // stoll skips the blanks and stops before the unit, giving 20480.
        if (line.rfind(name + ":", 0) == 0)
            return std::stoll(line.substr(name.size() + 1));
    }
    return -1;
}

// Starts a new peak of the resident set size (VmHWM) from the current size.
void resetPeakRss()
{
    std::ofstream clear("/proc/self/clear_refs");
    // The stream is buffered, so the kernel gets the value when the stream closes at the end of
    // the function.
    clear << "5";
}

// A file of `size` bytes that starts with the encrypted blob's magic, written piece by piece.
void writeBlobFile(const QString &path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One piece of 1 MiB serves for the whole file, so a 64 MiB file takes 64 writes and little
    // memory.
    QByteArray piece(1 << 20, '\0');
    // The pattern begins 7, 138, 13 and repeats after 256 bytes. As 131 is odd, it runs through
    // all byte values.
    for (int i = 0; i < piece.size(); ++i)
        piece[i] = char((i * 131 + 7) & 0xff);
    qint64 written = 0;
    bool first = true;
    while (written < size) {
        // The last chunk is cut to what is left: a size of 2.5 MiB is written as 1, 1 and 0.5 MiB.
        QByteArray chunk = piece.left(int(std::min<qint64>(piece.size(), size - written)));
        // Four bytes replace four, so the chunk keeps its length. The change detaches the chunk
        // from the shared piece, which stays as it was for the chunks that follow.
        if (first)
            chunk.replace(0, 4, "NVB2");
        first = false;
        ASSERT_EQ(file.write(chunk), chunk.size());
        written += chunk.size();
    }
}

QByteArray fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads from the device block by block, so even a large file is not loaded whole.
    hash.addData(&file);
    return hash.result();
}

// Uses the listing as the check on every change: empty for a new account, two after the creations,
// and one after the deletion. That last one must survive the odd ids tried at the end.
TEST(VaultRepositoryTest, VaultsAreListedCreatedAndDeleted)
{
    ServerProcess server;
    test::PlayerDevice device(server);
    device.logIn(server, u"vaults@example.com"_s);
    VaultClient client(device);
    services::VaultRepository &vaults = client.repository;

    EXPECT_TRUE(test::await(vaults.listVaults()).isEmpty());
    const VaultInfo music = test::await(vaults.createVault(u"Music"_s));
    EXPECT_FALSE(music.id.isEmpty());
    EXPECT_EQ(music.name, u"Music"_s);
    // The umlaut, the spaces and the slash have to come back unchanged.
    const VaultInfo other = test::await(vaults.createVault(u"Hörbücher / alt"_s));
    EXPECT_EQ(other.name, u"Hörbücher / alt"_s);

    QList<VaultInfo> listed = test::await(vaults.listVaults());
    EXPECT_EQ(listed.size(), 2);
    // Looked up by value, because the test does not depend on the order of the listing.
    EXPECT_TRUE(listed.contains(music));
    EXPECT_TRUE(listed.contains(other));

    test::await(vaults.deleteVault(music.id));
    EXPECT_EQ(test::await(vaults.listVaults()), QList<VaultInfo>{other});

    // Ids are one piece of the path: one that holds "/" or ".." reaches no other vault.
    for (const QString &id : {music.id, other.id + u"/.."_s, u"../vaults/"_s + other.id, u"%2e%2e"_s}) {
        // The first id is that of the vault just deleted, so deleting twice is a 404 as well. The
        // others would point elsewhere if the slash, the dots or the percent signs were put into
        // the path as they are.
        const SyncApiException gone = apiFailureOf(vaults.deleteVault(id));
        EXPECT_EQ(gone.statusCode(), 404) << id.toStdString();
    }
    EXPECT_EQ(test::await(vaults.listVaults()), QList<VaultInfo>{other});
}

// Device A sends two operations, repeats the request as a retry, and device B then reads from the
// beginning. The cursors show what was appended, and B's download request shows how the service
// answers while the blob has not been uploaded.
TEST(VaultRepositoryTest, SyncExchangeCarriesOperationsToAnotherDeviceOnce)
{
    ServerProcess server;
    test::PlayerDevice a(server);
    a.logIn(server, u"two@example.com"_s);
    a.advance(server, 61s); // the service's pause between two codes to one address
    test::PlayerDevice b(server);
    b.logIn(server, u"two@example.com"_s);
    VaultClient onA(a);
    VaultClient onB(b);
    const QString vault = test::await(onA.repository.createVault(u"Music"_s)).id;

    // The digest of a short label is enough, since no blob is uploaded in this test and the hash
    // only names the content.
    const QString hash = sha256Of("a song");
    const QString trackUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString playlistUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    SyncRequest request;
    request.operations = {
        {services::SyncOperationType::trackUpsert, trackUpsert(trackUid, hash, 4096)},
        {services::SyncOperationType::playlistUpsert,
         Json::parse(u"{\"playlist_uid\":\"%1\",\"name\":\"enc:v1:AAAA\"}"_s.arg(playlistUid).toStdString())}};
    // The inventory names the file by the first 12 of the hash's 64 hex digits.
    request.inventoryPrefixes = {hash.left(12)};
    const QString key = newKey();

    const SyncResult sent = test::await(onA.repository.sync(vault, request, key));
    EXPECT_TRUE(sent.events.isEmpty()) << "a device's own events are passed over";
    // The two operations became events 1 and 2. The cursor moves past them although they are not
    // sent back to the device that made them.
    EXPECT_EQ(sent.nextCursor, 2);
    EXPECT_EQ(sent.latestCursor, 2);
    EXPECT_FALSE(sent.hasMoreEvents);
    ASSERT_EQ(sent.republishTasks.size(), 1);
    EXPECT_EQ(sent.republishTasks[0].contentSha256, hash);
    EXPECT_TRUE(sent.republishTasks[0].uploadIntent.uploadUrl.startsWith(QString::fromStdString(server.baseUrl())));
    EXPECT_TRUE(
        sent.republishTasks[0].uploadIntent.headers.contains({u"Content-Type"_s, u"application/octet-stream"_s}));

    // The same request again under the same key (a retry) is answered alike and appends nothing.
    const SyncResult retried = test::await(onA.repository.sync(vault, request, key));
    // Had the retry been carried out again, its two operations would have raised the cursor to 4.
    EXPECT_EQ(retried.latestCursor, 2);
    EXPECT_EQ(retried.nextCursor, 2);

    // The cursor is left at its default, so B receives the vault's events from the first one on.
    SyncRequest fromStart;
    fromStart.wantDownloads = {hash};
    const SyncResult received = test::await(onB.repository.sync(vault, fromStart, QString()));
    ASSERT_EQ(received.events.size(), 2);
    EXPECT_EQ(received.events[0].id, 1);
    EXPECT_EQ(received.events[0].type, u"track_upsert"_s);
    EXPECT_EQ(received.events[0].payload.value("track_uid", ""), trackUid.toStdString());
    // The track is known to the service but its blob has not arrived. For the same reason the
    // wanted download below gets a status and a time to wait instead of a URL.
    EXPECT_EQ(received.events[0].payload.value("storage_state", ""), "missing");
    EXPECT_EQ(received.events[1].type, u"playlist_upsert"_s);
    EXPECT_EQ(received.events[1].payload.value("name", ""), "enc:v1:AAAA");
    EXPECT_EQ(received.nextCursor, 2);
    EXPECT_TRUE(received.downloadUrls.isEmpty());
    ASSERT_EQ(received.downloadStatuses.size(), 1);
    EXPECT_EQ(received.downloadStatuses[0].contentSha256, hash);
    EXPECT_EQ(received.downloadStatuses[0].status, u"pending_upload"_s);
    EXPECT_GT(received.downloadStatuses[0].retryAfterSeconds.value_or(0), 0);

    // A vault that is not there answers 404 for the sync request.
    SyncRequest nothing;
    // sync() returns a result while the helper takes a task without one, so the lambda awaits it
    // and drops the result. The temporary lambda lives until the whole expression ends, which
    // covers the wait inside the helper.
    const SyncApiException missing = apiFailureOf(
        [&]() -> QCoro::Task<> { co_await onB.repository.sync(u"no-such-vault/../x"_s, nothing, newKey()); }());
    EXPECT_EQ(missing.statusCode(), 404);
}

// Sends a 64 MiB blob from A to the service and on to B while watching this process's peak memory,
// then checks the file B received. The last parts reuse the stored object: its per-track address,
// a target that already exists, and a download after the object is lost.
TEST(VaultRepositoryTest, LargeBlobIsStreamedUpAndDownWithoutBeingHeldInMemory)
{
    ServerProcess server;
    test::PlayerDevice a(server);
    a.logIn(server, u"big@example.com"_s);
    // The second login to the same address has to wait until the pause between two codes is over.
    a.advance(server, 61s);
    test::PlayerDevice b(server);
    b.logIn(server, u"big@example.com"_s);
    VaultClient onA(a);
    VaultClient onB(b);
    const QString vault = test::await(onA.repository.createVault(u"Music"_s)).id;

    // 64 MiB, 67108864 bytes. The announcement below gives the audio size, 35 bytes less:
    // 67108829.
    constexpr qint64 kBlobBytes = 64LL << 20;
    constexpr qint64 kBlobHeaderBytes = 35; // magic, nonce and tag around the audio bytes
    // Not the digest of the blob written below, which is only a byte pattern behind the magic. The
    // hash serves as the name under which the blob is announced, reported and wanted.
    const QString hash = sha256Of("a long recording");
    const QString trackUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    SyncRequest announce;
    announce.operations = {
        {services::SyncOperationType::trackUpsert, trackUpsert(trackUid, hash, kBlobBytes - kBlobHeaderBytes)}};
    const SyncResult asked = test::await(onA.repository.sync(vault, announce, newKey()));
    ASSERT_EQ(asked.republishTasks.size(), 1);

    const QString blob = a.home.file(u"upload.blob"_s);
    writeBlobFile(blob, kBlobBytes);
    // The two folders are not created here, so the download has to make them itself.
    const QString target = b.home.file(u"incoming/deeper/download.blob"_s);

    // Comes after the blob file is written and before the first transfer, so the new peak covers
    // the upload and the download but not the preparation.
    resetPeakRss();
    const qint64 baselineKb = statusKb("VmRSS");
    runToEnd(onA.repository.uploadFile(blob, asked.republishTasks[0].uploadIntent));
    SyncRequest reported;
    // Continues after the event of the announcement, so the report is a normal next round and not
    // a new start.
    reported.cursor = asked.nextCursor;
    reported.uploaded = {{hash}};
    EXPECT_EQ(test::await(onA.repository.sync(vault, reported, newKey())).uploadedReady, QStringList{hash});

    SyncRequest want;
    want.wantDownloads = {hash};
    const SyncResult offered = test::await(onB.repository.sync(vault, want, newKey()));
    // Now that the blob is reported ready, the service offers a URL where it would otherwise give
    // a waiting status.
    ASSERT_EQ(offered.downloadUrls.size(), 1);
    ASSERT_TRUE(offered.downloadUrls[0].downloadUrl);
    runToEnd(onB.repository.downloadFile(target, *offered.downloadUrls[0].downloadUrl));
    // Read before the files are compared, so the hashing below does not count.
    const qint64 peakGrowthKb = statusKb("VmHWM") - baselineKb;
    std::cout << "[ figure   ] peak RSS growth while streaming a 64 MiB blob up and down: " << peakGrowthKb
              << " KiB (baseline " << baselineKb << " KiB)" << std::endl;
    // 16 MiB is a quarter of the blob: buffers fit below it, while a single whole copy in memory
    // would go far over.
    EXPECT_LT(peakGrowthKb, 16 * 1024) << "no whole blob in memory";

    EXPECT_EQ(QFileInfo(target).size(), kBlobBytes);
    EXPECT_EQ(fileSha256(target), fileSha256(blob));
    struct stat info
    {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
    // The mask drops the file type bits and leaves the nine permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "readable by the owner only";

    // The per-track address of the stored file, as playback asks for it.
    const services::DownloadInfo single = test::await(onB.repository.getDownloadUrl(trackUid, vault));
    EXPECT_TRUE(single.downloadUrl.startsWith(QString::fromStdString(server.baseUrl())));
    EXPECT_EQ(single.relativePath, QString());

    // A download never writes over a file that is there.
    a.home.write(u"existing.blob"_s, "mine");
    // The exception alone is not enough: the content is read again below to show that the file was
    // not emptied or replaced before the refusal.
    EXPECT_THROW(test::await(onA.repository.downloadFile(a.home.file(u"existing.blob"_s), single.downloadUrl)),
                 services::FileError);
    EXPECT_EQ(a.home.read(u"existing.blob"_s), QByteArray("mine"));

    // The stored object lost: the URL answers 404 and nothing is left behind.
    QDirIterator objects(QString::fromStdString((server.dataDir() / "blobs").string()), QDir::Files,
                         QDirIterator::Subdirectories);
    // Removes the files under the service's blob folder behind its back. The URL was obtained
    // before that, so it is the missing object that makes the request fail.
    while (objects.hasNext())
        QFile::remove(objects.next());
    const QString lost = b.home.file(u"incoming/lost.blob"_s);
    try {
        test::await(onB.repository.downloadFile(lost, single.downloadUrl));
        ADD_FAILURE() << "no TransferError";
    } catch (const TransferError &e) {
        EXPECT_EQ(e.status(), 404);
        // The signature of a pre-signed URL travels in its query, so a message without a question
        // mark cannot contain it.
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(u"?"_s)) << "no signature in the message: " << e.what();
    }
    // A failed download must not leave an empty or partial file, which would also block a later
    // attempt, since existing targets are refused.
    EXPECT_FALSE(QFile::exists(lost));
}

} // namespace
