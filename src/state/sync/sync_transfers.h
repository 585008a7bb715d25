#pragma once

#include "models/storage_info.h"
#include "models/track.h"
#include "services/sync/sync_wire.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <QCoroTask>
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
    // Removes "ondrel_dl_*" files left in the temporary folder by a process that was killed.
    static void sweepStaleTemporaryFiles();

Q_SIGNALS:
    // A file finished in either direction (the attempt's progress record counts them).
    void transferred(bool upload, qint64 bytes);

private:
    LibrarySyncSide &m_library;
    E2eeController &m_e2ee;
    services::VaultRepository &m_vaults;
    services::DownloadFailureQueueStore &m_failures;
    SyncRetry &m_retry;
    platform::Clock &m_clock;
    const platform::PathRules &m_rules;
    QHash<QString, QDateTime> m_downloadRetryAt;
    QSet<QString> m_inFlight; // contents being transferred
};

} // namespace ondrel::state
