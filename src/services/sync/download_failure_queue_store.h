#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoroTask>
#include <optional>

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
// UI thread; the file is read and written on a worker, one operation after the other.
class DownloadFailureQueueStore
{
public:
    static constexpr auto kFileName = "download_failures.json";
    static constexpr int kTakeLimit = 100;

    DownloadFailureQueueStore(const SettingsFolder &folder, platform::Clock &clock);

    QCoro::Task<> upsert404(QString contentSha256, QDateTime seenAt, QString vaultId);
    // Due items of the vault, oldest nextReportAt first, at most 100.
    QCoro::Task<QList<DownloadFailureQueueItem>> takeDue(QString vaultId);
    QCoro::Task<> removeMany(QStringList contentSha256s, QString vaultId);

private:
    const SettingsFolder &m_folder;
    platform::Clock &m_clock;
    QMap<QString, DownloadFailureQueueItem> m_items; // key: vault id + "::" + hash
    bool m_loaded = false;
};

} // namespace ondrel::services
