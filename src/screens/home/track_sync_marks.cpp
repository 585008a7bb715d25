/*
 * Computes the marks of tracks without a local file in two stages. A change of the library, sync,
 * login or storage state starts refresh(), which resolves the track paths, has a pool thread look
 * for the files and keeps the answer in m_present. applyMarks() then joins that answer with the
 * controllers' current states and signals only when the resulting map differs. The quota timer
 * enters at applyMarks() directly, since the end of a block needs no new look at the disk. A
 * serial number lets only the newest refresh store its answer.
 */
#include "track_sync_marks.h"

#include "config/log_categories.h"
#include "platform/clock.h"
#include "platform/path_rules.h"
#include "platform/start_detached.h"
#include "services/library/pool_job.h"
#include "services/library/storage_root.h"
#include "services/library/storage_service.h"
#include "services/library/synced_path.h"
#include "state/auth_controller.h"
#include "state/library_controller.h"
#include "state/providers.h"
#include "state/storage_controller.h"
#include "state/sync/sync_controller.h"

#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <QCoroFuture>

namespace ondrel::screens {

namespace {

bool isDocumentProvider(const QString &path) { return services::StorageService::isDocumentProviderPath(path); }

// Steps 2 and 3 shared by both track tests.
bool fileIsMissing(const std::optional<QString> &storagePath, const models::Track &track,
                   const platform::PathRules &rules, const TrackSyncMarks::FilePresence &exists)
{
    // refresh() collects no path for a track in these cases, so they are answered here without
    // asking `exists`.
    if (!storagePath || storagePath->isEmpty() || isDocumentProvider(*storagePath) || isDocumentProvider(track.path))
        return true;
    const std::optional<QString> resolved = services::StorageRoot(storagePath, rules).resolve(track.path);
    return !resolved || !exists(*resolved);
}

} // namespace

const state::Provider<TrackSyncMarks> trackSyncMarksProvider{
    "trackSyncMarksProvider", [](state::ProviderContainer &c) {
        return std::make_shared<TrackSyncMarks>(
            c.read(state::libraryControllerProvider), c.read(state::syncControllerProvider),
            c.read(state::authControllerProvider), c.read(state::storageControllerProvider),
            c.read(state::clockProvider), platform::PathRules::native());
    }};

TrackSyncMarks::TrackSyncMarks(state::LibraryController &library, state::SyncController &sync,
                               state::AuthController &auth, state::StorageController &storages, platform::Clock &clock,
                               const platform::PathRules &rules, QObject *parent)
    : QObject(parent), m_library(library), m_sync(sync), m_auth(auth), m_storages(storages), m_clock(clock),
      m_rules(rules)
{
    connect(&library, &state::LibraryController::stateChanged, this, &TrackSyncMarks::scheduleRefresh);
    connect(&sync, &state::SyncController::stateChanged, this, &TrackSyncMarks::scheduleRefresh);
    connect(&auth, &state::AuthController::stateChanged, this, &TrackSyncMarks::scheduleRefresh);
    connect(&storages, &state::StorageController::stateChanged, this, &TrackSyncMarks::scheduleRefresh);
    // The signals above tell only of later changes; without this first run the marks would stay
    // empty until one of them came.
    scheduleRefresh();
}

TrackSyncMarks::~TrackSyncMarks() = default;

const state::SyncState &TrackSyncMarks::syncState() const { return m_sync.state(); }

bool TrackSyncMarks::isTrackSyncInProgress(const std::optional<QString> &storagePath, bool syncLinked,
                                           const models::Track &track, const platform::PathRules &rules,
                                           const FilePresence &exists)
{
    if (!syncLinked || track.hasLocalFile)
        return false;
    return fileIsMissing(storagePath, track, rules, exists);
}

bool TrackSyncMarks::isTrackSyncUnrecoverable(const std::optional<QString> &storagePath, const state::SyncState &sync,
                                              const models::Track &track, const platform::PathRules &rules,
                                              const FilePresence &exists)
{
    // An absent digest becomes an empty string and fails the length test. Lower case matters
    // because the set lookup is exact. Unlike isTrackSyncInProgress(), this test asks for no link,
    // so the mark can also appear while logged out.
    const QString hash = track.contentSha256.value_or(QString()).trimmed().toLower();
    if (hash.size() != 64 || !sync.unrecoverableContentHashes.contains(hash) || track.hasLocalFile)
        return false;
    return fileIsMissing(storagePath, track, rules, exists);
}

bool TrackSyncMarks::isSyncQuotaBlocked(const state::SyncState &sync, const QDateTime &now)
{
    // Without a retry time the block lasts until the sync state changes. At exactly the retry time
    // it is already over, so a timer firing at that moment finds it ended.
    return sync.status == state::SyncStatus::quotaExceeded && (!sync.nextRetryAt || now < *sync.nextRetryAt);
}

TrackSyncMark TrackSyncMarks::markOf(bool inProgress, bool unrecoverable, bool quotaBlocked)
{
    if (unrecoverable)
        return TrackSyncMark::unrecoverable;
    // A quota block alone marks nothing: a track that isn't waiting for its file stays at `none`
    // during the block.
    if (inProgress && quotaBlocked)
        return TrackSyncMark::quotaBlocked;
    if (inProgress)
        return TrackSyncMark::syncing;
    return TrackSyncMark::none;
}

// Nobody waits for the run, so several changes in quick succession start several overlapping
// refreshes; the serial sorts them out.
void TrackSyncMarks::scheduleRefresh() { platform::startDetached(refresh(), lcSync, "Track sync marks failed:"); }

QCoro::Task<> TrackSyncMarks::refresh()
{
    // Taken before the coroutine first suspends, so the order of starting counts and not the order
    // in which the workers finish.
    const quint64 serial = ++m_serial;
    // This reference into the library state is used only before the co_await. The state may change
    // while the worker runs, which is why applyMarks() fetches it again.
    const std::optional<models::StorageInfo> &storage = m_library.state().storage;
    const std::optional<QString> storagePath = storage ? std::optional<QString>(storage->path) : std::nullopt;
    // Only tracks without a local file can be marked: their resolved files are checked.
    QStringList paths;
    if (storagePath && !storagePath->isEmpty() && !isDocumentProvider(*storagePath)) {
        const services::StorageRoot root(storagePath, m_rules);
        for (const models::Track &track : m_library.state().tracks) {
            if (track.hasLocalFile || isDocumentProvider(track.path))
                continue;
            if (const std::optional<QString> resolved = root.resolve(track.path))
                paths.append(*resolved);
        }
    }
    QPointer<TrackSyncMarks> self(this);
    // The job owns a copy of the paths and reaches neither this object nor the controllers, which
    // belong to the UI thread.
    auto checking = services::runOnPool(QThreadPool::globalInstance(), [paths] {
        QHash<QString, bool> present;
        // A directory at the path doesn't count as the track's file.
        for (const QString &path : paths)
            present.insert(path, QFileInfo(path).isFile());
        return present;
    });
    services::Outcome<QHash<QString, bool>> checked = co_await checking;
    // The object may have been destroyed during the wait, so `self` is tested before m_serial is
    // read.
    if (!self || serial != m_serial)
        co_return; // a newer refresh applies its own answer
    // After a failed check the map is empty, and the lookup in applyMarks() then answers "no file"
    // for each path.
    m_present = checked.error ? QHash<QString, bool>() : checked.value;
    applyMarks();
}

void TrackSyncMarks::applyMarks()
{
    const std::optional<models::StorageInfo> &storage = m_library.state().storage;
    const std::optional<QString> storagePath = storage ? std::optional<QString>(storage->path) : std::nullopt;
    const std::optional<models::StorageInfo> &selected = m_storages.state().selected;
    // Linked takes a login, a selected storage and a non-empty vault id on it. The link comes from
    // the storage controller, while the tracks and their folder come from the library.
    const bool linked =
        m_auth.state().isLoggedIn() && selected && !selected->linkedVaultId.value_or(QString()).isEmpty();
    const state::SyncState &sync = m_sync.state();
    const bool quotaBlocked = isSyncQuotaBlocked(sync, m_clock.nowUtc());
    // A path that was not part of the last check reads as absent.
    const FilePresence exists = [this](const QString &path) { return m_present.value(path, false); };

    QHash<qint64, TrackSyncMark> next;
    for (const models::Track &track : m_library.state().tracks) {
        if (track.hasLocalFile)
            continue;
        const TrackSyncMark mark =
            markOf(isTrackSyncInProgress(storagePath, linked, track, m_rules, exists),
                   isTrackSyncUnrecoverable(storagePath, sync, track, m_rules, exists), quotaBlocked);
        if (mark != TrackSyncMark::none)
            next.insert(track.id, mark);
    }
    // Done before the comparison below, because equal marks can still come with a new retry time:
    // if it moves from 10:00 to 11:00, the map is unchanged but the timer must move too.
    armQuotaTimer();
    if (next == m_marks)
        return;
    m_marks = std::move(next);
    Q_EMIT marksChanged();
}

void TrackSyncMarks::armQuotaTimer()
{
    const state::SyncState &sync = m_sync.state();
    const QDateTime now = m_clock.nowUtc();
    // A block without a retry time gives the timer nothing to wait for; the next state change
    // brings the marks up to date instead.
    if (!isSyncQuotaBlocked(sync, now) || !sync.nextRetryAt) {
        if (m_quotaTimer)
            m_quotaTimer->stop();
        return;
    }
    // Created and connected once, then restarted on later calls, so one timeout runs applyMarks()
    // once.
    if (!m_quotaTimer) {
        m_quotaTimer = m_clock.createTimer();
        m_quotaTimer->setSingleShot(true);
        connect(m_quotaTimer.get(), &platform::Timer::timeout, this, &TrackSyncMarks::applyMarks);
    }
    // With 2,500 ms left the timer waits 2,500 ms, and never less than 1. Should it fire early,
    // applyMarks() still finds the block and arms it again for the remainder.
    const qint64 waitMs = std::max<qint64>(1, now.msecsTo(*sync.nextRetryAt));
    m_quotaTimer->start(std::chrono::milliseconds(waitMs));
}

} // namespace ondrel::screens
