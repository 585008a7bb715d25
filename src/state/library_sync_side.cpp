/*
 * Applies the change events and transfer results of synchronisation to the local library database,
 * and answers what sync asks of it: pending outbox entries, cursors, hash prefixes and wanted
 * downloads. A method works in two stages: first it weeds out unusable arguments and copies what
 * it needs of the controller's state and clock, then it passes a lambda to onDatabase, which runs
 * it as a job of the library store. The controller's in-memory state is changed directly in one
 * place, after a content hash was stored. Paths from events and from finished downloads pass
 * through the same Folder::normalize, so that records stay comparable.
 */
#include "library_sync_side.h"

#include "platform/clock.h"
#include "platform/native_file_name.h"
#include "platform/path_rules.h"
#include "services/library/library_database.h"
#include "services/library/library_edits.h"
#include "services/library/library_store.h"
#include "services/library/storage_root.h"
#include "services/library/storage_service.h"
#include "services/library/synced_path.h"
#include "services/library/track_paths.h"
#include "state/library_controller.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace ondrel::state {

using namespace Qt::StringLiterals;
using models::OutboxEntry;
using models::Playlist;
using models::PlaylistEntry;
using models::SyncStateEntity;
using models::Timestamp;
using models::Track;
using platform::NativeFileName;
using services::Json;
using services::LibraryDatabase;
using services::StorageRoot;
using services::StorageService;
using services::SyncedPath;
using services::TrackPaths;

namespace {

// Runs `work(db)` as a job of the store; with no database open it is not run and the result
// is empty. A job that writes wraps its changes in db.write() itself, so one that finds
// nothing to change writes nothing.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work, LibraryDatabase &>> onDatabase(services::LibraryStore &store, Work work)
{
    using Result = std::invoke_result_t<Work, LibraryDatabase &>;
    // Named before it is awaited: g++ 12 may destroy a temporary in a co_await operand twice.
    QCoro::Task<Result> job = store.read([work = std::move(work)](LibraryDatabase &db) mutable -> Result {
        // A caller can't tell a closed database from one that holds nothing: both give an empty
        // list, no value or false.
        if (!db.isOpen()) {
            if constexpr (std::is_void_v<Result>)
                return;
            else
                return Result{};
        }
        return work(db);
    });
    co_return co_await std::move(job);
}

// Where the storage lies and how its paths read: what the jobs need of the library state,
// copied on the UI thread.
struct Folder
{
    // None when no storage is selected; the jobs still run then, but nothing on disk is looked up
    // through this folder.
    std::optional<QString> root;
    TrackPaths paths;

    const platform::PathRules &rules() const { return paths.rules(); }
    // Guards file access below the root: a document-provider address is a storage too, but not a
    // directory that file calls could open.
    bool isLocal() const { return root && !root->isEmpty() && !StorageService::isDocumentProviderPath(*root); }
    StorageRoot storageRoot() const { return StorageRoot(root, rules()); }
    QString normalize(const QString &relative) const { return SyncedPath::normalizeRelative(relative, root, rules()); }
};

// Stored times can be finer than the whole milliseconds reported for a file, so comparisons round
// both to the same grid. Floor goes down for times before 1970 as well: -1 µs becomes -1 ms, where
// a plain cast would give 0.
qint64 floorMs(Timestamp timestamp)
{
    return std::chrono::floor<std::chrono::milliseconds>(timestamp.time_since_epoch()).count();
}

// Goes through microseconds: 1500 ms becomes 1,500,000 µs. A stored time that had a finer part
// does not get it back.
Timestamp timestampFromMs(qint64 ms) { return models::timestampFromMicros(ms * 1000); }

// ---- Members of a track_upsert payload: absent and null read as none, another kind raises ----

[[noreturn]] void wrongKind(const char *key, const char *kind)
{
    // Raising here ends the whole event before the database is touched, since readTrackUpsert runs
    // ahead of the job. Being [[noreturn]], it also lets integerMember end with a call to it
    // instead of a return.
    throw std::invalid_argument(std::string("track_upsert: \"") + key + "\" is not " + kind);
}

std::optional<QString> textMember(const Json &payload, const char *key)
{
    const auto it = payload.find(key);
    if (it == payload.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        wrongKind(key, "a text");
    // An empty text counts as present, so callers that need content have to check for emptiness
    // themselves.
    return QString::fromStdString(it->get<std::string>());
}

std::optional<qint64> integerMember(const Json &payload, const char *key)
{
    const auto it = payload.find(key);
    if (it == payload.end() || it->is_null())
        return std::nullopt;
    // Unsigned values must be tested first, because is_number_integer also holds for them: 2^63
    // read as a signed value would turn negative instead of being refused.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > std::uint64_t(std::numeric_limits<qint64>::max()))
            wrongKind(key, "a number in range");
        return qint64(value);
    }
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    if (it->is_number_float()) {
        // Fractions are cut towards zero, so 12.9 reads as 12 and -0.5 as 0. The range is checked
        // before the cast, since casting an infinite, NaN or too large double to qint64 is
        // undefined. The lower bound is included because -2^63 is itself a valid qint64.
        const double value = std::trunc(it->get<double>());
        // 2^63 is the first double outside qint64.
        if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0)
            wrongKind(key, "a number in range");
        return qint64(value);
    }
    wrongKind(key, "a number");
}

// A text received as ISO-8601, read leniently: none when it does not parse.
std::optional<Timestamp> parseInstant(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // The form with milliseconds is tried first and the plain one after it. Unlike a member of the
    // wrong kind, an unreadable date does not stop the event: applyTrackUpsert then dates a new
    // track with the current time.
    QDateTime parsed = QDateTime::fromString(text->trimmed(), Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text->trimmed(), Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    return models::timestampFromDateTime(parsed);
}

// What a track_upsert event says, read and checked before any database work.
struct TrackUpsert
{
    QString trackUid;
    QString relativePath; // normalised
    std::optional<Timestamp> addedAt;
    // None or blank makes applyTrackUpsert derive the title from the path.
    std::optional<QString> title;
    std::optional<QString> artist;
    // Stays 0 when the event gives no size.
    qint64 size = 0;
    std::optional<qint64> durationMs;
    std::optional<QString> format;
    // None when the event has no hash or one that cannot be normalised; the hash already stored
    // for the track is then kept.
    std::optional<QString> contentSha256;
    // Only "ready" and "missing", in upper or lower case, have an effect; any other text leaves
    // the stored readiness as it was.
    std::optional<QString> storageState;
};

// None when the event names no track or no path (it is then ignored).
std::optional<TrackUpsert> readTrackUpsert(const Json &payload, const Folder &folder)
{
    // A payload that is no object is an error, whereas an object without an id or path is merely
    // ignored further down.
    if (!payload.is_object())
        throw std::invalid_argument("track_upsert: the payload is not an object");
    TrackUpsert upsert;
    upsert.trackUid = textMember(payload, "track_uid").value_or(QString());
    const QString relative = textMember(payload, "relative_path").value_or(QString()).trimmed();
    // Every member is read before deciding, so a member of the wrong kind always raises.
    upsert.addedAt = parseInstant(textMember(payload, "added_at"));
    upsert.title = textMember(payload, "title");
    upsert.artist = textMember(payload, "artist");
    upsert.size = integerMember(payload, "size_bytes").value_or(0);
    upsert.durationMs = integerMember(payload, "duration_ms");
    upsert.format = textMember(payload, "format");
    if (const std::optional<QString> hash = textMember(payload, "content_sha256"))
        upsert.contentSha256 = SyncedPath::normalizeSha256(*hash);
    upsert.storageState = textMember(payload, "storage_state");
    if (upsert.trackUid.isEmpty() || relative.isEmpty())
        return std::nullopt;
    // Checked again after normalising, because a path can hold text as sent and still come out
    // empty.
    upsert.relativePath = folder.normalize(relative);
    if (upsert.relativePath.isEmpty())
        return std::nullopt;
    return upsert;
}

// Where a path from another device may be written or deleted in this storage; none for a
// document-provider address (never a file here) or without a local folder. Raises for a path
// that leaves the folder, lands in its metadata or goes through a link that leads outside.
std::optional<QString> requireInside(const Folder &folder, const QString &relativePath)
{
    // The caller takes none as "no file here" and still stores the record; only a path that must
    // not be followed raises.
    if (!folder.isLocal() || StorageService::isDocumentProviderPath(relativePath))
        return std::nullopt;
    std::optional<QString> target = SyncedPath::resolveTarget(relativePath, folder.storageRoot());
    if (!target)
        throw std::invalid_argument("the track's path leads outside the storage folder");
    return target;
}

// Stores an event's track, new or known, looked up by its uid. The event replaces title, artist,
// size, duration and format even where it leaves them out, while the id, the date of adding and
// other members of a known track survive.
void applyTrackUpsert(LibraryDatabase &db, const TrackUpsert &upsert, const Folder &folder, Timestamp now)
{
    // Resolved before the write begins, so a path that raises leaves the database as it was.
    const std::optional<QString> target = requireInside(folder, upsert.relativePath);
    const bool present = target && NativeFileName::isFile(*target);

    db.write([&] {
        const std::optional<Track> existing = db.trackByUid(upsert.trackUid);
        // Readiness is settled in three steps, each overriding the one before: the stored flag,
        // the event's state, and a file found on this device. A track stored as ready with the
        // event saying "missing" ends as not ready, unless its file is present here, which makes
        // it ready again.
        bool ready = existing ? existing->storageReady : false;
        if (upsert.storageState) {
            const QString state = upsert.storageState->toLower();
            if (state == u"ready")
                ready = true;
            else if (state == u"missing")
                ready = false;
        }
        if (present)
            ready = true;

        Track track;
        if (existing) {
            // Starting from the stored record keeps its id, so the same track is updated rather
            // than a second one added. The event's added_at is used for new tracks only.
            track = *existing;
        } else {
            track.trackUid = upsert.trackUid;
            track.addedAt = upsert.addedAt.value_or(now);
        }
        const QString title = upsert.title.value_or(QString()).trimmed();
        const QString artist = upsert.artist.value_or(QString()).trimmed();
        track.path = upsert.relativePath;
        track.title = title.isEmpty() ? folder.paths.titleFromPath(upsert.relativePath) : title;
        // A blank artist is stored as none, so an event without one clears the artist known
        // before.
        track.artist = artist.isEmpty() ? std::nullopt : std::optional(artist);
        track.modifiedAt = now;
        track.size = upsert.size;
        track.durationMs = upsert.durationMs;
        track.format = upsert.format ? std::optional(upsert.format->toLower()) : std::nullopt;
        // An event without a hash says nothing about the content, so a hash computed earlier is
        // not lost to it.
        track.contentSha256 =
            upsert.contentSha256 ? upsert.contentSha256 : (existing ? existing->contentSha256 : std::nullopt);
        track.hasLocalFile = present;
        track.storageReady = ready;
        db.putTrack(track);
    });
}

// markTrackDownloadedFromSync on the database thread: true when the record changed.
bool markDownloaded(LibraryDatabase &db, const Folder &folder, const QString &absolutePath, const QString &relativePath,
                    const QString &trackUid)
{
    // Without a uid there is no way to name the record; markTrackDownloadedByContentHash can pass
    // an empty one, as its tracks are found by hash.
    if (trackUid.isEmpty())
        return false;
    // One of the two callers is already inside a db.write, so this one may be nested; lookup,
    // comparison and change stay in one write either way.
    return db.write([&] {
        std::optional<Track> track = db.trackByUid(trackUid);
        if (!track)
            return false;
        // The disk is asked, not the caller: a download reported as done whose file is not found
        // is recorded without a local file.
        const std::optional<NativeFileName::FileFacts> facts = NativeFileName::fileFacts(absolutePath);
        const bool present = facts.has_value();
        const NativeFileName::FileFacts known = facts.value_or(NativeFileName::FileFacts{});
        const QString normalized = folder.normalize(relativePath);

        // A size or time the file system does not tell falls back to the stored value and so
        // counts as unchanged. With 5000 bytes stored, an unknown size matches, 5001 does not.
        const bool sameSize = known.size.value_or(track->size) == track->size;
        // Compared in whole milliseconds: a stored 1000.7 ms and a file time of 1000 ms are the
        // same. Comparing at full precision would report a change on every call for such a record.
        const bool sameTime = known.modifiedMs.value_or(floorMs(track->modifiedAt)) == floorMs(track->modifiedAt);
        // Nothing is written when the record already says all this, so a repeated report returns
        // false and leaves the row alone.
        if (track->path == normalized && track->hasLocalFile == present && track->storageReady && sameSize && sameTime)
            return false;
        track->path = normalized;
        track->hasLocalFile = present;
        // Set whether or not the file was found; only hasLocalFile follows the disk.
        track->storageReady = true;
        track->size = known.size.value_or(track->size);
        // An unknown time leaves the stored one in place. The fallback of 0 is never used, as the
        // condition has just ruled it out.
        if (known.modifiedMs)
            track->modifiedAt = timestampFromMs(known.modifiedMs.value_or(0));
        db.putTrack(*track);
        return true;
    });
}

// Drops hashes that cannot be normalised and keeps the first of equal ones, in the order given.
// Duplicates are judged after normalising, so two spellings of one hash count once; otherwise
// markTracksStorageReadyByContentHashes would collect the same track twice.
QStringList normalizedHashes(const QStringList &hashes)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString &hash : hashes) {
        const std::optional<QString> normalized = SyncedPath::normalizeSha256(hash);
        if (normalized && !seen.contains(*normalized)) {
            seen.insert(*normalized);
            result.push_back(*normalized);
        }
    }
    return result;
}

} // namespace

// Holds the controller by reference and does not own it, so the controller has to be alive
// whenever a method is called.
LibrarySyncSide::LibrarySyncSide(LibraryController &library, QObject *parent) : QObject(parent), m_library(library) {}

// The state's storage folder and path rules, for a job.
static Folder folderOf(const LibraryController &library)
{
    // Returns copies, so a job never reads the controller's state from another thread and keeps
    // the folder it started with even if the user switches storage meanwhile.
    const std::optional<models::StorageInfo> &storage = library.state().storage;
    return Folder{storage ? std::optional(storage->path) : std::nullopt, library.trackPaths()};
}

static Timestamp nowOf(const LibraryController &library)
{
    // Callers take the time before they queue a job, so a record carries the moment of the call,
    // not that of its turn in the queue.
    return models::timestampFromDateTime(library.clock().nowUtc());
}

// ---- Outbox and cursors ----

QCoro::Task<QList<OutboxEntry>> LibrarySyncSide::pendingOutbox(QString storageId, QString vaultId)
{
    // Reading does not remove anything: the same entries come back until markOutboxSent deletes
    // them. The limit bounds one batch, so a long outbox is emptied by repeating read, send and
    // mark.
    auto job = onDatabase(m_library.store(), [storageId, vaultId](LibraryDatabase &db) {
        return db.pendingOutbox(storageId, vaultId, LibraryDatabase::kPendingOutboxLimit);
    });
    co_return co_await std::move(job);
}

QCoro::Task<> LibrarySyncSide::markOutboxSent(QList<qint64> ids)
{
    // Returns before a job is queued, as there is nothing to delete.
    if (ids.isEmpty())
        co_return;
    auto job = onDatabase(m_library.store(), [ids](LibraryDatabase &db) { db.deleteOutboxEntries(ids); });
    co_await std::move(job);
}

QCoro::Task<> LibrarySyncSide::clearOutboxForStorage(QString storageId)
{
    if (storageId.isEmpty())
        co_return;
    auto job = onDatabase(m_library.store(), [storageId](LibraryDatabase &db) {
        // The ids are collected and deleted within one write, across all vaults the storage has
        // entries for.
        db.write([&] {
            QList<qint64> ids;
            for (const OutboxEntry &entry : db.outboxOfStorage(storageId))
                ids.push_back(entry.id);
            db.deleteOutboxEntries(ids);
        });
    });
    co_await std::move(job);
}

QCoro::Task<std::optional<SyncStateEntity>> LibrarySyncSide::getSyncState(QString deviceUid, QString storageId,
                                                                          QString vaultId)
{
    auto job = onDatabase(m_library.store(), [deviceUid, storageId, vaultId](LibraryDatabase &db) {
        // The database takes storage, vault, device, while the methods here take the device first.
        // All three are strings, so a swapped order would still compile and simply find no state.
        return db.syncState(storageId, vaultId, deviceUid);
    });
    co_return co_await std::move(job);
}

QCoro::Task<> LibrarySyncSide::saveSyncState(qint64 cursor, QString deviceUid, QString storageId, QString vaultId)
{
    const Timestamp now = nowOf(m_library);
    auto job = onDatabase(m_library.store(), [=](LibraryDatabase &db) {
        db.write([&] {
            // Read and written back in one write, so that a known state keeps its id and is
            // updated in place.
            SyncStateEntity state = db.syncState(storageId, vaultId, deviceUid).value_or(SyncStateEntity{});
            // An id of 0 marks the blank state made when none was found; the keys of a stored
            // state already match the lookup and need no setting.
            if (state.id == 0) {
                state.deviceUid = deviceUid;
                state.vaultId = vaultId;
            }
            state.localStorageId = storageId;
            state.lastCursor = cursor;
            state.lastSyncAt = now;
            // Saving a cursor counts as a sync that worked, so the error of an earlier attempt is
            // dropped.
            state.lastError.reset();
            db.putSyncState(state);
        });
    });
    co_await std::move(job);
}

QCoro::Task<> LibrarySyncSide::clearSyncStateForStorageDevice(QString deviceUid, QString storageId)
{
    auto job = onDatabase(m_library.store(), [deviceUid, storageId](LibraryDatabase &db) {
        db.write([&] {
            QList<qint64> ids;
            // Covers each vault this device has a state for in the storage;
            // clearSyncStateForVaultDevice removes just one.
            for (const SyncStateEntity &state : db.syncStatesOfStorage(storageId, deviceUid))
                ids.push_back(state.id);
            db.deleteSyncStates(ids);
        });
    });
    co_await std::move(job);
}

QCoro::Task<> LibrarySyncSide::clearSyncStateForVaultDevice(QString deviceUid, QString storageId, QString vaultId)
{
    auto job = onDatabase(m_library.store(), [deviceUid, storageId, vaultId](LibraryDatabase &db) {
        db.write([&] {
            // Without a stored state there is nothing to delete, so clearing twice does no harm.
            if (const std::optional<SyncStateEntity> state = db.syncState(storageId, vaultId, deviceUid))
                db.deleteSyncStates({state->id});
        });
    });
    co_await std::move(job);
}

// ---- What this device holds and lacks ----

QCoro::Task<QStringList> LibrarySyncSide::buildInventoryPrefixes()
{
    const Folder folder = folderOf(m_library);
    auto job = onDatabase(m_library.store(), [folder](LibraryDatabase &db) {
        // Files can be looked up only below a real folder. Without one, or with a
        // document-provider storage, the record's word is taken for it.
        const bool checkFiles = folder.root && !StorageService::isDocumentProviderPath(*folder.root);
        const StorageRoot root = folder.storageRoot(); // normalised once for the whole walk
        QStringList prefixes;
        QSet<QString> seen;
        // The visitor's result steers the walk: true goes on to the next record, false ends it.
        // Skipping a record therefore has to return true.
        db.visitLocalContentPaths([&](const QString &path, const QString &contentSha256) {
            const std::optional<QString> hash = SyncedPath::normalizeSha256(contentSha256);
            if (!hash)
                return true;
            // A record whose file has vanished since the last scan is left out, so this device
            // does not claim content it can't supply. Tracks with a document-provider path are
            // exempt, since the check would fail for them.
            if (checkFiles && !StorageService::isDocumentProviderPath(path)
                && !NativeFileName::isFile(root.resolveOrKeep(path)))
                return true;
            // Twelve of a SHA-256's 64 hex digits keep the list short. Several tracks with the
            // same content, or with hashes that start alike, share one entry.
            const QString prefix = hash->left(12);
            if (!seen.contains(prefix)) {
                seen.insert(prefix);
                prefixes.push_back(prefix);
            }
            // Tested after adding, so the list stops exactly at the limit: with a limit of 3, the
            // third prefix is added and the walk ends.
            return prefixes.size() < kInventoryPrefixLimit;
        });
        return prefixes;
    });
    co_return co_await std::move(job);
}

QCoro::Task<QList<Track>> LibrarySyncSide::pendingDownloadTracks(int limit)
{
    // A limit of zero or less asks for nothing and is answered here, so the query never sees such
    // a number.
    if (limit <= 0)
        co_return {};
    auto job = onDatabase(m_library.store(), [limit](LibraryDatabase &db) { return db.pendingDownloads(limit); });
    co_return co_await std::move(job);
}

namespace {

// The outbox operations of the initial merge snapshot: an upsert of every track with a local
// file, then every playlist with its entries (by track uid).
QList<services::LibraryStore::OutboxOp> initialMergeSnapshotOps(const QList<Track> &tracks,
                                                               const QList<Playlist> &playlists)
{
    QList<services::LibraryStore::OutboxOp> ops;
    // Maps a track's database id to its uid, for playlist entries that know only the id. Ids mean
    // nothing on other devices.
    QHash<qint64, QString> uids;
    uids.reserve(tracks.size());
    for (const Track &track : tracks) {
        if (track.trackUid.isEmpty())
            continue;
        // Noted before the file check on purpose: a track without a local file gets no upsert of
        // its own, yet a playlist may still refer to it.
        uids.insert(track.id, track.trackUid);
        if (track.hasLocalFile)
            ops.push_back(
                {QString::fromLatin1(models::OutboxOp::trackUpsert), models::outbox_payload::trackUpsert(track)});
    }
    for (const Playlist &playlist : playlists) {
        if (playlist.playlistUid.isEmpty())
            continue;
        // The playlist goes ahead of its items, so a device applying the operations in order knows
        // its name before the first item arrives and needs no placeholder.
        ops.append(services::LibraryEdits::playlistUpsertOps(playlist));
        for (const PlaylistEntry &entry : playlist.entries) {
            QString trackUid = entry.trackUid.value_or(QString());
            // An entry's own uid wins; the map is the fallback. An entry with no uid and track id
            // 7 takes the uid of track 7, and if that id is not in the map the entry is skipped.
            if (trackUid.isEmpty())
                trackUid = uids.value(entry.trackId);
            if (trackUid.isEmpty())
                continue;
            ops.push_back({QString::fromLatin1(models::OutboxOp::playlistItemAdd),
                           models::outbox_payload::playlistItemAdd(playlist.playlistUid, trackUid, entry.addedAt)});
        }
    }
    return ops;
}

} // namespace

QCoro::Task<> LibrarySyncSide::enqueueInitialMergeSnapshot(models::StorageInfo storage)
{
    // A storage that is not linked to a vault has nobody to send a snapshot to.
    if (!services::LibraryStore::isLinked(storage))
        co_return;
    // The payloads of a large library take tens of milliseconds: they are built off the UI
    // thread, from the library state as it is now (its lists are shared, not copied).
    const LibraryState &state = m_library.state();
    // The lists are captured before the first suspension, so later changes to the state do not
    // reach the snapshot. The job ignores the database it is given, but like the others it does
    // not run with none open and then yields no operations.
    auto build = onDatabase(m_library.store(), [tracks = state.tracks, playlists = state.playlists](LibraryDatabase &) {
        return initialMergeSnapshotOps(tracks, playlists);
    });
    QList<services::LibraryStore::OutboxOp> ops = co_await std::move(build);
    QCoro::Task<> job = m_library.store().recordOutbox(std::move(storage), std::move(ops));
    co_await std::move(job);
}

// ---- Downloads and readiness ----

QCoro::Task<std::optional<Track>> LibrarySyncSide::findTrackByUid(QString trackUid)
{
    if (trackUid.isEmpty())
        co_return std::nullopt;
    auto job = onDatabase(m_library.store(), [trackUid](LibraryDatabase &db) { return db.trackByUid(trackUid); });
    co_return co_await std::move(job);
}

QCoro::Task<std::optional<Track>> LibrarySyncSide::findTrackByContentHash(QString hash, bool localOnly)
{
    const std::optional<QString> normalized = SyncedPath::normalizeSha256(hash);
    if (!normalized)
        co_return std::nullopt;
    auto job = onDatabase(m_library.store(), [hash = *normalized, localOnly](LibraryDatabase &db) {
        const QList<Track> tracks = db.tracksByContentHash(hash);
        for (const Track &track : tracks) {
            // The flag does more than filter. When true, only a track with a local file will do;
            // when false, a track without one is preferred and the first match is the fallback.
            // With A having a file and B not, true gives A and false gives B; with A alone, both
            // give A.
            if (track.hasLocalFile == localOnly)
                return std::optional(track);
        }
        if (localOnly || tracks.isEmpty())
            return std::optional<Track>();
        return std::optional(tracks.front());
    });
    co_return co_await std::move(job);
}

QCoro::Task<> LibrarySyncSide::setTrackContentHash(QString hash, QString trackUid)
{
    const std::optional<QString> normalized = SyncedPath::normalizeSha256(hash);
    if (trackUid.isEmpty() || !normalized)
        co_return;
    // The controller may be destroyed while the job is awaited, so it is reached through a guarded
    // pointer afterwards.
    QPointer<LibraryController> library(&m_library);
    auto job = onDatabase(m_library.store(), [hash = *normalized, trackUid](LibraryDatabase &db) {
        return db.write([&]() -> std::optional<qint64> {
            std::optional<Track> track = db.trackByUid(trackUid);
            // An unknown track or an unchanged hash returns none, which also spares the update of
            // the controller's state below.
            if (!track || track->contentSha256.value_or(QString()) == hash)
                return std::nullopt;
            track->contentSha256 = hash;
            db.putTrack(*track);
            return track->id;
        });
    });
    const std::optional<qint64> changed = co_await std::move(job);
    // Brings the in-memory track in line with the row just written; without it the state would
    // show the old hash until the next reload. Only locals are used here, no members, because of
    // the suspension before.
    if (changed && library)
        library->applyTrackContentHash(*changed, *normalized);
}

QCoro::Task<> LibrarySyncSide::markTrackStorageReady(QString trackUid)
{
    if (trackUid.isEmpty())
        co_return;
    auto job = onDatabase(m_library.store(), [trackUid](LibraryDatabase &db) {
        db.write([&] {
            std::optional<Track> track = db.trackByUid(trackUid);
            // Leaves a track that is already ready unwritten, so repeated notices cost a lookup
            // only.
            if (!track || track->storageReady)
                return;
            track->storageReady = true;
            db.putTrack(*track);
        });
    });
    co_await std::move(job);
}

QCoro::Task<> LibrarySyncSide::markTracksStorageReadyByContentHashes(QStringList hashes)
{
    const QStringList normalized = normalizedHashes(hashes);
    if (normalized.isEmpty())
        co_return;
    auto job = onDatabase(m_library.store(), [normalized](LibraryDatabase &db) {
        db.write([&] {
            // All changes are gathered first and stored with a single call, or none at all when
            // every track was ready.
            QList<Track> changed;
            for (const QString &hash : normalized) {
                for (Track track : db.tracksByContentHash(hash)) {
                    if (track.storageReady)
                        continue;
                    track.storageReady = true;
                    changed.push_back(std::move(track));
                }
            }
            if (!changed.isEmpty())
                db.putTracks(changed);
        });
    });
    co_await std::move(job);
}

QCoro::Task<bool> LibrarySyncSide::markTrackDownloadedByContentHash(QString hash, QString absolutePath,
                                                                    QString relativePath)
{
    const std::optional<QString> normalized = SyncedPath::normalizeSha256(hash);
    if (!normalized)
        co_return false;
    const Folder folder = folderOf(m_library);
    auto job = onDatabase(m_library.store(), [=, hash = *normalized](LibraryDatabase &db) {
        return db.write([&] {
            const QList<Track> tracks = db.tracksByContentHash(hash);
            // False here means that no track has this content; the caller gets the same answer
            // when the record needed no change.
            if (tracks.isEmpty())
                return false;
            const QString target = folder.normalize(relativePath);
            const QString root = folder.root.value_or(QString());
            const Track *chosen = nullptr;
            // Several tracks may share one content, so the choice goes by rank: the track already
            // stored at the target path, else the last one lacking a file, else the first. With A
            // (a.mp3, has a file), B (b.mp3, none) and C (c.mp3, none), the target b.mp3 picks B
            // and d.mp3 picks C; were all three to have files, d.mp3 would pick A.
            for (const Track &track : tracks) {
                // The stored path is normalised as well, since a different spelling of the same
                // place would otherwise miss.
                if (folder.paths.normalizeTrackPath(track.path, root) == target) {
                    chosen = &track;
                    break;
                }
            }
            // Runs backwards and stops as soon as something is chosen, so it does nothing when the
            // path already matched.
            for (auto it = tracks.crbegin(); !chosen && it != tracks.crend(); ++it) {
                if (!it->hasLocalFile)
                    chosen = &*it;
            }
            if (!chosen)
                chosen = &tracks.front();
            return markDownloaded(db, folder, absolutePath, relativePath, chosen->trackUid);
        });
    });
    co_return co_await std::move(job);
}

QCoro::Task<bool> LibrarySyncSide::markTrackDownloadedFromSync(QString absolutePath, QString relativePath,
                                                               QString trackUid)
{
    if (trackUid.isEmpty())
        co_return false;
    const Folder folder = folderOf(m_library);
    // Everything is captured by value, because the job runs while this coroutine is suspended and
    // on another thread's time.
    auto job = onDatabase(m_library.store(), [=](LibraryDatabase &db) {
        return markDownloaded(db, folder, absolutePath, relativePath, trackUid);
    });
    co_return co_await std::move(job);
}

// ---- Change events of other devices ----

QCoro::Task<> LibrarySyncSide::applyTrackUpsertFromSync(Json payload)
{
    const Folder folder = folderOf(m_library);
    // Parsed ahead of the job, so a malformed payload raises to the awaiting caller without any
    // database work.
    const std::optional<TrackUpsert> upsert = readTrackUpsert(payload, folder);
    if (!upsert)
        co_return;
    const Timestamp now = nowOf(m_library);
    auto job = onDatabase(m_library.store(), [folder, upsert = *upsert, now](LibraryDatabase &db) {
        applyTrackUpsert(db, upsert, folder, now);
    });
    co_await std::move(job);
}

QCoro::Task<> LibrarySyncSide::applyTrackDeleteFromSync(QString trackUid)
{
    if (trackUid.isEmpty())
        co_return;
    const Folder folder = folderOf(m_library);
    auto job = onDatabase(m_library.store(), [folder, trackUid](LibraryDatabase &db) {
        const std::optional<Track> track = db.trackByUid(trackUid);
        if (!track)
            return;
        // Only a file strictly inside the storage is deleted; a record naming a place outside
        // loses its record, never that file.
        if (folder.isLocal() && !track->path.isEmpty() && !StorageService::isDocumentProviderPath(track->path)) {
            // Unlike an upsert, a path leading outside does not raise here: the file is skipped
            // and the record still goes.
            const std::optional<QString> file = SyncedPath::resolveTarget(track->path, folder.storageRoot());
            if (file && NativeFileName::kindOf(*file) == NativeFileName::Kind::Other)
                NativeFileName::remove(*file); // a failing delete is ignored
        }
        // The record and the playlist entries naming it go in one write, so no playlist is left
        // pointing at a deleted track. Both id and uid are passed, as an entry may carry either.
        db.write([&] {
            db.deleteTracks({track->id});
            services::LibraryEdits::removeFromPlaylists(db, {track->id}, QSet<QString>{track->trackUid});
        });
    });
    co_await std::move(job);
}

QCoro::Task<> LibrarySyncSide::applyPlaylistUpsertFromSync(QString name, QString playlistUid)
{
    if (playlistUid.isEmpty())
        co_return;
    const Timestamp now = nowOf(m_library);
    auto job = onDatabase(m_library.store(), [name, playlistUid, now](LibraryDatabase &db) {
        db.write([&] {
            // A known playlist keeps its entries and creation date and is only renamed; this is
            // also how a placeholder made by an early item gets its real name.
            Playlist playlist = db.playlistByUid(playlistUid).value_or(Playlist{});
            if (playlist.id == 0) {
                playlist.playlistUid = playlistUid;
                playlist.createdAt = now;
            }
            playlist.name = name;
            playlist.updatedAt = now;
            db.putPlaylist(playlist);
        });
    });
    co_await std::move(job);
}

QCoro::Task<> LibrarySyncSide::applyPlaylistDeleteFromSync(QString playlistUid)
{
    if (playlistUid.isEmpty())
        co_return;
    auto job = onDatabase(m_library.store(), [playlistUid](LibraryDatabase &db) {
        db.write([&] {
            // An unknown uid is ignored, so the event can arrive twice or for a playlist never
            // seen here.
            if (const std::optional<Playlist> playlist = db.playlistByUid(playlistUid))
                db.deletePlaylists({playlist->id});
        });
    });
    co_await std::move(job);
}

QCoro::Task<> LibrarySyncSide::applyPlaylistItemAddFromSync(QDateTime addedAt, QString playlistUid, QString trackUid)
{
    if (playlistUid.isEmpty() || trackUid.isEmpty())
        co_return;
    const Timestamp now = nowOf(m_library);
    // An invalid date falls back to the time of the call.
    const Timestamp added = addedAt.isValid() ? models::timestampFromDateTime(addedAt) : now;
    auto job = onDatabase(m_library.store(), [playlistUid, trackUid, added, now](LibraryDatabase &db) {
        db.write([&] {
            // An item may arrive before its playlist. It is then put into a placeholder with the
            // same uid, which applyPlaylistUpsertFromSync finds and renames later.
            Playlist playlist = db.playlistByUid(playlistUid).value_or(Playlist{});
            if (playlist.id == 0) {
                playlist.playlistUid = playlistUid;
                playlist.name = u"Playlist"_s;
                playlist.createdAt = now;
                playlist.updatedAt = now;
            }
            for (const PlaylistEntry &entry : std::as_const(playlist.entries)) {
                // Returning leaves the write without storing anything, so a repeated event adds no
                // second entry and does not touch updatedAt.
                if (entry.trackUid == trackUid)
                    return;
            }
            const std::optional<Track> track = db.trackByUid(trackUid);
            // The track itself may still be unknown here. The entry then gets the id -1 and is
            // held by its uid alone, which is also what the duplicate check and the removal go by.
            playlist.entries.push_back({added, track ? track->id : -1, trackUid});
            playlist.updatedAt = now;
            db.putPlaylist(playlist);
        });
    });
    co_await std::move(job);
}

QCoro::Task<> LibrarySyncSide::applyPlaylistItemRemoveFromSync(QString playlistUid, QString trackUid)
{
    if (playlistUid.isEmpty() || trackUid.isEmpty())
        co_return;
    const Timestamp now = nowOf(m_library);
    auto job = onDatabase(m_library.store(), [playlistUid, trackUid, now](LibraryDatabase &db) {
        db.write([&] {
            // Removing never creates a playlist, in contrast to adding an item.
            std::optional<Playlist> playlist = db.playlistByUid(playlistUid);
            if (!playlist)
                return;
            const qsizetype removed =
                playlist->entries.removeIf([&](const PlaylistEntry &entry) { return entry.trackUid == trackUid; });
            // When no entry matched, updatedAt must stay as it is, or a repeated event would make
            // the playlist look freshly edited.
            if (removed == 0)
                return;
            playlist->updatedAt = now;
            db.putPlaylist(*playlist);
        });
    });
    co_await std::move(job);
}

} // namespace ondrel::state
