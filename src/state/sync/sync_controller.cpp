/*
 * Runs the synchronisation of the selected storage with its linked vault and publishes its state
 * and progress. The timer, a return to the foreground, a login, a change of storage and a new link
 * start an attempt; in the background a shorter round fetches without sending the outbox. An
 * attempt passes its checks, then repeats rounds of sending operations, applying events, uploading
 * and downloading until a round brings nothing new, and stores the cursor. Everything runs as
 * coroutines that may outlive the controller, so after a wait they test a QPointer before using
 * members, and throw Stopped when it is gone.
 */
#include "state/sync/sync_controller.h"

#include "config/log_categories.h"
#include "platform/clock.h"
#include "services/library/synced_path.h"
#include "services/sync/download_failure_queue_store.h"
#include "services/sync/vault_repository.h"
#include "state/auth_controller.h"
#include "state/e2ee_controller.h"
#include "state/library_controller.h"
#include "state/library_sync_side.h"
#include "state/storage_controller.h"
#include "state/sync/outbox_preparation.h"
#include "state/sync/quota_blocks.h"
#include "state/sync/sync_retry.h"
#include "state/sync/sync_transfers.h"
#include "state/sync/vaults_controller.h"

#include <QUuid>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace ondrel::state {

namespace {

const QString kUnlockMessage = u"Unlock encryption to sync."_s;
const QString kPendingUploadMessage =
    u"Some tracks are pending upload from this device. Keep source files available and run sync again."_s;
const QString kVaultDeletedMessage = u"Linked server storage was deleted. Please choose another one."_s;
const QString kTimeLimitMessage = u"Sync exceeded time limit while catching up."_s;
const QString kUndecryptableMessage = u"Unable to decrypt synced metadata. Check master password on this device."_s;

// A text member of an event payload: absent or null is empty; another kind makes the event
// malformed.
QString textMember(const services::Json &payload, const char *name)
{
    const services::Json &value = services::wire::member(payload, name);
    if (value.is_null())
        return {};
    if (!value.is_string())
        throw std::invalid_argument(std::string("\"") + name + "\" is not a text");
    return QString::fromStdString(value.get<std::string>());
}

// The trimmed text of a member when it is a text, else none.
std::optional<QString> trimmedText(const services::Json &payload, const char *name)
{
    const services::Json &value = services::wire::member(payload, name);
    if (!value.is_string())
        return std::nullopt;
    return QString::fromStdString(value.get<std::string>()).trimmed();
}

// Rethrows the stored exception to learn its type. SyncApiException is caught first because its
// own text would be lost in the wider handlers.
QString errorText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const services::SyncApiException &error) {
        return error.toString();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return u"unknown error"_s;
    }
}

SyncState::Changes failed(const QString &message)
{
    SyncState::Changes changes;
    changes.status = SyncStatus::error;
    changes.errorMessage = message;
    return changes;
}

const char *boolText(bool value) { return value ? "true" : "false"; }

// An empty vault id counts as no link. Callers dereference both the storage and its linkedVaultId
// after this returned true.
bool hasVault(const std::optional<models::StorageInfo> &storage)
{
    return storage && storage->linkedVaultId && !storage->linkedVaultId->isEmpty();
}

} // namespace

SyncController::SyncController(AuthController &auth, StorageController &storages, LibraryController &library,
                               LibrarySyncSide &librarySync, E2eeController &e2ee, services::VaultRepository &vaults,
                               VaultsController &vaultsController, services::DownloadFailureQueueStore &failures,
                               OutboxPreparation &preparation, SyncTransfers &transfers, SyncRetry &retry,
                               QuotaBlocks &quotaBlocks, platform::Clock &clock, QObject *parent)
    : QObject(parent), m_auth(auth), m_storages(storages), m_library(library), m_librarySync(librarySync), m_e2ee(e2ee),
      m_vaults(vaults), m_vaultsController(vaultsController), m_failures(failures), m_preparation(preparation),
      m_transfers(transfers), m_retry(retry), m_quotaBlocks(quotaBlocks), m_clock(clock)
{
    m_timer = m_clock.createTimer();
    connect(m_timer.get(), &platform::Timer::timeout, this, &SyncController::onTimer);
    m_timer->start(kTimerInterval);
    // These connections are kept so that dispose can cut them while the senders live on.
    m_connections << connect(&m_auth, &AuthController::stateChanged, this, &SyncController::onAuthStateChanged);
    m_connections << connect(&m_storages, &StorageController::selectedChanged, this,
                             &SyncController::onSelectedStorageChanged);
    m_connections << connect(&m_transfers, &SyncTransfers::transferred, this, &SyncController::onTransferred);
}

SyncController::~SyncController() { dispose(); }

// May be called before destruction and again by the destructor; the second call does nothing. It
// stops new triggers but does not cancel a suspended attempt, which ends by itself once it finds
// the controller destroyed.
void SyncController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_timer)
        m_timer->stop();
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
}

// Local time, as in the states and the quota blocks. The deadlines of the rounds are kept in UTC.
QDateTime SyncController::now() const { return m_clock.nowUtc().toLocalTime(); }

// ---- Triggers ----

void SyncController::startDetached(QCoro::Task<> task, const char *what)
{
    // The lambda has no captures on purpose of lifetime: task and text are parameters and so live
    // in the coroutine, whereas captures would vanish with the lambda at the end of this
    // statement. Nobody awaits the result, so exceptions must end here; Stopped is dropped without
    // a log line.
    [](QCoro::Task<> task, const char *what) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const Stopped &) {
        } catch (const std::exception &error) {
            qCWarning(lcSync).noquote() << what << error.what();
        }
    }(std::move(task), what);
}

// In the foreground each tick asks for a full attempt, otherwise for the downloads-only round.
// Ticks that meet a running attempt return early there.
void SyncController::onTimer()
{
    if (m_disposed)
        return;
    if (m_appLifecycleState == AppLifecycleState::resumed)
        startDetached(syncSelectedStorage(), "Sync failed:");
    else
        startDetached(syncDownloadsOnlyForSelectedStorage(), "Background sync failed:");
}

void SyncController::didChangeAppLifecycleState(AppLifecycleState state)
{
    // Stored before the attempt starts, because syncSelectedStorage reads it to choose between the
    // full attempt and the downloads-only round. The forced start skips the minimum gap.
    m_appLifecycleState = state;
    if (state == AppLifecycleState::resumed && !m_disposed)
        startDetached(syncSelectedStorage(true), "Sync failed:");
}

void SyncController::onSelectedStorageChanged(const std::optional<models::StorageInfo> &next,
                                              const std::optional<models::StorageInfo> &previous)
{
    // Compares one field of both selections, with none for a missing storage. Only id, path and
    // vault link matter for syncing, so a change of anything else ends in the return below.
    const auto same = [&](auto field) {
        return (next ? std::optional(field(*next)) : std::nullopt)
               == (previous ? std::optional(field(*previous)) : std::nullopt);
    };
    if (same([](const models::StorageInfo &s) { return s.id; })
        && same([](const models::StorageInfo &s) { return s.path; })
        && same([](const models::StorageInfo &s) { return s.linkedVaultId; }))
        return;
    // The marks describe content missed under the previous selection. They are cleared before the
    // check for a running link, so that a link clears them too.
    if (!m_state.unrecoverableContentHashes.isEmpty()) {
        SyncState::Changes changes;
        changes.clearUnrecoverableContentHashes = true;
        setState(m_state.copyWith(changes));
    }
    // A link clears the storage's cursors and outbox first and then starts its own attempt:
    // one started here could read what the link is about to clear.
    if (m_linking > 0)
        return;
    startDetached(syncSelectedStorage(), "Sync failed:");
}

void SyncController::onAuthStateChanged(const AuthState &next, const AuthState &previous)
{
    // Logging out forgets the quota blocks of the account and resets the state. A change while the
    // user stays logged in starts nothing.
    if (!next.isLoggedIn()) {
        m_quotaBlocks.clear();
        emitDisabled();
        return;
    }
    if (!previous.isLoggedIn())
        startDetached(syncSelectedStorage(), "Sync failed:");
}

// ---- One full attempt ----

QCoro::Task<> SyncController::syncSelectedStorage(bool force)
{
    // In the background the call is handed to the downloads-only round, whoever made it and even
    // when forced.
    if (m_appLifecycleState != AppLifecycleState::resumed) {
        co_await syncDownloadsOnlyForSelectedStorage();
        co_return;
    }
    if (m_isSyncing)
        co_return;
    // Set before the first wait. As everything runs on the UI thread, a second call sees it and
    // returns, so there is one full attempt at a time. Each way out below has to reset it while
    // the controller exists, or no further attempt would start.
    m_isSyncing = true;
    QPointer<SyncController> self(this);

    // The gap counts from the end of the last attempt that got past the checks below; attempts
    // that ended early at one of them do not move it.
    if (!force && m_lastSyncFinishedAt && m_lastSyncFinishedAt->msecsTo(now()) < kMinimumGap.count()) {
        m_isSyncing = false;
        co_return;
    }
    const AuthState auth = m_auth.state();
    const std::optional<models::StorageInfo> selected = m_storages.state().selected;
    if (!auth.isLoggedIn() || !hasVault(selected)) {
        emitDisabled();
        m_isSyncing = false;
        co_return;
    }
    // Storage and vault are copied for the whole attempt, since the selection may change while it
    // is suspended.
    const models::StorageInfo storage = *selected;
    const QString vaultId = *storage.linkedVaultId;
    // While a block lasts no request is made. Setting the same quota state again sends no signal,
    // because setState ignores equal states.
    if (const auto block = m_quotaBlocks.active(quotaScope(vaultId)); block && block->retryAt > now()) {
        setState(quotaState(*block));
        m_isSyncing = false;
        co_return;
    }
    bool ready = false;
    try {
        ready = co_await m_e2ee.ensureReadyForSync();
    } catch (...) {
        // The exception goes on to the caller and not into the state, but the flag has to be
        // released first.
        if (self)
            m_isSyncing = false;
        throw;
    }
    if (!self)
        co_return;
    if (!ready) {
        setState(m_state.copyWith(failed(kUnlockMessage)));
        m_isSyncing = false;
        co_return;
    }
    {
        SyncState::Changes changes;
        changes.status = SyncStatus::syncing;
        changes.clearError = changes.clearRetryAt = changes.clearQuotaCode = true;
        setState(m_state.copyWith(changes));
    }
    {
        SyncProgress started;
        started.running = true;
        setProgress(started);
    }

    // A coroutine cannot co_await inside a catch handler, so the exception is kept here and
    // handled after the try block.
    std::exception_ptr failure;
    try {
        if (!co_await m_auth.ensureAuthorized()) {
            if (!self)
                throw Stopped{};
            emitDisabled();
        } else {
            if (!self)
                throw Stopped{};
            const QString deviceUid = auth.deviceUid;
            const std::optional<models::SyncStateEntity> record =
                co_await m_librarySync.getSyncState(deviceUid, storage.id, vaultId);
            if (!self)
                throw Stopped{};
            const qint64 cursor = record ? record->lastCursor : 0;
            // No record means the first sync of this device, storage and vault. The library is
            // rescanned first, so that the snapshot put into the outbox covers the files now on
            // the disk, and the run starts from cursor 0.
            if (!record) {
                co_await m_library.rescan(true);
                if (!self)
                    throw Stopped{};
                co_await m_librarySync.enqueueInitialMergeSnapshot(storage);
                if (!self)
                    throw Stopped{};
            }
            const UnifiedSyncRunResult result = co_await runUnifiedSync(cursor, storage, vaultId);
            // Stored after the whole run has succeeded. If the run throws, the old cursor remains
            // and the next attempt receives the same events again, so applying an event twice has
            // to be harmless.
            co_await m_librarySync.saveSyncState(result.cursor, deviceUid, storage.id, vaultId);
            if (!self)
                throw Stopped{};
            if (result.libraryChanged || !record) {
                co_await m_library.refreshStateFromDb();
                if (!self)
                    throw Stopped{};
            }
            // Contents the service still wants from this device turn an otherwise finished run
            // into an error state with a hint to the user.
            if (result.pendingRepublishTasks == 0) {
                SyncState::Changes changes;
                changes.status = SyncStatus::upToDate;
                changes.lastSyncedAt = now();
                changes.clearError = true;
                setState(m_state.copyWith(changes));
            } else {
                setState(m_state.copyWith(failed(kPendingUploadMessage)));
            }
        }
    } catch (const Stopped &) {
        // The controller is gone, so not even the flag may be reset.
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    std::exception_ptr handlingFailure;
    if (failure) {
        try {
            co_await handleAttemptFailure(failure, storage, vaultId);
        } catch (const Stopped &) {
            co_return;
        } catch (...) {
            handlingFailure = std::current_exception();
        }
        if (!self)
            co_return;
    }
    // Reached after success, after a refused authorisation and after a handled failure alike. The
    // progress keeps its counts and just stops running.
    m_isSyncing = false;
    m_lastSyncFinishedAt = now();
    {
        SyncProgress finished = m_progress;
        finished.running = false;
        setProgress(finished);
    }
    // Comes last, so that a failure during the handling still leaves the controller ready for the
    // next attempt.
    if (handlingFailure)
        std::rethrow_exception(handlingFailure);
}

// Maps the failure of an attempt to a state: 401 logs out, 429 registers a quota block, 404
// removes the link to the vault, and the others show their message. The caller still holds
// m_isSyncing and releases it afterwards.
QCoro::Task<> SyncController::handleAttemptFailure(std::exception_ptr failure, models::StorageInfo storage,
                                                   QString vaultId)
{
    QPointer<SyncController> self(this);
    // Copied out of the handler because the branches below have to co_await. It stays none for
    // exceptions of another type, which are shown by their text.
    std::optional<services::SyncApiException> apiError;
    try {
        std::rethrow_exception(failure);
    } catch (const services::SyncApiException &error) {
        apiError = error;
    } catch (...) {
    }
    if (!apiError) {
        setState(m_state.copyWith(failed(errorText(failure))));
        co_return;
    }
    switch (apiError->statusCode().value_or(0)) {
    case 401:
        // The state is set before the logout, so no member is needed after the wait and no check
        // of the QPointer follows.
        emitDisabled();
        co_await m_auth.logout();
        co_return;
    case 429: {
        const QuotaBlockInfo block = m_quotaBlocks.registerBlock(*apiError, quotaScope(vaultId));
        setState(quotaState(block));
        co_return;
    }
    case 404:
        // Unlinking may change the selected storage; an attempt started by that returns at once,
        // since m_isSyncing is still set. The message is set afterwards so that it is the state
        // that remains.
        co_await handleMissingVault(storage);
        if (!self)
            throw Stopped{};
        emitDisabled(kVaultDeletedMessage);
        co_return;
    default:
        setState(m_state.copyWith(failed(apiError->message())));
        co_return;
    }
}

// Sends one request through the retry helper. The key is captured with the request, so repeated
// tries carry the same idempotency key and belong to one request for the service.
QCoro::Task<services::SyncResult> SyncController::sendSync(QString vaultId, services::SyncRequest request, QString key)
{
    services::VaultRepository &vaults = m_vaults;
    // Named: g++ 12 destroys a lambda with captures twice when it becomes a std::function
    // temporary inside a co_await expression.
    const auto send = [&vaults, vaultId, request, key]() { return vaults.sync(vaultId, request, key); };
    co_return co_await m_retry.withRetry<services::SyncResult>(send, 4);
}

// Repeats rounds until one is idle or the service stalls, and returns the last cursor, the number
// of unresolved republish tasks and whether the library should be reloaded. The caller stores the
// cursor; an exception discards it.
QCoro::Task<SyncController::UnifiedSyncRunResult>
SyncController::runUnifiedSync(qint64 cursor, models::StorageInfo storage, QString vaultId)
{
    QPointer<SyncController> self(this);
    const auto alive = [&self] {
        if (!self)
            throw Stopped{};
    };
    // Tested at the start of a round, so a round already running is finished even past the limit.
    const QDateTime deadline = m_clock.nowUtc().addSecs(kAttemptLimit.count());
    // Contents uploaded in one round are reported to the service in the next. That is why new
    // uploads count as traffic below: without another round they would not be reported.
    QList<services::UploadedContent> uploadsToReport;
    int stalls = 0;
    int round = 0;
    int pending = 0;
    bool libraryChanged = false;

    for (;;) {
        if (m_clock.nowUtc() > deadline)
            throw services::SyncApiException(kTimeLimitMessage);

        // Read anew in each round, so entries added meanwhile by the user are still sent by this
        // attempt.
        const QList<models::OutboxEntry> outbox = co_await m_librarySync.pendingOutbox(storage.id, vaultId);
        alive();
        const PreparedOperations prepared = co_await m_preparation.prepareOperations(outbox, storage);
        alive();
        // Entries that cannot be prepared are marked as sent, or they would come back in each
        // round and fail again.
        if (!prepared.skippedEntryIds.isEmpty()) {
            co_await m_librarySync.markOutboxSent(prepared.skippedEntryIds);
            alive();
        }
        QList<services::SyncOperation> operations;
        QList<qint64> sentIds;
        for (const PreparedOperationEntry &entry : prepared.entries) {
            operations << entry.operation;
            sentIds << entry.outboxEntry.id;
        }

        // Counts upserts without a valid hash for the log, with at most five uids as samples. The
        // request is not changed by it.
        int upserts = 0;
        int withoutHash = 0;
        QStringList sampleUids;
        for (const services::SyncOperation &operation : std::as_const(operations)) {
            if (operation.type != services::SyncOperationType::trackUpsert)
                continue;
            ++upserts;
            const auto hash = trimmedText(operation.payload, "content_sha256");
            if (hash && services::SyncedPath::normalizeSha256(*hash))
                continue;
            ++withoutHash;
            const auto uid = trimmedText(operation.payload, "track_uid");
            if (uid && !uid->isEmpty() && sampleUids.size() < 5)
                sampleUids << *uid;
        }
        if (withoutHash > 0)
            qCInfo(lcSync).noquote()
                << u"Sync warning: track_upsert without content_sha256=%1/%2 sampleTrackUids=[%3]"_s.arg(withoutHash)
                       .arg(upserts)
                       .arg(sampleUids.join(u", "_s));

        services::SyncRequest request;
        request.cursor = cursor;
        request.operations = operations;
        request.wantDownloads = co_await m_transfers.buildWantDownloadHashes();
        alive();
        request.downloadFailures = co_await m_transfers.buildDownloadFailures(vaultId);
        alive();
        request.inventoryPrefixes = co_await m_librarySync.buildInventoryPrefixes();
        alive();
        request.uploaded = uploadsToReport;
        // The lists as they were sent are kept: the answer is judged against what was asked for,
        // and just the failures reported here may be removed from the queue.
        const QStringList want = request.wantDownloads;
        const QStringList failures = request.downloadFailures;
        const qint64 cursorBefore = cursor;

        services::SyncResult result;
        // Kept outside the handler, because dropping oversized tracks needs co_await.
        std::optional<services::SyncApiException> refused;
        try {
            result = co_await sendSync(vaultId, request, newIdempotencyKey());
        } catch (const services::SyncApiException &error) {
            refused = error;
        }
        alive();
        if (refused) {
            const int dropped =
                co_await m_preparation.skipOversizedTracksAfterSizeBytesError(*refused, prepared.entries);
            alive();
            // The request is repeated in a new round with the same cursor and the same uploads to
            // report, as neither has been changed yet. At least one entry has left the outbox, so
            // the repetition ends; if nothing was dropped, the error ends the run.
            if (dropped > 0) {
                libraryChanged = true;
                continue;
            }
            throw *refused;
        }
        // Marked after the service has answered. If sending fails, the entries stay pending and
        // the next attempt sends them again.
        if (!sentIds.isEmpty()) {
            co_await m_librarySync.markOutboxSent(sentIds);
            alive();
        }
        if (!failures.isEmpty()) {
            co_await m_failures.removeMany(failures, vaultId);
            alive();
        }
        co_await applyEvents(result.events);
        alive();
        if (!result.uploadedReady.isEmpty()) {
            co_await m_librarySync.markTracksStorageReadyByContentHashes(result.uploadedReady);
            alive();
        }
        if (!result.republishTasks.isEmpty()) {
            // The totals grow from round to round, because the number of files becomes known with
            // each answer.
            SyncProgress next = m_progress;
            next.filesUpTotal += int(result.republishTasks.size());
            setProgress(next);
        }
        int readyDownloads = 0;
        // Counts just the entries that carry a URL; the others cannot lead to a download now.
        for (const services::ContentDownloadUrl &url : std::as_const(result.downloadUrls))
            readyDownloads += url.downloadUrl ? 1 : 0;
        if (readyDownloads > 0) {
            SyncProgress next = m_progress;
            next.filesDownTotal += readyDownloads;
            setProgress(next);
        }
        const QList<services::UploadedContent> newUploads =
            co_await m_transfers.processRepublishTasks(storage, result.republishTasks);
        alive();
        uploadsToReport = newUploads;
        // Needs the statuses as well as the URLs, and yields which hashes are lost and which can
        // be cleared of that mark.
        const SyncTransfers::DownloadPass downloads =
            co_await m_transfers.processDownloadUrls(result.downloadStatuses, result.downloadUrls, want, storage);
        alive();
        applyDownloadPass(downloads.lost, downloads.clear);

        // A nextCursor below 1 counts as not given, and latestCursor takes its place. The cursor
        // moves forwards only: from 40, an answer of 0 and 57 leads to 57, while an answer of 35
        // leaves 40.
        const qint64 answered = result.nextCursor >= 1 ? result.nextCursor : result.latestCursor;
        if (answered > cursor)
            cursor = answered;

        // A round is idle when it had no events, confirmations, operations or uploads, did not
        // move the cursor and has no more events waiting. After a single pending upsert, the first
        // round has traffic and a second, empty one ends the loop. Stalled and idle exclude each
        // other, since one needs hasMoreEvents and the other its absence.
        const bool hadChanges = !result.events.isEmpty() || !result.uploadedReady.isEmpty();
        const bool hadTraffic = !operations.isEmpty() || !request.uploaded.isEmpty() || !newUploads.isEmpty();
        libraryChanged = libraryChanged || hadChanges || hadTraffic || !outbox.isEmpty() || downloads.progress
                         || !downloads.lost.isEmpty() || !downloads.clear.isEmpty();
        const bool advanced = cursor > cursorBefore;
        const bool more = result.hasMoreEvents;
        const bool stalled = more && !advanced && result.events.isEmpty();
        const bool idle = !hadChanges && !hadTraffic && !advanced && !more;

        // The service still asks for contents, but this round uploaded none of them, so another
        // round would not help. The count makes the caller show the pending upload message.
        if (idle && !result.republishTasks.isEmpty()) {
            qCInfo(lcSync).noquote() << u"Sync paused: unresolved republish tasks=%1."_s.arg(
                result.republishTasks.size());
            pending = int(result.republishTasks.size());
        }
        ++round;
        qCInfo(lcSync).noquote() << u"Sync round=%1 ops=%2 events=%3 republish=%4 uploadedReady=%5 downloadUrls=%6 "
                                    u"downloadStatuses=%7 downloadProgress=%8 hasMoreEvents=%9 cursor=%10"_s.arg(round)
                                        .arg(operations.size())
                                        .arg(result.events.size())
                                        .arg(result.republishTasks.size())
                                        .arg(result.uploadedReady.size())
                                        .arg(result.downloadUrls.size())
                                        .arg(result.downloadStatuses.size())
                                        .arg(QLatin1String(boolText(downloads.progress)))
                                        .arg(QLatin1String(boolText(more)))
                                        .arg(cursor);
        // The service announces more events but delivers none and leaves the cursor where it is.
        // The wait keeps the loop from flooding it with requests, and the limit counts stalled
        // rounds in a row.
        if (stalled) {
            if (++stalls >= kStallLimit) {
                qCInfo(lcSync).noquote() << "Sync paused: server reports has_more_events without cursor progress.";
                break;
            }
            co_await m_clock.sleep(kStallWait);
            alive();
        } else {
            stalls = 0;
        }
        if (idle)
            break;
    }
    co_return UnifiedSyncRunResult{cursor, pending, libraryChanged};
}

// ---- The downloads-only round ----

QCoro::Task<> SyncController::syncDownloadsOnlyForSelectedStorage()
{
    // Fetches events and files without sending outbox operations or handling republish tasks. It
    // gives way to a running full attempt and to a round of its own kind, and it changes neither
    // status nor error message, so the user sees no failure from the background.
    if (m_isSyncing || m_isSyncingDownloads)
        co_return;
    const AuthState auth = m_auth.state();
    const std::optional<models::StorageInfo> selected = m_storages.state().selected;
    if (!auth.isLoggedIn() || !hasVault(selected))
        co_return;
    const models::StorageInfo storage = *selected;
    const QString vaultId = *storage.linkedVaultId;
    if (const auto block = m_quotaBlocks.active(quotaScope(vaultId)); block && block->retryAt > now())
        co_return;

    m_isSyncingDownloads = true;
    QPointer<SyncController> self(this);
    const auto alive = [&self] {
        if (!self)
            throw Stopped{};
    };
    try {
        // Authorisation is requested after encryption is ready, so a locked state costs no
        // authorisation check.
        const bool ready = co_await m_e2ee.ensureReadyForSync();
        alive();
        bool authorized = false;
        if (ready) {
            authorized = co_await m_auth.ensureAuthorized();
            alive();
        }
        if (!ready || !authorized) {
            m_isSyncingDownloads = false;
            co_return;
        }
        const QString deviceUid = auth.deviceUid;
        const auto record = co_await m_librarySync.getSyncState(deviceUid, storage.id, vaultId);
        alive();
        // Without a record it starts from 0 and, unlike the full attempt, makes no snapshot of the
        // library.
        qint64 cursor = record ? record->lastCursor : 0;
        const QDateTime deadline = m_clock.nowUtc().addSecs(kDownloadsRoundLimit.count());
        bool changed = false;
        int stalls = 0;
        // Bounded by passes and by time. The deadline is tested between passes, so a pass in
        // progress may overrun it.
        for (int pass = 0; pass < kDownloadsRoundPasses && m_clock.nowUtc() < deadline; ++pass) {
            services::SyncRequest request;
            request.cursor = cursor;
            request.wantDownloads = co_await m_transfers.buildWantDownloadHashes();
            alive();
            request.downloadFailures = co_await m_transfers.buildDownloadFailures(vaultId);
            alive();
            request.inventoryPrefixes = co_await m_librarySync.buildInventoryPrefixes();
            alive();
            const QStringList want = request.wantDownloads;
            const QStringList failures = request.downloadFailures;
            const qint64 cursorBefore = cursor;
            const services::SyncResult result = co_await sendSync(vaultId, request, newIdempotencyKey());
            alive();
            if (!failures.isEmpty()) {
                co_await m_failures.removeMany(failures, vaultId);
                alive();
            }
            if (!result.events.isEmpty()) {
                co_await applyEvents(result.events);
                alive();
                changed = true;
            }
            if (!result.uploadedReady.isEmpty()) {
                co_await m_librarySync.markTracksStorageReadyByContentHashes(result.uploadedReady);
                alive();
                changed = true;
            }
            const SyncTransfers::DownloadPass downloads =
                co_await m_transfers.processDownloadUrls(result.downloadStatuses, result.downloadUrls, want, storage);
            alive();
            applyDownloadPass(downloads.lost, downloads.clear);
            changed = changed || downloads.progress;

            const qint64 answered = result.nextCursor >= 1 ? result.nextCursor : result.latestCursor;
            if (answered > cursor)
                cursor = answered;
            const bool advanced = cursor > cursorBefore;
            // Stored after each pass that moved it, once the events of that pass were handled. A
            // round broken off later therefore continues from here instead of starting over.
            if (advanced) {
                co_await m_librarySync.saveSyncState(cursor, deviceUid, storage.id, vaultId);
                alive();
            }
            if (result.hasMoreEvents && !advanced && result.events.isEmpty()) {
                if (++stalls >= kStallLimit)
                    break;
                co_await m_clock.sleep(kStallWait);
                alive();
            } else {
                stalls = 0;
            }
            // Ends the loop when the service has nothing more. Finished downloads alone do not
            // cause another pass.
            if (!result.hasMoreEvents && !advanced && result.events.isEmpty())
                break;
        }
        if (changed) {
            co_await m_library.refreshStateFromDb();
            alive();
        }
    } catch (const Stopped &) {
        co_return;
    } catch (const services::SyncApiException &error) {
        // The block is registered without touching the state; the next full attempt finds it and
        // shows it. Other errors are dropped, and a later timer tick tries again.
        if (error.statusCode() == 429)
            m_quotaBlocks.registerBlock(error, quotaScope(vaultId));
    } catch (...) {
    }
    m_isSyncingDownloads = false;
}

// ---- Events ----

QCoro::Task<> SyncController::applyEvents(QList<services::VaultEvent> events)
{
    // Applies the events in the order received. Each has its own try block, so a malformed one is
    // logged and the rest are still applied; Stopped alone ends the loop.
    QPointer<SyncController> self(this);
    for (const services::VaultEvent &event : events) {
        std::exception_ptr failure;
        try {
            const services::Json &payload = event.payload;
            if (event.type == u"track_upsert") {
                const std::optional<services::Json> decoded = decodeTrackUpsertPayload(payload);
                if (!decoded) {
                    const auto ciphertext = trimmedText(payload, "metadata_ciphertext");
                    const auto nonce = trimmedText(payload, "metadata_nonce");
                    if ((ciphertext && !ciphertext->isEmpty()) || (nonce && !nonce->isEmpty()))
                        throw services::SyncApiException(kUndecryptableMessage);
                } else {
                    co_await m_librarySync.applyTrackUpsertFromSync(*decoded);
                }
            } else if (event.type == u"track_delete") {
                co_await m_librarySync.applyTrackDeleteFromSync(textMember(payload, "track_uid"));
            } else if (event.type == u"playlist_upsert") {
                const QString uid = textMember(payload, "playlist_uid");
                // An absent name becomes "Playlist", but a name that is not a text makes
                // textMember throw and the event is skipped.
                const bool hasName = !services::wire::member(payload, "name").is_null();
                const QString name =
                    decodePlaylistNameIfNeeded(hasName ? textMember(payload, "name") : u"Playlist"_s, uid);
                co_await m_librarySync.applyPlaylistUpsertFromSync(name, uid);
            } else if (event.type == u"playlist_delete") {
                co_await m_librarySync.applyPlaylistDeleteFromSync(textMember(payload, "playlist_uid"));
            } else if (event.type == u"playlist_item_add") {
                QDateTime addedAt;
                if (const auto text = trimmedText(payload, "added_at"))
                    addedAt = QDateTime::fromString(*text, Qt::ISODateWithMs);
                // Also covers a text that is not a date: the item is kept with the current time.
                if (!addedAt.isValid())
                    addedAt = m_clock.nowUtc();
                co_await m_librarySync.applyPlaylistItemAddFromSync(addedAt, textMember(payload, "playlist_uid"),
                                                                    textMember(payload, "track_uid"));
            } else if (event.type == u"playlist_item_remove") {
                co_await m_librarySync.applyPlaylistItemRemoveFromSync(textMember(payload, "playlist_uid"),
                                                                       textMember(payload, "track_uid"));
            } else if (event.type == u"track_storage_ready") {
                const QString uid = textMember(payload, "track_uid");
                // The event names a track by uid or, without one, a content by hash. Both ways
                // also take the hash off the unrecoverable list, as the service now has the
                // content.
                if (!uid.isEmpty()) {
                    co_await m_librarySync.markTrackStorageReady(uid);
                    if (!self)
                        throw Stopped{};
                    const std::optional<models::Track> track = co_await m_librarySync.findTrackByUid(uid);
                    if (!self)
                        throw Stopped{};
                    if (track && track->contentSha256)
                        if (const auto hash = services::SyncedPath::normalizeSha256(*track->contentSha256))
                            clearHashesFromUnrecoverable(QStringList(*hash));
                } else if (const auto hash =
                               services::SyncedPath::normalizeSha256(textMember(payload, "content_sha256"))) {
                    const QStringList hashes(*hash);
                    co_await m_librarySync.markTracksStorageReadyByContentHashes(hashes);
                    if (!self)
                        throw Stopped{};
                    clearHashesFromUnrecoverable(hashes);
                }
            }
        } catch (const Stopped &) {
            throw;
        } catch (...) {
            // Kept and logged below, after the QPointer has been checked, because the exception
            // may have come from a wait that outlived the controller.
            failure = std::current_exception();
        }
        if (!self)
            throw Stopped{};
        if (failure)
            qCInfo(lcSync).noquote() << u"Skip malformed sync event %1 (%2): %3"_s.arg(event.id).arg(
                event.type, errorText(failure));
    }
}

// Yields a payload with readable metadata, or none when it cannot be decrypted. With neither
// ciphertext nor nonce the payload is taken as readable already; with just one of them, or without
// a track uid, decryption is not attempted.
std::optional<services::Json> SyncController::decodeTrackUpsertPayload(const services::Json &payload) const
{
    const QString ciphertext = trimmedText(payload, "metadata_ciphertext").value_or(QString());
    const QString nonce = trimmedText(payload, "metadata_nonce").value_or(QString());
    if (ciphertext.isEmpty() && nonce.isEmpty())
        return payload;
    const QString trackUid = trimmedText(payload, "track_uid").value_or(QString());
    if (ciphertext.isEmpty() || nonce.isEmpty() || trackUid.isEmpty())
        return std::nullopt;
    const auto metadata = m_e2ee.decryptTrackMetadata(ciphertext, nonce, trackUid);
    if (!metadata)
        return std::nullopt;
    // Decrypted values are laid over a copy of the payload, so uid, hash and size stay. A missing
    // artist is written as null, while a missing format or duration leaves the payload's own
    // member alone.
    services::Json decoded = payload;
    decoded["relative_path"] = metadata->relativePath.toStdString();
    decoded["title"] = metadata->title.toStdString();
    decoded["artist"] = metadata->artist ? services::Json(metadata->artist->toStdString()) : services::Json(nullptr);
    if (!metadata->format.isEmpty())
        decoded["format"] = metadata->format.toStdString();
    if (metadata->durationMs)
        decoded["duration_ms"] = *metadata->durationMs;
    return decoded;
}

// A name without the prefix is returned unchanged. An encrypted one that cannot be decrypted, or
// turns out blank, becomes "Playlist", so the ciphertext is not shown as a name.
QString SyncController::decodePlaylistNameIfNeeded(const QString &name, const QString &playlistUid) const
{
    if (!name.startsWith(u"enc:v1:"))
        return name;
    if (playlistUid.isEmpty())
        return u"Playlist"_s;
    const std::optional<QString> plain = m_e2ee.decryptPlaylistName(playlistUid, name);
    if (!plain || plain->trimmed().isEmpty())
        return u"Playlist"_s;
    return *plain;
}

void SyncController::markHashesAsUnrecoverable(const QStringList &hashes)
{
    QSet<QString> next = m_state.unrecoverableContentHashes;
    for (const QString &hash : hashes)
        if (const auto normalized = services::SyncedPath::normalizeSha256(hash))
            next.insert(*normalized);
    // Hashes are only added here, so an equal size means an equal set. Invalid hashes are ignored
    // and a list already marked sends no signal.
    if (next.size() != m_state.unrecoverableContentHashes.size())
        setUnrecoverable(next);
}

void SyncController::clearHashesFromUnrecoverable(const QStringList &hashes)
{
    if (m_state.unrecoverableContentHashes.isEmpty())
        return;
    QSet<QString> next = m_state.unrecoverableContentHashes;
    for (const QString &hash : hashes)
        if (const auto normalized = services::SyncedPath::normalizeSha256(hash))
            next.remove(*normalized);
    // Hashes are only removed here, so comparing the sizes is enough again.
    if (next.size() != m_state.unrecoverableContentHashes.size())
        setUnrecoverable(next);
}

void SyncController::setUnrecoverable(const QSet<QString> &hashes)
{
    SyncState::Changes changes;
    changes.unrecoverableContentHashes = hashes;
    setState(m_state.copyWith(changes));
}

// Lost hashes are marked first: one that stands in both lists ends up cleared.
void SyncController::applyDownloadPass(const QStringList &lost, const QStringList &clear)
{
    if (!lost.isEmpty())
        markHashesAsUnrecoverable(lost);
    if (!clear.isEmpty())
        clearHashesFromUnrecoverable(clear);
}

// Asked for once per request, and the retries inside sendSync share it.
QString SyncController::newIdempotencyKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// ---- Vault links ----

QCoro::Task<> SyncController::linkStorageToVault(models::StorageInfo storage, QString vaultId)
{
    QPointer<SyncController> self(this);
    // While this is above zero, a change of the selected storage starts no attempt. A counter
    // instead of a flag lets links overlap, and it must be lowered on failure as well as on
    // success.
    ++m_linking;
    std::optional<models::StorageInfo> linked;
    try {
        co_await m_storages.linkStorageToVault(storage.id, vaultId);
        // The parameter was copied before the link, so the entry with the new vault id is looked
        // up in the current state.
        for (const models::StorageInfo &entry : m_storages.state().storages)
            if (entry.id == storage.id)
                linked = entry;
        const QString deviceUid = m_auth.state().deviceUid;
        // Without the old sync record the next attempt counts as a first sync and builds a new
        // snapshot. The outbox is emptied too, as its entries were meant for the former link.
        if (!deviceUid.isEmpty())
            co_await m_librarySync.clearSyncStateForStorageDevice(deviceUid, storage.id);
        co_await m_librarySync.clearOutboxForStorage(storage.id);
    } catch (...) {
        if (self)
            --m_linking;
        throw;
    }
    if (!self)
        co_return;
    // Lowered before the attempt starts, so that selection changes during it are noticed again.
    --m_linking;
    if (hasVault(linked))
        co_await syncSelectedStorage();
}

QCoro::Task<> SyncController::unlinkStorageFromVault(models::StorageInfo storage)
{
    // Both ids are read before the wait; the vault id comes from the caller's copy, which still
    // holds the link after it has been removed.
    const QString vaultId = storage.linkedVaultId.value_or(QString());
    const QString deviceUid = m_auth.state().deviceUid;
    co_await m_storages.unlinkStorageFromVault(storage.id);
    if (!vaultId.isEmpty() && !deviceUid.isEmpty())
        co_await m_librarySync.clearSyncStateForVaultDevice(deviceUid, storage.id, vaultId);
}

QCoro::Task<> SyncController::handleMissingVault(models::StorageInfo storage)
{
    QPointer<SyncController> self(this);
    // A local reference to the collaborator. The vault list is refreshed after the unlinking, so
    // the user chooses from a current one.
    VaultsController &vaults = m_vaultsController;
    co_await unlinkStorageFromVault(storage);
    if (!self)
        throw Stopped{};
    co_await vaults.refresh();
}

// ---- Quota ----

std::optional<QString> SyncController::quotaScope(const QString &vaultId) const
{
    // Uses the login of the moment, so a block registered for one account does not hold back
    // another one on the same vault.
    return QuotaBlocks::scopeKey(vaultId, m_auth.state());
}

SyncState SyncController::quotaState(const QuotaBlockInfo &block) const
{
    SyncState::Changes changes;
    changes.status = SyncStatus::quotaExceeded;
    changes.errorMessage = QuotaBlocks::retryMessage(block);
    changes.nextRetryAt = block.retryAt;
    // Without a code the previous one is cleared explicitly, or the new block would be shown with
    // the code of an older one.
    if (block.code)
        changes.quotaCode = block.code;
    else
        changes.clearQuotaCode = true;
    return m_state.copyWith(changes);
}

// For a 429 that arises outside an attempt. The block is stored in any case, so the next attempt
// respects it, but the state changes in the foreground alone.
void SyncController::registerRateLimitFromError(const services::SyncApiException &error, const QString &vaultId)
{
    if (vaultId.isEmpty() || error.statusCode() != 429)
        return;
    const QuotaBlockInfo block = m_quotaBlocks.registerBlock(error, quotaScope(vaultId));
    if (m_appLifecycleState == AppLifecycleState::resumed)
        setState(quotaState(block));
}

// ---- State ----

void SyncController::emitDisabled(std::optional<QString> errorMessage)
{
    // Starts from a default SyncState and not from the current one, so the last sync time, the
    // quota data and the unrecoverable hashes are dropped as well.
    SyncState next;
    next.errorMessage = std::move(errorMessage);
    setState(next);
}

void SyncController::setState(SyncState next)
{
    if (next == m_state)
        return;
    // The new state is in place before the signal, so a slot that asks the controller sees the
    // same state as its argument. Equal states send nothing, which lets callers set a state
    // without comparing first.
    SyncState previous = std::exchange(m_state, std::move(next));
    Q_EMIT stateChanged(m_state, previous);
}

void SyncController::setProgress(SyncProgress next)
{
    if (next == m_progress)
        return;
    m_progress = next;
    Q_EMIT progressChanged(m_progress);
}

void SyncController::onTransferred(bool upload, qint64 bytes)
{
    // Transfers also happen outside a full attempt, for example in the downloads-only round, and
    // are not counted then.
    if (!m_progress.running)
        return;
    SyncProgress next = m_progress;
    if (upload) {
        ++next.filesUp;
        next.bytesUp += bytes;
        // The total is raised when more files pass than were announced: with a total of 2, the
        // third upload makes it 3, so the count does not exceed the total.
        next.filesUpTotal = std::max(next.filesUpTotal, next.filesUp);
    } else {
        ++next.filesDown;
        next.bytesDown += bytes;
        next.filesDownTotal = std::max(next.filesDownTotal, next.filesDown);
    }
    setProgress(next);
}

} // namespace ondrel::state
