#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <QFuture>

#include <QCoroTask>
#include <exception>
#include <memory>
#include <optional>

class QThreadPool;

namespace ondrel::platform {
class Clock;
}

namespace ondrel::services {

class SettingsFolder;

struct DownloadFailureQueueItem
{
    QString vaultId;
    QString contentSha256;
    QDateTime firstSeenAt; // UTC
    QDateTime lastSeenAt;
    QDateTime nextReportAt;
    int attempts = 1;
    bool operator==(const DownloadFailureQueueItem &) const = default;
};

// The contents whose pre-signed download answered 404, per vault, until a sync request has
// reported them; kept across restarts in "download_failures.json" of the settings folder
// (written atomically, never over a file that could not be read). Loads on first use.
// UI thread; the file is read and written on a worker, one operation after the other. The
// store outlives the calls made on it.
//
// The file: a JSON array of items ("vault_id", "content_sha256", "first_seen_at",
// "last_seen_at", "next_report_at", "attempts"), sorted by vault and hash, two-space indented,
// times as ISO-8601 UTC texts with milliseconds and "Z". Reading is lenient: elements without
// a vault or a valid hash are dropped, unreadable times read as now, attempts below 1 as 1.
// JSON that is not a list loads as an empty queue and stays as it is until the next change
// replaces it. Text that is not JSON (a damaged file) loads as an empty queue and is never
// written over: the queue then lives in memory for the run. A file that cannot be read (no permission, not a
// regular file, over the size limit) fails the call with FileError; the next call tries again.
class DownloadFailureQueueStore
{
public:
    static constexpr auto kFileName = "download_failures.json";
    static constexpr int kTakeLimit = 100;

    DownloadFailureQueueStore(const SettingsFolder &folder, platform::Clock &clock);
    ~DownloadFailureQueueStore();

    QCoro::Task<> upsert404(QString contentSha256, QDateTime seenAt, QString vaultId);
    // Due items of the vault, oldest nextReportAt first, at most 100.
    QCoro::Task<QList<DownloadFailureQueueItem>> takeDue(QString vaultId);
    QCoro::Task<> removeMany(QStringList contentSha256s, QString vaultId);

    // Trimmed and lower-cased, when it is then 64 hexadecimal characters; else none.
    static std::optional<QString> normalizeHash(const QString &text);
    static QString key(const QString &vaultId, const QString &contentSha256);

    // What one read of the file found (worker side).
    struct LoadOutcome
    {
        bool isList = false;
        bool keepFile = false; // the file's text is not JSON: it is never written over
        QMap<QString, DownloadFailureQueueItem> items;
        std::exception_ptr error; // set when the file could not be read
    };

private:
    QCoro::Task<> ensureLoaded();
    QCoro::Task<> persist();

    const SettingsFolder &m_folder;
    platform::Clock &m_clock;
    QMap<QString, DownloadFailureQueueItem> m_items; // key: vault id + "::" + hash
    bool m_loaded = false;
    // One worker: reads and writes of the file run in the order they were asked for.
    std::unique_ptr<QThreadPool> m_files;
    // The load that is running, shared by every caller that needs it.
    std::optional<QFuture<LoadOutcome>> m_runningLoad;
    quint64 m_loadSerial = 0;
    bool m_keepFile = false;
};

} // namespace ondrel::services
