#pragma once

#include "models/storage_info.h"
#include "models/track.h"
#include "services/library/storage_root.h"
#include "services/sync/sync_wire.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <QCoroTask>
#include <exception>
#include <chrono>
#include <optional>

namespace ondrel::platform {
class Clock;
class PathRules;
} // namespace ondrel::platform

namespace ondrel::services {
class DownloadFailureQueueStore;
class VaultRepository;
} // namespace ondrel::services

namespace ondrel::state {

class E2eeController;
class LibrarySyncSide;
class SyncRetry;

// The file side of a sync round: which contents to ask for, downloading wanted contents
// (pre-signed GET to an owner-only temporary file, decrypted on a worker into a temporary file
// beside the target, renamed into place once the tag verified, recorded in the library), and
// uploading contents the service asks for again (encrypted on a worker, pre-signed PUT).
// Holds the per-content deferrals (in memory) and keeps one transfer per content at a time,
// whoever asks (a sync round, a downloads-only round, a download on play). UI thread.
class SyncTransfers : public QObject
{
    Q_OBJECT
public:
    static constexpr auto kTempPrefix = "ondrel_dl_";

    // What a pass over the download answer decided about the unrecoverable set.
    struct DownloadPass
    {
        bool progress = false; // at least one file placed and recorded
        QStringList lost;      // declared unrecoverable by the service
        QStringList clear;     // no longer unrecoverable
    };

    SyncTransfers(LibrarySyncSide &library, E2eeController &e2ee, services::VaultRepository &vaults,
                  services::DownloadFailureQueueStore &failures, SyncRetry &retry, platform::Clock &clock,
                  const platform::PathRules &rules, QObject *parent = nullptr);

    QCoro::Task<QStringList> buildWantDownloadHashes();
    QCoro::Task<QStringList> buildDownloadFailures(QString vaultId);
    QCoro::Task<DownloadPass> processDownloadUrls(QList<services::DownloadAvailabilityStatus> statuses,
                                                  QList<services::ContentDownloadUrl> urls, QStringList wanted,
                                                  models::StorageInfo storage);
    QCoro::Task<QList<services::UploadedContent>> processRepublishTasks(models::StorageInfo storage,
                                                                        QList<services::RepublishTask> tasks);

    QString resolveDownloadRelativePath(const std::optional<QString> &ciphertext, const std::optional<QString> &nonce,
                                        const std::optional<QString> &servicePath, const std::optional<QString> &root,
                                        const QString &trackPath, const QString &trackUid) const;
    std::optional<QString> buildReadableRelativePathFromTrack(const models::Track &track) const;
    static QString sanitizeFileName(const QString &text);
    static bool looksLikeEncryptedObjectPath(const QString &path);
    // "ondrel_dl_<hash's hex characters>_<µs since 1970>.bin" in the temporary folder.
    static QString tempDownloadFile(const QString &hash, const QDateTime &now);
    // Removes "ondrel_dl_*" files left in the temporary folder by a process that was killed
    // (regular files of this user only; links are left alone). A file written to within
    // kStaleAfter may belong to a download of another running process (the player and the
    // command-line tool at once) and is kept: a live download that long without a byte has
    // already failed on its no-progress time-out. Blocking: call on a worker.
    static constexpr std::chrono::minutes kStaleAfter{10};
    static void sweepStaleTemporaryFiles();

    // The deferral of a status without a positive "retry_after_seconds", in seconds.
    static int retryAfterForDownloadStatus(services::DownloadContentStatus status);
    // A SyncApiException or TransferError with status 404.
    static bool isDownloadNotFoundError(const std::exception_ptr &failure);
    // Not before this time is a download of the content tried again (invalid: no deferral).
    QDateTime downloadRetryAt(const QString &hash) const { return m_downloadRetryAt.value(hash); }
    // Whether a transfer of the content is running (a download or a republish upload).
    bool isTransferring(const QString &hash) const { return m_inFlight.contains(hash); }

    // Download on play: the content of `track` (its content id) from the pre-signed URL of
    // `info`, placed and recorded exactly as a sync round places a wanted content (temporary
    // file, decrypted beside the target, renamed once the tag verified, the same path rules,
    // refused when the path leaves the storage). While another transfer of the content runs,
    // waits for its end instead and answers whether it left the file in place. True when the
    // track's file is in place now. Failures are logged; only a transfer refused with 429
    // (the day's traffic used up) is raised, as SyncApiException with that status, so that the
    // caller can hold back the vault's rounds.
    QCoro::Task<bool> downloadForPlay(models::Track track, services::DownloadInfo info, models::StorageInfo storage,
                                      QString vaultId);

Q_SIGNALS:
    // A file finished in either direction (the attempt's progress record counts them).
    void transferred(bool upload, qint64 bytes);
    // A transfer of the content ended (whatever its outcome); it is no longer in flight.
    void transferEnded(const QString &hash);

private:
    struct PreparedUpload
    {
        QString hash;
        QString blobPath; // encrypted, to be removed after the upload
        services::UploadIntent intent;
    };
    QCoro::Task<std::optional<PreparedUpload>> prepareRepublish(services::StorageRoot root,
                                                                services::RepublishTask task);
    enum class DownloadOutcome { placed, unchanged, skipped, failed };
    // Steps 3 to 7 of one download item (its content is claimed as in flight meanwhile).
    // `failure`, when given, receives the failure of a failed outcome.
    QCoro::Task<DownloadOutcome> downloadItem(QString hash, QString url, services::ContentDownloadUrl item,
                                              models::StorageInfo storage, QString vaultId, QDateTime now,
                                              std::exception_ptr *failureOut = nullptr);
    // Waits for the sweep of stale temporary files started at construction.
    QCoro::Task<> sweptTemporaryFiles();
    friend class TransferClaim;
    void releaseClaim(const QString &hash);

    LibrarySyncSide &m_library;
    E2eeController &m_e2ee;
    services::VaultRepository &m_vaults;
    services::DownloadFailureQueueStore &m_failures;
    SyncRetry &m_retry;
    platform::Clock &m_clock;
    const platform::PathRules &m_rules;
    QHash<QString, QDateTime> m_downloadRetryAt;
    QSet<QString> m_inFlight; // contents being transferred
    QFuture<void> m_sweeping; // the sweep of stale temporary files started at construction
};

} // namespace ondrel::state
