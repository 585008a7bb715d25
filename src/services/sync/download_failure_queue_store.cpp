/*
 * Remembers failed downloads in a map in memory and mirrors it to a JSON file. The calls that use
 * the queue check their arguments, wait for the one shared load, then work on the map without
 * suspending; persist() writes changes out as a whole file. The map belongs to the UI thread:
 * worker jobs get copies of what they need and hand results or errors back as values. Taking due
 * items leaves them in the queue until removeMany() drops them.
 */
#include "download_failure_queue_store.h"

#include "platform/clock.h"
#include "services/settings/json_file.h"
#include "services/settings/settings_folder.h"
#include "services/sync/sync_wire.h"

#include <QRegularExpression>
#include <QThreadPool>
#include <QtConcurrent>

#include <QCoroFuture>

#include <algorithm>
#include <climits>

namespace ondrel::services {

namespace {

using Item = DownloadFailureQueueItem;

QString fileNameOf() { return QString::fromLatin1(DownloadFailureQueueStore::kFileName); }

QString isoUtc(const QDateTime &time) { return time.toUTC().toString(Qt::ISODateWithMs); }

QString trimmedText(const Json &object, const char *name)
{
    const Json &value = wire::member(object, name);
    return value.is_string() ? QString::fromStdString(value.get<std::string>()).trimmed() : QString();
}

// Falling back to now keeps an item whose time is damaged; for next_report_at it means the item is
// due at once.
QDateTime timeOf(const Json &object, const char *name, const QDateTime &now)
{
    const Json &value = wire::member(object, name);
    if (!value.is_string())
        return now;
    const QDateTime parsed = QDateTime::fromString(QString::fromStdString(value.get<std::string>()), Qt::ISODateWithMs);
    return parsed.isValid() ? parsed.toUTC() : now;
}

std::optional<Item> readItem(const Json &object, const QDateTime &now)
{
    Item item;
    item.vaultId = trimmedText(object, "vault_id");
    const auto hash = DownloadFailureQueueStore::normalizeHash(trimmedText(object, "content_sha256"));
    if (item.vaultId.isEmpty() || !hash)
        return std::nullopt;
    item.contentSha256 = *hash;
    item.firstSeenAt = timeOf(object, "first_seen_at", now);
    item.lastSeenAt = timeOf(object, "last_seen_at", now);
    item.nextReportAt = timeOf(object, "next_report_at", now);
    const qint64 attempts = wire::asOptionalInt(wire::member(object, "attempts")).value_or(1);
    // Clamped while still 64 bits wide, so that the narrowing cannot wrap: 5000000000 becomes
    // 2147483647, and 0 becomes 1.
    item.attempts = int(std::clamp<qint64>(attempts, 1, INT_MAX));
    return item;
}

// Worker side: the file's items, or why it could not be read.
DownloadFailureQueueStore::LoadOutcome readQueue(const SettingsFolder &folder, const QDateTime &now)
{
    DownloadFailureQueueStore::LoadOutcome outcome;
    try {
        const QString path = folder.settingsFile(fileNameOf(), false);
        const std::optional<QByteArray> content = json_file::readIfExists(path, json_file::Links::Follow);
        if (!content || json_file::isBlank(*content))
            return outcome;
        // With exceptions off, broken text gives a discarded value, which keeps a damaged file
        // apart from the read failures caught below.
        const Json root = Json::parse(content->constBegin(), content->constEnd(), nullptr, false);
        if (root.is_discarded()) {
            // Not JSON at all: possibly a damaged file worth a look. Kept as it is; the queue
            // lives in memory for this run.
            outcome.keepFile = true;
            return outcome;
        }
        if (!root.is_array())
            return outcome; // JSON that holds no queue: treated as empty, replaced by the next change
        outcome.isList = true;
        for (const Json &element : root) {
            if (!element.is_object())
                continue;
            // When two elements have the same vault and hash, the later one replaces the earlier.
            if (const auto item = readItem(element, now))
                outcome.items.insert(DownloadFailureQueueStore::key(item->vaultId, item->contentSha256), *item);
        }
    } catch (...) {
        // Carried as a value: thrown out of a QtConcurrent job, it would reach the waiter as
        // QUnhandledException instead of its own type.
        outcome.error = std::current_exception();
    }
    return outcome;
}

QByteArray encodeQueue(const QMap<QString, Item> &items)
{
    // The map's order is that of the joined keys, which can differ: "a!::" sorts before "a::"
    // because '!' is below ':', while vault "a" sorts before "a!".
    QList<Item> sorted = items.values();
    std::sort(sorted.begin(), sorted.end(), [](const Item &a, const Item &b) {
        if (a.vaultId != b.vaultId)
            return a.vaultId < b.vaultId;
        return a.contentSha256 < b.contentSha256;
    });
    Json list = Json::array();
    for (const Item &item : sorted) {
        Json object = Json::object();
        object["vault_id"] = item.vaultId.toStdString();
        object["content_sha256"] = item.contentSha256.toStdString();
        object["first_seen_at"] = isoUtc(item.firstSeenAt).toStdString();
        object["last_seen_at"] = isoUtc(item.lastSeenAt).toStdString();
        object["next_report_at"] = isoUtc(item.nextReportAt).toStdString();
        object["attempts"] = item.attempts;
        list.push_back(std::move(object));
    }
    return json_file::prettyJson(list);
}

// Worker side: replaces the file; the error when that failed.
std::exception_ptr writeQueue(const SettingsFolder &folder, const QByteArray &content)
{
    try {
        json_file::writeAtomically(folder.settingsFile(fileNameOf(), true), content, true, json_file::Links::Follow);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

DownloadFailureQueueStore::DownloadFailureQueueStore(const SettingsFolder &folder, platform::Clock &clock)
    : m_folder(folder), m_clock(clock), m_files(std::make_unique<QThreadPool>())
{
    // With a single thread an older snapshot of the queue can never land on top of a newer one.
    m_files->setMaxThreadCount(1);
}

// Blocks until the jobs already asked for are done, since they still use the settings folder.
DownloadFailureQueueStore::~DownloadFailureQueueStore() { m_files->waitForDone(); }

std::optional<QString> DownloadFailureQueueStore::normalizeHash(const QString &text)
{
    static const QRegularExpression valid(QStringLiteral("^[a-f0-9]{64}$"));
    // Trimming comes before the match also because $ would accept a line break after the 64th
    // character.
    const QString hash = text.trimmed().toLower();
    if (!valid.match(hash).hasMatch())
        return std::nullopt;
    return hash;
}

// Expects a trimmed vault id and a normalised hash. The hash has a fixed length, so two different
// pairs cannot give the same key even when a vault id contains "::".
QString DownloadFailureQueueStore::key(const QString &vaultId, const QString &contentSha256)
{
    return vaultId + QStringLiteral("::") + contentSha256;
}

QCoro::Task<> DownloadFailureQueueStore::upsert404(QString contentSha256, QDateTime seenAt, QString vaultId)
{
    const QString vault = vaultId.trimmed();
    const std::optional<QString> hash = normalizeHash(contentSha256);
    if (vault.isEmpty() || !hash)
        co_return;
    const QDateTime seen = seenAt.toUTC();
    co_await ensureLoaded();

    const QString itemKey = key(vault, *hash);
    // Starts as a new item that is due from the moment it was seen. For a known item the block
    // below brings back the first sighting and raises the count, so a second 404 gives attempts 2
    // and makes the item due again.
    Item item{vault, *hash, seen, seen, seen, 1};
    if (const auto existing = m_items.constFind(itemKey); existing != m_items.cend()) {
        item.vaultId = existing->vaultId;
        item.contentSha256 = existing->contentSha256;
        item.firstSeenAt = existing->firstSeenAt;
        item.attempts = existing->attempts < INT_MAX ? existing->attempts + 1 : INT_MAX;
    }
    // The map changes before the write, so if the write fails the call throws but the item stays
    // queued in memory and goes out with the next successful write.
    m_items.insert(itemKey, item);
    co_await persist();
}

QCoro::Task<QList<DownloadFailureQueueItem>> DownloadFailureQueueStore::takeDue(QString vaultId)
{
    const QString vault = vaultId.trimmed();
    if (vault.isEmpty())
        co_return {};
    co_await ensureLoaded();
    const QDateTime now = m_clock.nowUtc();
    QList<Item> due;
    for (const Item &item : std::as_const(m_items)) {
        if (item.vaultId == vault && item.nextReportAt <= now)
            due.append(item);
    }
    // Items with equal times keep the map's order, so the cut below picks the same ones on each
    // call while the queue is unchanged.
    std::stable_sort(due.begin(), due.end(),
                     [](const Item &a, const Item &b) { return a.nextReportAt < b.nextReportAt; });
    if (due.size() > kTakeLimit)
        due.resize(kTakeLimit);
    co_return due;
}

QCoro::Task<> DownloadFailureQueueStore::removeMany(QStringList contentSha256s, QString vaultId)
{
    const QString vault = vaultId.trimmed();
    if (vault.isEmpty())
        co_return;
    QStringList hashes;
    for (const QString &text : std::as_const(contentSha256s)) {
        const auto hash = normalizeHash(text);
        if (hash && !hashes.contains(*hash))
            hashes.append(*hash);
    }
    if (hashes.isEmpty())
        co_return;
    co_await ensureLoaded();
    bool removed = false;
    // The removal has to stand left of the ||: the other way round, the first hit would
    // short-circuit the removal of the remaining hashes.
    for (const QString &hash : std::as_const(hashes))
        removed = m_items.remove(key(vault, hash)) > 0 || removed;
    if (removed)
        co_await persist();
}

QCoro::Task<> DownloadFailureQueueStore::ensureLoaded()
{
    if (m_loaded)
        co_return;
    if (!m_runningLoad) {
        const SettingsFolder *folder = &m_folder;
        const QDateTime now = m_clock.nowUtc();
        m_runningLoad = QtConcurrent::run(m_files.get(), [folder, now] { return readQueue(*folder, now); });
        ++m_loadSerial;
    }
    // The serial tells this load from a later one. If load 1 fails, its first waiter clears it and
    // a retry may start load 2; a second waiter of load 1 then holds serial 1 against 2 and leaves
    // the new load alone.
    const quint64 serial = m_loadSerial;
    // A copy of its own, because the first waiter to resume resets the member while others still
    // need the result.
    const QFuture<LoadOutcome> running = *m_runningLoad;
    const LoadOutcome outcome = co_await running;
    // The first caller to resume applies the outcome; the others find it applied.
    if (m_runningLoad && serial == m_loadSerial) {
        // Cleared after a failure too; m_loaded then stays false, so the next call starts a fresh
        // read.
        m_runningLoad.reset();
        if (!outcome.error) {
            if (outcome.isList)
                m_items = outcome.items;
            m_keepFile = outcome.keepFile;
            m_loaded = true;
        }
    }
    if (outcome.error)
        std::rethrow_exception(outcome.error);
}

QCoro::Task<> DownloadFailureQueueStore::persist()
{
    if (m_keepFile)
        co_return; // never written over a file that could not be read
    const SettingsFolder *folder = &m_folder;
    // Encoded here on the UI thread, so the worker never touches the map while later calls change
    // it.
    const QByteArray content = encodeQueue(m_items);
    // Started outside the co_await expression: g++ 12 destroys a closure that is a temporary
    // of a co_await expression twice.
    QFuture<std::exception_ptr> writing =
        QtConcurrent::run(m_files.get(), [folder, content] { return writeQueue(*folder, content); });
    const std::exception_ptr failure = co_await writing;
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace ondrel::services
