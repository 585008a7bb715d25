/*
 * Moves track contents between the local storage folder and the sync service: it picks the hashes
 * to ask for, turns the service's answer into decrypted files, and encrypts and uploads contents
 * the service wants again. Two members tie the paths together. m_inFlight holds the hashes being
 * transferred, and m_downloadRetryAt holds the time before which the background pass leaves a hash
 * alone. buildWantDownloadHashes reads those times, while processDownloadUrls and downloadItem
 * write them. Downloads pass through a temporary file, and leftovers of such files are swept on a
 * worker when the object is built.
 */
#include "sync_transfers.h"

#include "config/log_categories.h"
#include "platform/clock.h"
#include "platform/path_rules.h"
#include "services/library/pool_job.h"
#include "services/library/storage_root.h"
#include "services/library/synced_path.h"
#include "services/sync/download_failure_queue_store.h"
#include "services/sync/presigned_transfers.h"
#include "services/sync/vault_repository.h"
#include "state/e2ee_controller.h"
#include "state/library_sync_side.h"
#include "state/sync/sync_retry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent>

#include <QCoroFuture>
#include <QCoroSignal>
#include <QPointer>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace ondrel::state {

namespace {

using services::SyncedPath;

constexpr int kWantLimit = 100;
// Twice the number of hashes asked for, because tracks with a malformed, repeated or still waiting
// hash drop out of the list.
constexpr int kPendingTrackLimit = 200;
constexpr int kFailureLimit = 100;
constexpr int kSampleSize = 5;
constexpr qint64 kUnmentionedDelaySeconds = 30;
constexpr qint64 kFailedDownloadDelaySeconds = 30;
constexpr qint64 kUnchangedRecordDelaySeconds = 45;
constexpr qint64 kEmptyUrlDefaultSeconds = 30;
constexpr qint64 kEmptyUrlMinSeconds = 5;
constexpr qint64 kEmptyUrlMaxSeconds = 300;
constexpr int kTransferAttempts = 2;

// Expects the leading dot and ignores case: ".MP3" matches, "mp3" does not.
// buildReadableRelativePathFromTrack therefore adds the dot before it asks.
bool isOrdinaryAudioExtension(const QString &extension)
{
    static const QStringList known{QStringLiteral(".mp3"),  QStringLiteral(".m4a"), QStringLiteral(".flac"),
                                   QStringLiteral(".ogg"),  QStringLiteral(".wav"), QStringLiteral(".aiff"),
                                   QStringLiteral(".alac"), QStringLiteral(".aac")};
    return known.contains(extension.toLower());
}

// Rethrows the stored exception to get at its type. The pointer must hold one, since rethrowing a
// null pointer is undefined behaviour. Exceptions outside the std::exception family have no text
// to read and get a fixed one.
QString errorText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// "[a, b, c]" of the first few texts.
QString sample(const QStringList &texts)
{
    // mid stops at the end of a short list, so three texts give all three and an empty list gives
    // "[]".
    return QLatin1Char('[') + texts.mid(0, kSampleSize).join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Keeps the order of first appearance, which a set would lose, at the price of a scan of the list
// on each call.
void appendOnce(QStringList &list, const QString &text)
{
    if (!list.contains(text))
        list.append(text);
}

// What the worker reports about a destination. An empty path means that the place was refused, and
// fileExists is then false as well.
struct DownloadTarget
{
    std::optional<QString> path;
    bool fileExists = false;
};

} // namespace

// Marks a content as being transferred for as long as the guard lives; its end is announced.
class TransferClaim
{
public:
    // Marks the hash without looking whether it is already marked. processDownloadUrls and
    // prepareRepublish therefore look in m_inFlight before they let a guard be built.
    TransferClaim(SyncTransfers &owner, QString hash) : m_owner(owner), m_hash(std::move(hash))
    {
        m_owner.m_inFlight.insert(m_hash);
    }
    // Runs on a normal return and on an exception alike, so an early exit of the coroutine that
    // holds the guard cannot leave its hash marked. A hash left marked would be skipped from then
    // on and would keep downloadForPlay waiting.
    ~TransferClaim()
    {
        if (m_held)
            m_owner.releaseClaim(m_hash);
    }
    // Keeps the content marked after the guard ends: whoever takes it over releases it.
    void release() { m_held = false; }
    // A copy would end the same claim a second time. Deleting the copy operations also leaves the
    // guard without a move.
    TransferClaim(const TransferClaim &) = delete;
    TransferClaim &operator=(const TransferClaim &) = delete;

private:
    SyncTransfers &m_owner;
    QString m_hash;
    bool m_held = true;
};

// The hash leaves the set before the signal goes out. A waiter in downloadForPlay looks at the set
// again when it wakes; in the reverse order it could still find its hash there and go back to
// waiting for an end that was already announced.
void SyncTransfers::releaseClaim(const QString &hash)
{
    m_inFlight.remove(hash);
    Q_EMIT transferEnded(hash);
}

// Starts the sweep of old temporary files on a worker thread, so that construction does not wait
// for the disk. The function is passed without an object and so touches no instance state from
// that thread. m_sweeping is what downloads later wait on.
SyncTransfers::SyncTransfers(LibrarySyncSide &library, E2eeController &e2ee, services::VaultRepository &vaults,
                             services::DownloadFailureQueueStore &failures, SyncRetry &retry, platform::Clock &clock,
                             const platform::PathRules &rules, QObject *parent)
    : QObject(parent), m_library(library), m_e2ee(e2ee), m_vaults(vaults), m_failures(failures), m_retry(retry),
      m_clock(clock), m_rules(rules), m_sweeping(QtConcurrent::run(&SyncTransfers::sweepStaleTemporaryFiles))
{}

QCoro::Task<> SyncTransfers::sweptTemporaryFiles()
{
    if (m_sweeping.isFinished())
        co_return;
    // Copies of a QFuture share one computation. The copy lives in the coroutine frame, so the
    // wait does not lean on the member while it is suspended.
    QFuture<void> sweeping = m_sweeping;
    co_await sweeping;
}

// Takes hashes in the order in which the library lists the pending tracks and stops at the limit.
// If 150 of 200 tracks qualify, the first 100 hashes are returned and the others are left for a
// later call. Nothing is marked as in flight here, since asking for a content does not yet
// transfer it.
QCoro::Task<QStringList> SyncTransfers::buildWantDownloadHashes()
{
    const QList<models::Track> tracks = co_await m_library.pendingDownloadTracks(kPendingTrackLimit);
    const QDateTime now = m_clock.nowUtc();
    QStringList hashes;
    for (const models::Track &track : tracks) {
        const std::optional<QString> hash = SyncedPath::normalizeSha256(track.contentSha256.value_or(QString()));
        if (!hash || hashes.contains(*hash))
            continue;
        // A hash without an entry yields an invalid QDateTime and counts as due. So does a retry
        // time equal to now.
        const QDateTime retryAt = m_downloadRetryAt.value(*hash);
        if (retryAt.isValid() && retryAt > now)
            continue;
        hashes.append(*hash);
        if (hashes.size() >= kWantLimit)
            break;
    }
    co_return hashes;
}

// Lists the contents whose earlier download ended in a 404, as recorded by downloadItem, for the
// trimmed vault id. Items whose hash does not normalise are dropped, and those that normalise to
// the same text are reported once. The limit counts the hashes kept, not the queue items read.
QCoro::Task<QStringList> SyncTransfers::buildDownloadFailures(QString vaultId)
{
    // Every argument of an awaited call is a named value: g++ 12 may destroy a temporary
    // argument of a coroutine twice.
    const QString vault = vaultId.trimmed();
    const QList<services::DownloadFailureQueueItem> items = co_await m_failures.takeDue(vault);
    QStringList hashes;
    for (const services::DownloadFailureQueueItem &item : items) {
        const std::optional<QString> hash = SyncedPath::normalizeSha256(item.contentSha256);
        if (!hash || hashes.contains(*hash))
            continue;
        hashes.append(*hash);
        if (hashes.size() >= kFailureLimit)
            break;
    }
    co_return hashes;
}

// Seconds to wait when the service names no usable delay of its own. The switch has no default
// label, so a compiler can warn when a status is added; the final return covers the statuses that
// break out and any value outside the enumeration.
int SyncTransfers::retryAfterForDownloadStatus(services::DownloadContentStatus status)
{
    switch (status) {
    case services::DownloadContentStatus::pendingUpload:
        return 20;
    case services::DownloadContentStatus::expired:
        return 60;
    case services::DownloadContentStatus::missing:
        return 45;
    case services::DownloadContentStatus::unrecoverable:
        return 60;
    case services::DownloadContentStatus::ready:
    case services::DownloadContentStatus::unknown:
        break;
    }
    return 30;
}

// Both exception types can carry a 404, depending on which layer raised it. A SyncApiException
// without a status compares unequal to 404 and gives false. downloadItem uses the answer to decide
// whether a failure goes into the failure queue.
bool SyncTransfers::isDownloadNotFoundError(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const services::SyncApiException &error) {
        return error.statusCode() == 404;
    } catch (const services::TransferError &error) {
        return error.status() == 404;
    } catch (...) {
        return false;
    }
}

// Works through the answer in stages: statuses set or clear retry times, wanted hashes without a
// mention are put off, and then the URLs are downloaded one after the other. The order matters
// because the last stage reads the retry times that the earlier ones wrote. The current time is
// taken once, so the delays count from the start of the pass and not from the end of a download.
QCoro::Task<SyncTransfers::DownloadPass>
SyncTransfers::processDownloadUrls(QList<services::DownloadAvailabilityStatus> statuses,
                                   QList<services::ContentDownloadUrl> urls, QStringList wanted,
                                   models::StorageInfo storage)
{
    DownloadPass pass;
    if (urls.isEmpty() && wanted.isEmpty() && statuses.isEmpty())
        co_return pass;

    const QDateTime now = m_clock.nowUtc();
    const QString vaultId = storage.linkedVaultId.value_or(QString()).trimmed();
    QStringList done;
    QSet<QString> seen;

    for (const services::DownloadAvailabilityStatus &status : statuses) {
        const std::optional<QString> hash = SyncedPath::normalizeSha256(status.contentSha256);
        if (!hash)
            continue;
        // Any status with a usable hash counts as a mention, so the general delay for unmentioned
        // hashes below cannot overwrite the one chosen here.
        seen.insert(*hash);
        const services::DownloadContentStatus kind = services::downloadContentStatusFromApi(status.status);
        if (kind == services::DownloadContentStatus::unrecoverable) {
            m_downloadRetryAt.remove(*hash);
            appendOnce(pass.lost, *hash);
        } else if (kind == services::DownloadContentStatus::ready) {
            m_downloadRetryAt.remove(*hash);
            appendOnce(pass.clear, *hash);
        } else {
            appendOnce(pass.clear, *hash);
            // A delay below one second falls back to the table. For pendingUpload, a missing value
            // or 0 gives 20 s, while 90 from the service gives 90 s.
            const qint64 delay = status.retryAfterSeconds && *status.retryAfterSeconds >= 1
                                     ? *status.retryAfterSeconds
                                     : retryAfterForDownloadStatus(kind);
            m_downloadRetryAt.insert(*hash, now.addSecs(delay));
        }
    }
    // A URL counts as a mention too. It leaves the retry time alone, so a wait set by a status in
    // the same answer still applies to its download below.
    for (const services::ContentDownloadUrl &item : urls) {
        if (const std::optional<QString> hash = SyncedPath::normalizeSha256(item.contentSha256)) {
            seen.insert(*hash);
            appendOnce(pass.clear, *hash);
        }
    }
    // Puts off hashes that the service passed over in silence. The next buildWantDownloadHashes
    // then leaves them out for 30 s, which makes room under its limit for other contents.
    for (const QString &wantedHash : wanted) {
        const std::optional<QString> hash = SyncedPath::normalizeSha256(wantedHash);
        if (hash && !seen.contains(*hash))
            m_downloadRetryAt.insert(*hash, now.addSecs(kUnmentionedDelaySeconds));
    }
    // Statuses would already explain why URLs are lacking, so a short answer is logged just when
    // there are none. Three wanted hashes with one URL give requested=3 returned=1.
    if (!wanted.isEmpty() && urls.size() < wanted.size() && statuses.isEmpty()) {
        QStringList returned;
        for (const services::ContentDownloadUrl &item : urls)
            returned.append(item.contentSha256);
        qCInfo(lcSync).noquote() << QStringLiteral("Download wait: requested=") + QString::number(wanted.size())
                                        + QStringLiteral(" returned=") + QString::number(urls.size())
                                        + QStringLiteral(" requestedSample=") + sample(wanted)
                                        + QStringLiteral(" returnedSample=") + sample(returned);
    }

    // New downloads use the same name prefix as the files being swept, so the sweep is finished
    // before the first of them starts. Without URLs there is nothing to wait for.
    if (!urls.isEmpty())
        co_await sweptTemporaryFiles();
    for (const services::ContentDownloadUrl &item : urls) {
        const std::optional<QString> hash = SyncedPath::normalizeSha256(item.contentSha256);
        if (!hash)
            continue;
        const QString url = item.downloadUrl.value_or(QString()).trimmed();
        if (url.isEmpty()) {
            // Keeps the service's value between 5 and 300 s: 0 becomes 5, 1000 becomes 300, and a
            // missing value gives 30. The result replaces a time that a status may have set above.
            const qint64 delay = qBound(kEmptyUrlMinSeconds, item.retryAfterSeconds.value_or(kEmptyUrlDefaultSeconds),
                                        kEmptyUrlMaxSeconds);
            qCInfo(lcSync).noquote() << QStringLiteral("Download deferred for ") + *hash
                                            + QStringLiteral(": empty download_url, retryAfter=")
                                            + QString::number(delay) + QLatin1Char('s');
            m_downloadRetryAt.insert(*hash, now.addSecs(delay));
            continue;
        }
        const QDateTime retryAt = m_downloadRetryAt.value(*hash);
        if (retryAt.isValid() && retryAt > now)
            continue;
        // QCoro tasks start running as soon as they are called, and downloadItem claims the hash
        // in its first statement. Nothing else on this thread can therefore slip in between this
        // check and the claim; a co_await placed between them would break that.
        if (m_inFlight.contains(*hash)) {
            qCInfo(lcSync).noquote() << QStringLiteral("Download skipped for ") + *hash
                                            + QStringLiteral(": a transfer of this content is already running.");
            continue;
        }
        const DownloadOutcome outcome = co_await downloadItem(*hash, url, item, storage, vaultId, now);
        // With both outcomes the file is at its place, so the content can leave the failure queue.
        // Just placed counts as progress, because unchanged means that the library record stayed
        // as it was.
        if (outcome == DownloadOutcome::placed || outcome == DownloadOutcome::unchanged) {
            appendOnce(done, *hash);
            appendOnce(pass.clear, *hash);
        }
        if (outcome == DownloadOutcome::placed)
            pass.progress = true;
    }

    // The downloads above stand even if the queue cannot be updated, so a standard exception is
    // logged and the pass is still returned. Without a linked vault there is no id to remove
    // entries under, and the queue is left alone.
    try {
        if (!pass.lost.isEmpty() && !vaultId.isEmpty())
            co_await m_failures.removeMany(pass.lost, vaultId);
        if (!done.isEmpty() && !vaultId.isEmpty())
            co_await m_failures.removeMany(done, vaultId);
    } catch (const std::exception &error) {
        qCWarning(lcSync).noquote() << QStringLiteral("Download failure queue not updated: ")
                                           + QString::fromUtf8(error.what());
    }
    co_return pass;
}

// Takes one content from claim to library record: find the track, choose a path, check the
// destination, fetch and decrypt, then mark the track as downloaded. Failures in the transfer part
// are logged, delayed and returned as failed, with the exception copied to failureOut if that is
// given. The pointer must stay valid until the task ends; downloadForPlay awaits the task in the
// scope that owns the variable.
QCoro::Task<SyncTransfers::DownloadOutcome> SyncTransfers::downloadItem(QString hash, QString url,
                                                                        services::ContentDownloadUrl item,
                                                                        models::StorageInfo storage, QString vaultId,
                                                                        QDateTime now, std::exception_ptr *failureOut)
{
    const TransferClaim claim(*this, hash);
    const std::optional<models::Track> track = co_await m_library.findTrackByContentHash(hash);
    if (!track) {
        qCInfo(lcSync).noquote() << QStringLiteral("Download skipped for ") + hash
                                        + QStringLiteral(": no local track by content hash.");
        co_return DownloadOutcome::skipped;
    }
    const std::optional<QString> root = storage.path.isEmpty() ? std::nullopt : std::optional<QString>(storage.path);
    QString relative = resolveDownloadRelativePath(item.metadataCiphertext, item.metadataNonce, item.relativePath, root,
                                                   track->path, track->trackUid);
    // The best candidate can still be an object path without a readable name. A name made from the
    // track's tags is then preferred; if the tags do not yield one, the object path stays in use.
    if (!relative.isEmpty() && looksLikeEncryptedObjectPath(relative)) {
        if (const std::optional<QString> readable = buildReadableRelativePathFromTrack(*track))
            relative = *readable;
    }
    const QString unresolvable = QStringLiteral("Download skipped for ") + hash
                                 + QStringLiteral(": unable to resolve relative path (trackUid=") + track->trackUid
                                 + QStringLiteral(").");
    if (relative.isEmpty()) {
        qCInfo(lcSync).noquote() << unresolvable;
        co_return DownloadOutcome::skipped;
    }

    // Only a place strictly inside the storage folder is written (no link leading out).
    auto resolving =
        services::runOnPool(QThreadPool::globalInstance(), [relative, root = services::StorageRoot(root, m_rules)] {
            // Runs on a worker to keep disk access off the calling thread, and so works on its own
            // copies of the path and the root.
            DownloadTarget target;
            target.path = SyncedPath::resolveTarget(relative, root);
            target.fileExists = target.path && QFileInfo(*target.path).isFile();
            return target;
        });
    services::Outcome<DownloadTarget> resolved = co_await resolving;
    if (resolved.error || !resolved.value.path) {
        qCWarning(lcSync).noquote()
            << unresolvable << "The path is refused: it leaves the storage folder or enters its metadata folder.";
        co_return DownloadOutcome::skipped;
    }
    const QString target = *resolved.value.path;

    std::exception_ptr failure;
    try {
        // A file already at the destination is not fetched again; what remains is to bring the
        // library record in line. If the record does not change either, the 45 s delay keeps the
        // next passes from repeating this at once.
        if (resolved.value.fileExists) {
            const bool changed = co_await m_library.markTrackDownloadedByContentHash(hash, target, relative);
            if (!changed) {
                qCInfo(lcSync).noquote() << QStringLiteral("Download skipped for ") + hash
                                                + QStringLiteral(": file already exists at ") + target
                                                + QStringLiteral(" but DB state did not change.");
                m_downloadRetryAt.insert(hash, now.addSecs(kUnchangedRecordDelaySeconds));
                co_return DownloadOutcome::unchanged;
            }
            m_downloadRetryAt.remove(hash);
            co_return DownloadOutcome::placed;
        }

        // Reads the clock afresh: the time handed in is shared by the whole pass, whereas this one
        // is part of the file name.
        const QString temporary = tempDownloadFile(hash, m_clock.nowUtc());
        std::exception_ptr transferFailure;
        bool decrypted = false;
        qint64 bytes = 0;
        // Failures are held back here so that the temporary file is removed on every outcome
        // before they travel on to the outer handler.
        try {
            // Named before awaiting: g++ 12 may destroy a temporary of a co_await operand twice.
            std::function<QCoro::Task<>()> download = [this, temporary, url] {
                return m_vaults.downloadFile(temporary, url);
            };
            // Two attempts in all: if the first fails in a way worth repeating, the second follows
            // after 1000 to 1249 ms, and its failure is raised.
            QCoro::Task<> downloading = m_retry.withRetry<void>(std::move(download), kTransferAttempts);
            co_await std::move(downloading);
            // Read while the temporary file still exists. It is the size of the encrypted blob
            // that travelled, not of the decrypted track.
            bytes = QFileInfo(temporary).size();
            decrypted = co_await m_e2ee.decryptDownloadedBlobToPath(hash, temporary, target);
        } catch (...) {
            transferFailure = std::current_exception();
        }
        QFile::remove(temporary);
        if (transferFailure)
            std::rethrow_exception(transferFailure);
        // A refusal reported as false is turned into an exception, so that it is logged and
        // delayed like the other failures of this block.
        if (!decrypted)
            throw services::SyncApiException(QStringLiteral("Unable to decrypt downloaded track."));
        // Announced before the library is updated, because the bytes have travelled whatever
        // becomes of the record. The flag is false for downloads and true for uploads.
        Q_EMIT transferred(false, bytes);

        const bool changed = co_await m_library.markTrackDownloadedByContentHash(hash, target, relative);
        if (!changed) {
            qCInfo(lcSync).noquote() << QStringLiteral("Download processed for ") + hash
                                            + QStringLiteral(" but DB state did not change (path=") + target
                                            + QStringLiteral(").");
            m_downloadRetryAt.insert(hash, now.addSecs(kUnchangedRecordDelaySeconds));
            co_return DownloadOutcome::skipped;
        }
        m_downloadRetryAt.remove(hash);
        co_return DownloadOutcome::placed;
    } catch (...) {
        // Stored and handled after the block, because C++ does not allow co_await inside a catch
        // handler and the recording below needs one.
        failure = std::current_exception();
    }

    qCWarning(lcSync).noquote() << QStringLiteral("Download failed for ") + hash + QStringLiteral(": ")
                                       + errorText(failure);
    m_downloadRetryAt.insert(hash, now.addSecs(kFailedDownloadDelaySeconds));
    if (failureOut)
        *failureOut = failure;
    // Just a 404 enters the failure queue, from which buildDownloadFailures can report it; other
    // failures are left to the retry time. If the recording itself fails with a standard
    // exception, that is logged and the outcome stays failed.
    if (isDownloadNotFoundError(failure) && !vaultId.isEmpty()) {
        try {
            co_await m_failures.upsert404(hash, now, vaultId);
        } catch (const std::exception &error) {
            qCWarning(lcSync).noquote() << QStringLiteral("Download failure not recorded for ") + hash
                                               + QStringLiteral(": ") + QString::fromUtf8(error.what());
        }
    }
    co_return DownloadOutcome::failed;
}

// Fetches a single content on demand. It does not consult m_downloadRetryAt, so a hash that the
// background pass has put off is still tried at once. The result is true when the file is in
// place; a skipped or failed download gives false, except that a failure with status 429 is raised
// to the caller.
QCoro::Task<bool> SyncTransfers::downloadForPlay(models::Track track, services::DownloadInfo info,
                                                 models::StorageInfo storage, QString vaultId)
{
    const std::optional<QString> hash = SyncedPath::normalizeSha256(track.contentSha256.value_or(QString()));
    if (!hash) {
        qCInfo(lcSync).noquote() << QStringLiteral("Download on play skipped for ") + track.trackUid
                                        + QStringLiteral(": the track has no content id.");
        co_return false;
    }
    const QString url = info.downloadUrl.trimmed();
    if (url.isEmpty()) {
        qCInfo(lcSync).noquote() << QStringLiteral("Download on play skipped for ") + *hash
                                        + QStringLiteral(": empty download_url.");
        co_return false;
    }
    if (m_inFlight.contains(*hash)) {
        // One writer per content: the running transfer places the file (or fails).
        QPointer<SyncTransfers> self(this);
        // transferEnded is emitted for other contents as well, so each wake-up checks the own hash
        // again. This object may be deleted during the wait; the QPointer is then null, and no
        // member may be touched any more.
        while (self && m_inFlight.contains(*hash)) {
            auto ended = qCoro(this, &SyncTransfers::transferEnded);
            co_await std::move(ended);
        }
        if (!self)
            co_return false;
        // The waiter does not learn how the other transfer ended, so it asks the library instead.
        const std::optional<models::Track> now = co_await m_library.findTrackByContentHash(*hash, true);
        co_return now.has_value();
    }
    co_await sweptTemporaryFiles();
    // The item carries no encrypted metadata, which leaves the track's own path and the one from
    // info as candidates. A blank path is not set at all.
    services::ContentDownloadUrl item;
    item.contentSha256 = *hash;
    item.status = QStringLiteral("ready");
    item.downloadUrl = url;
    if (!info.relativePath.trimmed().isEmpty())
        item.relativePath = info.relativePath;
    std::exception_ptr failure;
    const QDateTime now = m_clock.nowUtc();
    const DownloadOutcome outcome = co_await downloadItem(*hash, url, item, storage, vaultId, now, &failure);
    // downloadItem has already logged the failure, so most kinds end here as a plain false. A
    // TransferError with status 429 is rewrapped, so that the caller meets that status under one
    // exception type. An exception thrown from one of these handlers is not caught by its
    // neighbours and leaves the method.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const services::TransferError &error) {
            if (error.status() == 429)
                throw services::SyncApiException(QString::fromUtf8(error.what()), 429);
        } catch (const services::SyncApiException &error) {
            if (error.statusCode() == 429)
                throw;
        } catch (...) {
        }
    }
    co_return outcome == DownloadOutcome::placed || outcome == DownloadOutcome::unchanged;
}

// Republishing is a pipeline of two stages: while one blob travels to the service, the next
// task's file is looked up and encrypted on a worker. Uploads still run one at a time and in
// the order of the tasks, and the answer lists them in that order.
QCoro::Task<QList<services::UploadedContent>> SyncTransfers::processRepublishTasks(models::StorageInfo storage,
                                                                                   QList<services::RepublishTask> tasks)
{
    QList<services::UploadedContent> uploaded;
    const services::StorageRoot root(storage.path.isEmpty() ? std::nullopt : std::optional<QString>(storage.path),
                                     m_rules);
    // Holds the preparation of the coming task, which is already running because QCoro tasks start
    // when created. With tasks A, B and C, B is encrypted while A uploads, and C while B uploads,
    // so no more than two blobs lie on disk at once.
    std::optional<QCoro::Task<std::optional<PreparedUpload>>> next;
    if (!tasks.isEmpty())
        next.emplace(prepareRepublish(root, tasks.front()));
    for (qsizetype index = 0; index < tasks.size(); ++index) {
        QCoro::Task<std::optional<PreparedUpload>> current = std::move(*next);
        next.reset();
        const std::optional<PreparedUpload> ready = co_await std::move(current);
        // Must come before the check of ready. If a skipped task reached its continue first, next
        // would be empty in the following round, where it is dereferenced without a test.
        if (index + 1 < tasks.size())
            next.emplace(prepareRepublish(root, tasks[index + 1]));
        if (!ready)
            continue;

        std::exception_ptr failure;
        try {
            const QString blobPath = ready->blobPath;
            const services::UploadIntent intent = ready->intent;
            std::function<QCoro::Task<>()> upload = [this, blobPath, intent] {
                return m_vaults.uploadFile(blobPath, intent);
            };
            QCoro::Task<> uploading = m_retry.withRetry<void>(std::move(upload), kTransferAttempts);
            co_await std::move(uploading);
        } catch (...) {
            failure = std::current_exception();
        }
        // The size has to be read before the blob is removed. Removal and release happen on
        // success and failure alike, so a failed upload leaves neither a blob nor a claim behind.
        const qint64 bytes = QFileInfo(ready->blobPath).size();
        QFile::remove(ready->blobPath);
        releaseClaim(ready->hash);
        // A failed upload is missing from the answer, which tells the caller what really arrived,
        // and the remaining tasks still go ahead.
        if (failure) {
            qCWarning(lcSync).noquote() << QStringLiteral("Republish upload failed for ") + ready->hash
                                               + QStringLiteral(": ") + errorText(failure);
            continue;
        }
        uploaded.append(services::UploadedContent{ready->hash});
        Q_EMIT transferred(true, bytes);
    }
    co_return uploaded;
}

// The first stage of republishing one content: its local track, its file, its blob. The content
// stays claimed from here until its upload ends (processRepublishTasks releases it); nothing is
// claimed when the task is skipped.
QCoro::Task<std::optional<SyncTransfers::PreparedUpload>> SyncTransfers::prepareRepublish(services::StorageRoot root,
                                                                                          services::RepublishTask task)
{
    const std::optional<QString> hash = SyncedPath::normalizeSha256(task.contentSha256);
    if (!hash)
        co_return std::nullopt;
    const QString prefix = QStringLiteral("Republish skipped for ") + *hash;
    if (m_inFlight.contains(*hash)) {
        qCInfo(lcSync).noquote() << prefix + QStringLiteral(": a transfer of this content is already running.");
        co_return std::nullopt;
    }
    // The guard can be neither copied nor moved, so it is built in place. It ends the claim on the
    // early returns below.
    std::optional<TransferClaim> claim(std::in_place, *this, *hash);
    const std::optional<models::Track> track = co_await m_library.findTrackByContentHash(*hash, true);
    if (!track) {
        qCInfo(lcSync).noquote() << prefix + QStringLiteral(": no local track found.");
        co_return std::nullopt;
    }
    // A path that the root refuses becomes empty and is then reported like a missing file, without
    // touching the disk.
    const QString source = root.resolve(track->path).value_or(QString());
    auto checking = services::runOnPool(QThreadPool::globalInstance(),
                                        [source] { return !source.isEmpty() && QFileInfo(source).isFile(); });
    if (!(co_await checking).take()) {
        qCInfo(lcSync).noquote() << prefix + QStringLiteral(": local file is missing.");
        co_return std::nullopt;
    }

    std::optional<QString> blob;
    // An exception is logged and leaves blob empty, so a throw and an empty result both end in the
    // check below. One content that cannot be encrypted therefore does not stop the others.
    try {
        blob = co_await m_e2ee.encryptFileForUpload(*hash, source);
    } catch (const std::exception &error) {
        qCWarning(lcSync).noquote() << QStringLiteral("Republish encryption failed for ") + *hash + QStringLiteral(": ")
                                           + QString::fromUtf8(error.what());
    }
    if (!blob || blob->isEmpty()) {
        qCInfo(lcSync).noquote() << prefix + QStringLiteral(": failed to encrypt local file.");
        co_return std::nullopt;
    }
    // Has to be the last step before the result is handed over: an early exit after it would leave
    // the hash marked with nobody to release it.
    claim->release(); // the upload stage ends the claim
    co_return PreparedUpload{*hash, *blob, task.uploadIntent};
}

// Gathers up to three candidates in order of preference: the track's path, the path in the
// encrypted metadata, the path from the service. Those that normalise to an empty text drop out. A
// readable path with a known audio extension wins, then any readable path, then the first one
// left. With "encrypted/ab12" from the track and the service and "tracks/song.flac" from the
// metadata, the result is "tracks/song.flac", provided normalising keeps them as they are.
QString SyncTransfers::resolveDownloadRelativePath(const std::optional<QString> &ciphertext,
                                                   const std::optional<QString> &nonce,
                                                   const std::optional<QString> &servicePath,
                                                   const std::optional<QString> &root, const QString &trackPath,
                                                   const QString &trackUid) const
{
    const auto safe = [&](const QString &path) { return SyncedPath::normalizeRelative(path, root, m_rules); };

    QString fromMetadata;
    const QString uid = trackUid.trimmed();
    const QString cipher = ciphertext.value_or(QString()).trimmed();
    const QString nonceText = nonce.value_or(QString()).trimmed();
    // Decryption needs the track uid besides the cipher text and the nonce. If one is blank or the
    // decryption yields nothing, the other two candidates still stand.
    if (!uid.isEmpty() && !cipher.isEmpty() && !nonceText.isEmpty()) {
        if (const auto plain = m_e2ee.decryptTrackMetadata(cipher, nonceText, uid))
            fromMetadata = plain->relativePath;
    }

    QStringList candidates;
    for (const QString &candidate : {safe(trackPath), safe(fromMetadata), safe(servicePath.value_or(QString()))}) {
        if (!candidate.isEmpty())
            candidates.append(candidate);
    }
    if (candidates.isEmpty())
        return QString();
    for (const QString &candidate : candidates) {
        if (!looksLikeEncryptedObjectPath(candidate) && isOrdinaryAudioExtension(m_rules.extension(candidate)))
            return candidate;
    }
    for (const QString &candidate : candidates) {
        if (!looksLikeEncryptedObjectPath(candidate))
            return candidate;
    }
    // Just object paths are left here. Returning one, rather than nothing, lets downloadItem
    // recognise it and try a name made from the tags.
    return candidates.first();
}

// Builds a path from the tags, or nothing if the title is blank or the format is not a known audio
// type. Title "Red/Blue", artist "Duo", format "FLAC" and uid "1234-5678-9abc" give "Duo -
// Red_Blue-12345678.flac" in the tracks folder.
std::optional<QString> SyncTransfers::buildReadableRelativePathFromTrack(const models::Track &track) const
{
    const QString title = track.title.trimmed();
    const QString artist = track.artist.value_or(QString()).trimmed();
    QString extension = track.format.value_or(QString()).trimmed().toLower();
    if (title.isEmpty() || extension.isEmpty())
        return std::nullopt;
    const QString name = sanitizeFileName(title);
    if (name.isEmpty())
        return std::nullopt;
    const QString artistPart = sanitizeFileName(artist);
    if (!extension.startsWith(QLatin1Char('.')))
        extension.prepend(QLatin1Char('.'));
    if (!isOrdinaryAudioExtension(extension))
        return std::nullopt;
    QString uidPart = track.trackUid.trimmed();
    uidPart.remove(QLatin1Char('-'));
    // The first eight characters of the uid help to keep tracks with the same artist and title
    // from sharing one file.
    const QString suffix = uidPart.isEmpty() ? QString() : QLatin1Char('-') + uidPart.left(8);
    const QString stem = artistPart.isEmpty() ? name : artistPart + QStringLiteral(" - ") + name;
    return m_rules.join(QStringLiteral("tracks"), stem + suffix + extension);
}

// Replaces the characters that Windows forbids in file names one for one, which also stops a slash
// in a title from adding a folder level. simplified then trims the ends and folds runs of white
// space: "A/B:  C " becomes "A_B_ C".
QString SyncTransfers::sanitizeFileName(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        switch (c.unicode()) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            c = QLatin1Char('_');
            break;
        default:
            break;
        }
    }
    return result.simplified();
}

// True for a path under "encrypted/" whose last part has no extension, with either kind of slash.
// "encrypted/ab/12ef" matches; "encrypted/song.mp3" does not, nor does "Encrypted/12ef", as the
// prefix is compared with its case.
bool SyncTransfers::looksLikeEncryptedObjectPath(const QString &path)
{
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!slashed.startsWith(QLatin1String("encrypted/")))
        return false;
    const QString last = slashed.section(QLatin1Char('/'), -1);
    return platform::PathRules::posix().extension(last).isEmpty();
}

// Keeps just lower-case hex digits of the hash, so no separator can get into the file name. The
// number is milliseconds times 1000, so two names for one hash differ when they are made in
// different milliseconds.
QString SyncTransfers::tempDownloadFile(const QString &hash, const QDateTime &now)
{
    QString hex;
    for (const QChar c : hash) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            hex.append(c);
    }
    const qint64 micros = now.toMSecsSinceEpoch() * 1000;
    // The name must keep this prefix, because sweepStaleTemporaryFiles finds leftovers by it.
    return QDir(QDir::tempPath())
        .filePath(QLatin1String(kTempPrefix) + hex + QLatin1Char('_') + QString::number(micros)
                  + QStringLiteral(".bin"));
}

// Deletes temporary downloads that were left behind, for instance when the program ended before
// downloadItem could remove them. It has no instance and so no injected clock, and uses the system
// time. Files changed within the last kStaleAfter are kept, since they may belong to a download
// that is still running.
void SyncTransfers::sweepStaleTemporaryFiles()
{
    QDir folder(QDir::tempPath());
    const QFileInfoList stale =
        folder.entryInfoList({QLatin1String(kTempPrefix) + QLatin1Char('*')},
                             QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    const QDateTime keepAfter =
        QDateTime::currentDateTimeUtc().addSecs(-std::chrono::duration_cast<std::chrono::seconds>(kStaleAfter).count());
    for (const QFileInfo &file : stale) {
        if (file.isSymLink() || !file.isFile())
            continue;
        if (file.lastModified().toUTC() > keepAfter)
            continue;
#ifdef Q_OS_UNIX
        // The temporary folder can be shared between users on Unix, so files of other owners are
        // left alone.
        if (file.ownerId() != ::getuid())
            continue;
#endif
        // A file that cannot be removed is passed over without a message and is looked at again by
        // the next sweep.
        if (QFile::remove(file.absoluteFilePath()))
            qCInfo(lcSync).noquote() << "Removed a stale temporary download file:" << file.fileName();
    }
}

} // namespace ondrel::state
