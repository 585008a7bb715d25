// Playlist and track edits of the library controller, and the recording of outbox operations.
#include "library_controller.h"
#include "state/pool_job.h"

#include "config/log_categories.h"
#include "models/outbox_entry.h"
#include "platform/clock.h"
#include "platform/path_rules.h"
#include "services/library_database.h"
#include "services/random_id.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QtConcurrent>
#include <QCoroFuture>

#include <exception>
#include <type_traits>

namespace ondrel::state {

using services::newUuid;

using namespace Qt::StringLiterals;
using models::Playlist;
using models::PlaylistEntry;
using models::StorageInfo;
using models::Timestamp;
using models::Track;
using services::LibraryDatabase;

namespace {

// An empty vault id counts as not linked, the same as none at all. recordOutboxOps relies on this
// check before it dereferences linkedVaultId.
bool isLinked(const StorageInfo &storage) { return storage.linkedVaultId && !storage.linkedVaultId->isEmpty(); }

// The non-empty uids of the tracks, by id.
QHash<qint64, QString> trackUidsById(const QList<Track> &tracks)
{
    // Tracks without a uid are left out, so a failed lookup means either an unknown id or a track
    // that has no uid yet.
    QHash<qint64, QString> uids;
    for (const Track &track : tracks) {
        if (!track.trackUid.isEmpty())
            uids.insert(track.id, track.trackUid);
    }
    return uids;
}

// An id that is not in uids still gives an entry, with trackUid left unset. Such an entry is
// stored in the playlist, but playlistItemsAddOps records no operation for it.
PlaylistEntry entryFor(qint64 trackId, Timestamp addedAt, const QHash<qint64, QString> &uids)
{
    PlaylistEntry entry{addedAt, trackId, std::nullopt};
    if (auto uid = uids.constFind(trackId); uid != uids.constEnd())
        entry.trackUid = *uid;
    return entry;
}

// Track files on their way out. Each file is first renamed to a hidden name in its own folder
// (a rename on the same volume, which fails like a deletion would for a file in use or
// without permission); the database is written next; then the moved files are deleted, or
// put back when the write failed. So the library never lists a file that is gone, nor loses
// a track whose file is still there.
class FileRemoval
{
public:
    FileRemoval(const services::TrackPaths &paths, QString storagePath)
        : m_paths(paths), m_storagePath(std::move(storagePath))
    {
    }

    // False when the track's file exists and could not be moved aside; true when it was moved
    // or there is no local file.
    bool stage(const Track &track)
    {
        const QString file = m_paths.resolveTrackPath(track.path, m_storagePath);
        // These paths name no local file that could be moved, so they count as success and the
        // track may leave the database. The absolute check also keeps a relative path from being
        // looked up in the process's working directory.
        if (file.isEmpty() || file.startsWith(u"content://"_s) || !m_paths.rules().isAbsolute(file))
            return true;
        const QFileInfo info(file);
        // exists() follows symbolic links and is false for a link whose target is missing. The
        // second test keeps such a link from being taken for an absent file, so the link itself is
        // moved and deleted.
        if (!info.exists() && !info.isSymLink())
            return true;
        // isDir() follows links too, so a link to a folder is refused as well. The track is then
        // reported as kept and its record stays.
        if (info.isDir()) {
            qCWarning(lcLibrary).noquote() << u"Cannot delete track file (a folder): "_s + file;
            return false;
        }
        // A short name of its own: the track's name with a suffix could pass the name limit.
        const QString aside = info.absolutePath() + u"/.ondrel-deleting-"_s + newUuid();
        // For example, "/music/a.mp3" becomes "/music/.ondrel-deleting-" followed by a fresh uuid,
        // without the extension. The fresh uuid keeps two files of one folder from getting the
        // same name.
        QFile moved(file);
        if (!moved.rename(aside)) {
            qCWarning(lcLibrary).noquote() << u"Cannot delete track file "_s + file + u": "_s + moved.errorString();
            return false;
        }
        // Noted only after the rename has succeeded, so restore() and finish() work on files that
        // were really moved.
        m_staged.push_back({file, aside});
        return true;
    }

    // Puts the files back after a failed database write. QFile::rename does not overwrite, so a
    // file that has meanwhile appeared under the original name is left alone and the failure is
    // logged. One failure does not stop the loop; the message gives both names because that file
    // stays under its hidden one.
    void restore()
    {
        for (const Staged &staged : std::as_const(m_staged)) {
            QFile moved(staged.aside);
            if (!moved.rename(staged.original))
                qCCritical(lcLibrary).noquote() << u"Cannot restore track file "_s + staged.original + u" from "_s +
                                                       staged.aside + u": "_s + moved.errorString();
        }
        m_staged.clear();
    }

    // Must run after the database write has succeeded, because from here on restore() has nothing
    // to put back. A failed removal is just logged: the track is already gone from the library,
    // and the hidden file stays in the folder.
    void finish()
    {
        for (const Staged &staged : std::as_const(m_staged)) {
            QFile moved(staged.aside);
            if (!moved.remove())
                qCWarning(lcLibrary).noquote() << u"Cannot remove deleted track file "_s + staged.aside + u": "_s +
                                                      moved.errorString();
        }
        m_staged.clear();
    }

private:
    // Both paths are absolute, so putting a file back needs neither the track nor another path
    // lookup.
    struct Staged
    {
        QString original;
        QString aside;
    };
    // Held by reference, so it must outlive this object. In deleteTracks it is the controller's
    // m_paths, used from the pool thread.
    const services::TrackPaths &m_paths;
    QString m_storagePath;
    QList<Staged> m_staged;
};

} // namespace

// ---- Outbox recording ----

void LibraryController::recordOutboxOps(LibraryDatabase &db, const StorageInfo &storage,
                                        const QList<PendingOutboxOp> &ops, Timestamp createdAt)
{
    // Callers may pass their operations without checking for a linked storage or an empty list;
    // both end here without a write.
    if (!db.isOpen() || ops.isEmpty() || !isLinked(storage))
        return;
    QList<models::OutboxEntry> entries;
    entries.reserve(ops.size());
    // The operations keep the order of the list and share one createdAt, so the time alone does
    // not tell which of them came first.
    for (const PendingOutboxOp &op : ops) {
        models::OutboxEntry entry;
        entry.createdAt = createdAt;
        entry.localStorageId = storage.id;
        entry.vaultId = *storage.linkedVaultId;
        entry.opType = op.opType;
        entry.payloadJson = op.payloadJson;
        entries.push_back(std::move(entry));
    }
    // The playlist and track edits call this inside their own write, which makes the operations
    // part of the same transaction as the change they describe. Called from enqueueOutboxOps, this
    // is the outermost write.
    db.write([&] { db.putOutboxEntries(entries); });
}

QList<LibraryController::PendingOutboxOp> LibraryController::playlistUpsertOps(const Playlist &playlist)
{
    // The payload names the playlist by its uid, so one without a uid has nothing to be recorded
    // under.
    if (playlist.playlistUid.isEmpty())
        return {};
    // The operation carries the uid and the name but not the entries; createPlaylist records those
    // separately with playlistItemsAddOps.
    return {{QString::fromLatin1(models::OutboxOp::playlistUpsert),
             models::outbox_payload::playlistUpsert(playlist.playlistUid, playlist.name)}};
}

QList<LibraryController::PendingOutboxOp> LibraryController::playlistItemsAddOps(const QString &playlistUid,
                                                                                 const QList<PlaylistEntry> &entries)
{
    QList<PendingOutboxOp> ops;
    if (playlistUid.isEmpty())
        return ops;
    // Gives one operation per entry that has a uid: three entries of which one has none give two
    // operations. The skipped entry still stays in the local playlist.
    for (const PlaylistEntry &entry : entries) {
        if (entry.trackUid && !entry.trackUid->isEmpty())
            ops.push_back({QString::fromLatin1(models::OutboxOp::playlistItemAdd),
                           models::outbox_payload::playlistItemAdd(playlistUid, *entry.trackUid, entry.addedAt)});
    }
    return ops;
}

QList<LibraryController::PendingOutboxOp> LibraryController::playlistItemsRemoveOps(const QString &playlistUid,
                                                                                    const QStringList &trackUids)
{
    QList<PendingOutboxOp> ops;
    if (playlistUid.isEmpty())
        return ops;
    // Uids are not made unique here: one that belonged to two removed entries gives two
    // operations.
    for (const QString &uid : trackUids) {
        if (!uid.isEmpty())
            ops.push_back({QString::fromLatin1(models::OutboxOp::playlistItemRemove),
                           models::outbox_payload::playlistItemRemove(playlistUid, uid)});
    }
    return ops;
}

QCoro::Task<> LibraryController::enqueueOutboxOps(StorageInfo storage, QList<PendingOutboxOp> ops)
{
    // Checked before a job is queued, so an unlinked storage costs no trip to the pool.
    // recordOutboxOps checks again, and also that the database is open.
    if (ops.isEmpty() || !isLinked(storage))
        co_return;
    LibraryDatabase *db = m_database.get();
    // The clock is read here, before the job is queued, so createdAt is the time of the request
    // and not of the job's turn on the pool.
    const Timestamp now = models::timestampFromDateTime(m_clock.nowUtc());
    // The job gets the database pointer and its own copies of the data rather than the controller,
    // whose state belongs to the UI thread.
    QFuture<Outcome<void>> job = runOnPool(&m_databasePool, [db, storage = std::move(storage), ops = std::move(ops), now] {
        recordOutboxOps(*db, storage, ops, now);
    });
    Outcome<void> outcome = co_await job;
    outcome.take();
}

// Records the operation in a pool job of its own, so it does not share a transaction with the edit
// it describes. The edits below call recordOutboxOps inside their write instead. The same holds
// for the next two methods.
QCoro::Task<> LibraryController::enqueuePlaylistUpsert(StorageInfo storage, Playlist playlist)
{
    co_await enqueueOutboxOps(std::move(storage), playlistUpsertOps(playlist));
}

QCoro::Task<> LibraryController::enqueuePlaylistItemsAdd(StorageInfo storage, QString playlistUid,
                                                         QList<PlaylistEntry> entries)
{
    co_await enqueueOutboxOps(std::move(storage), playlistItemsAddOps(playlistUid, entries));
}

QCoro::Task<> LibraryController::enqueuePlaylistItemsRemove(StorageInfo storage, QString playlistUid,
                                                            QStringList trackUids)
{
    co_await enqueueOutboxOps(std::move(storage), playlistItemsRemoveOps(playlistUid, trackUids));
}

// ---- Playlist edits ----

QCoro::Task<std::optional<QList<Playlist>>> LibraryController::runPlaylistEdit(PlaylistEdit edit)
{
    // Taken before the first suspension, so that after the await it can tell whether the
    // controller was destroyed in the meantime.
    QPointer<LibraryController> self(this);
    LibraryDatabase *db = m_database.get();
    // The edit runs on the pool thread and must use just its captured copies and the database it
    // is given. When it returns false nothing has changed, so the playlists are not read again.
    auto job = runOnPool(&m_databasePool, [db, edit = std::move(edit)]() -> std::optional<QList<Playlist>> {
        if (!db->isOpen() || !edit(*db))
            return std::nullopt;
        // Read back in the same job as the edit, so no other job of the one-thread pool can come
        // between the write and this read.
        return normalizePlaylists(*db, loadPlaylists(*db));
    });
    auto outcome = co_await job;
    if (!self)
        co_return std::nullopt;
    co_return outcome.take();
}

QCoro::Task<> LibraryController::applyPlaylistEdit(PlaylistEdit edit)
{
    // The task is named before it is awaited: g++ 12 may destroy a temporary in a co_await
    // operand twice.
    QCoro::Task<std::optional<QList<Playlist>>> run = runPlaylistEdit(std::move(edit));
    std::optional<QList<Playlist>> playlists = co_await std::move(run);
    // No value means that no database is open, that the edit changed nothing, or that the
    // controller is gone. Because of the last case this check must come before any use of m_state.
    if (!playlists)
        co_return;
    // Copied after the await, not before it: whatever else changed in the state while the job ran
    // is kept, and just the playlists are replaced.
    LibraryState next = m_state;
    next.playlists = std::move(*playlists);
    emitState(std::move(next));
}

QCoro::Task<> LibraryController::createPlaylist(QString name, QList<qint64> trackIds)
{
    if (!m_state.storage)
        co_return;
    // A copy, because the job needs the storage on the pool thread while m_state may change on the
    // UI thread.
    const StorageInfo storage = *m_state.storage;
    const Timestamp now = models::timestampFromDateTime(m_clock.nowUtc());
    const QHash<qint64, QString> uids = trackUidsById(m_state.tracks);

    Playlist playlist;
    playlist.playlistUid = newUuid();
    playlist.name = std::move(name);
    playlist.createdAt = playlist.updatedAt = now;
    // The ids are not checked against the library: [5, 5, 9] gives three entries with the same
    // addedAt, and if 9 is unknown its entry has no uid.
    for (qint64 id : std::as_const(trackIds))
        playlist.entries.push_back(entryFor(id, now, uids));

    QCoro::Task<> edit = applyPlaylistEdit([storage, playlist, now](LibraryDatabase &db) {
        // One transaction for the playlist and its operations, so neither is stored without the
        // other. The upsert is recorded before the items, so that the playlist comes ahead of the
        // entries that refer to it.
        db.write([&] {
            db.putPlaylist(playlist);
            recordOutboxOps(db, storage, playlistUpsertOps(playlist), now);
            recordOutboxOps(db, storage, playlistItemsAddOps(playlist.playlistUid, playlist.entries), now);
        });
        return true;
    });
    co_await std::move(edit);
}

QCoro::Task<> LibraryController::renamePlaylist(qint64 playlistId, QString name)
{
    if (!m_state.storage)
        co_return;
    const StorageInfo storage = *m_state.storage;
    const Timestamp now = models::timestampFromDateTime(m_clock.nowUtc());

    QCoro::Task<> edit = applyPlaylistEdit([storage, playlistId, name, now](LibraryDatabase &db) {
        // Read from the database and not from the state, because putPlaylist is given the whole
        // record: a stale copy would write back old entries together with the new name.
        std::optional<Playlist> playlist = db.playlist(playlistId);
        if (!playlist)
            return false;
        playlist->name = name;
        playlist->updatedAt = now;
        db.write([&] {
            db.putPlaylist(*playlist);
            recordOutboxOps(db, storage, playlistUpsertOps(*playlist), now);
        });
        return true;
    });
    co_await std::move(edit);
}

QCoro::Task<> LibraryController::deletePlaylists(QList<qint64> playlistIds)
{
    if (playlistIds.isEmpty())
        co_return;
    // May be empty: the playlists are deleted all the same, and just the recording depends on it.
    const std::optional<StorageInfo> storage = m_state.storage;
    const Timestamp now = models::timestampFromDateTime(m_clock.nowUtc());

    // Uses runPlaylistEdit directly, because the context has to change together with the playlists
    // in a single emitted state; applyPlaylistEdit would emit the playlists alone.
    QCoro::Task<std::optional<QList<Playlist>>> edit = runPlaylistEdit([storage, playlistIds, now](LibraryDatabase &db) {
        QList<PendingOutboxOp> ops;
        QSet<QString> recorded;
        // The uids must be read before the deletion, while the records still exist. Ids without a
        // record are skipped, and ids [4, 4] give one operation thanks to the recorded set.
        for (const std::optional<Playlist> &existing : db.playlists(playlistIds)) {
            if (!existing || existing->playlistUid.isEmpty() || recorded.contains(existing->playlistUid))
                continue;
            recorded.insert(existing->playlistUid);
            ops.push_back({QString::fromLatin1(models::OutboxOp::playlistDelete),
                           models::outbox_payload::playlistDelete(existing->playlistUid)});
        }
        db.write([&] {
            db.deletePlaylists(playlistIds);
            if (storage)
                recordOutboxOps(db, *storage, ops, now);
        });
        return true;
    });
    std::optional<QList<Playlist>> playlists = co_await std::move(edit);
    if (!playlists)
        co_return;
    LibraryState next = m_state;
    // Checks the context against the new list, so it must come before that list is moved into the
    // state on the next line.
    next.context = models::sanitizeContext(m_state.context, m_state.tracks, *playlists);
    next.playlists = std::move(*playlists);
    emitState(std::move(next));
    co_await saveContext(m_state.context);
}

QCoro::Task<> LibraryController::addTracksToPlaylist(qint64 playlistId, QList<qint64> trackIds)
{
    if (!m_state.storage)
        co_return;
    const StorageInfo storage = *m_state.storage;
    const Timestamp now = models::timestampFromDateTime(m_clock.nowUtc());
    const QHash<qint64, QString> uids = trackUidsById(m_state.tracks);

    QCoro::Task<> edit = applyPlaylistEdit([storage, playlistId, trackIds, uids, now](LibraryDatabase &db) {
        std::optional<Playlist> playlist = db.playlist(playlistId);
        if (!playlist)
            return false;
        // Presence is judged by track id alone. With entries for 3 and 7, adding [7, 9, 9] appends
        // a single entry, for 9.
        QSet<qint64> present;
        for (const PlaylistEntry &entry : std::as_const(playlist->entries))
            present.insert(entry.trackId);
        QList<PlaylistEntry> added;
        for (qint64 id : trackIds) {
            if (present.contains(id))
                continue;
            present.insert(id); // a track given twice is added once
            added.push_back(entryFor(id, now, uids));
        }
        // Returning false leaves updatedAt as it was and emits no state.
        if (added.isEmpty())
            return false;
        playlist->entries.append(added);
        playlist->updatedAt = now;
        db.write([&] {
            db.putPlaylist(*playlist);
            // Only the new entries are recorded, although the whole playlist is written. The name
            // has not changed, so there is no upsert.
            recordOutboxOps(db, storage, playlistItemsAddOps(playlist->playlistUid, added), now);
        });
        return true;
    });
    co_await std::move(edit);
}

QCoro::Task<> LibraryController::removeTracksFromPlaylist(qint64 playlistId, QList<qint64> trackIds)
{
    if (!m_state.storage)
        co_return;
    const StorageInfo storage = *m_state.storage;
    const Timestamp now = models::timestampFromDateTime(m_clock.nowUtc());
    const QSet<qint64> ids(trackIds.begin(), trackIds.end());
    QSet<QString> uids;
    // Collected here because the state may not be read from the pool thread. An id that is not in
    // the state adds no uid and can match by id alone.
    for (const Track &track : m_state.tracks) {
        if (ids.contains(track.id) && !track.trackUid.isEmpty())
            uids.insert(track.trackUid);
    }

    QCoro::Task<> edit = applyPlaylistEdit([storage, playlistId, ids, uids, now](LibraryDatabase &db) {
        std::optional<Playlist> playlist = db.playlist(playlistId);
        if (!playlist)
            return false;
        QList<PlaylistEntry> kept;
        QStringList removed;
        for (const PlaylistEntry &entry : std::as_const(playlist->entries)) {
            const bool hasUid = entry.trackUid && !entry.trackUid->isEmpty();
            // The uid catches entries stored under another id: if track 12 has uid "u1", an entry
            // with track id 8 and uid "u1" is removed as well. A match without a uid is removed
            // from the playlist but has no operation to record.
            if (ids.contains(entry.trackId) || (hasUid && uids.contains(*entry.trackUid))) {
                if (hasUid)
                    removed.push_back(*entry.trackUid);
            } else {
                kept.push_back(entry);
            }
        }
        playlist->entries = std::move(kept);
        playlist->updatedAt = now;
        db.write([&] {
            db.putPlaylist(*playlist);
            recordOutboxOps(db, storage, playlistItemsRemoveOps(playlist->playlistUid, removed), now);
        });
        return true;
    });
    co_await std::move(edit);
}

// ---- Track deletion ----

void LibraryController::removeFromPlaylists(LibraryDatabase &db, const QSet<qint64> &trackIds,
                                            const std::optional<QSet<QString>> &trackUids)
{
    if (!db.isOpen())
        return;
    // Loading and storing happen within one write, so the playlists stored are based on what this
    // transaction has read. Inside deleteTracks it nests in the write that deletes the tracks.
    db.write([&] {
        QList<Playlist> changed;
        for (Playlist playlist : normalizePlaylists(db, loadPlaylists(db))) {
            const qsizetype before = playlist.entries.size();
            // Without trackUids the match is by id alone; entries with an empty uid never match by
            // uid.
            playlist.entries.removeIf([&](const PlaylistEntry &entry) {
                return trackIds.contains(entry.trackId) ||
                       (trackUids && entry.trackUid && !entry.trackUid->isEmpty() && trackUids->contains(*entry.trackUid));
            });
            // A smaller size shows that something was removed; playlists without a match are not
            // written again.
            if (playlist.entries.size() != before)
                changed.push_back(std::move(playlist));
        }
        if (!changed.isEmpty())
            db.putPlaylists(changed);
    });
}

QCoro::Task<> LibraryController::removeTracksFromPlaylists(QSet<qint64> trackIds, std::optional<QSet<QString>> trackUids)
{
    LibraryDatabase *db = m_database.get();
    QFuture<Outcome<void>> job = runOnPool(&m_databasePool, [db, trackIds = std::move(trackIds),
                                                         trackUids = std::move(trackUids)] {
        removeFromPlaylists(*db, trackIds, trackUids);
    });
    Outcome<void> outcome = co_await job;
    outcome.take();
}

QCoro::Task<QList<Track>> LibraryController::deleteTracks(QList<qint64> trackIds)
{
    if (!m_state.storage)
        co_return {};
    const StorageInfo storage = *m_state.storage;
    const Timestamp now = models::timestampFromDateTime(m_clock.nowUtc());
    QList<qint64> ids; // the given ids once each, the library's order first
    QSet<qint64> wanted(trackIds.begin(), trackIds.end());
    for (const Track &track : m_state.tracks) {
        // remove() is true only the first time an id is met, which drops repeats. With library
        // order 1, 2, 3, the request [3, 9, 1, 3] gives 1 and 3 here, and the loop below adds the
        // unknown 9.
        if (wanted.remove(track.id))
            ids.push_back(track.id);
    }
    for (qint64 id : std::as_const(trackIds)) {
        if (wanted.remove(id))
            ids.push_back(id);
    }

    QPointer<LibraryController> self(this);
    LibraryDatabase *db = m_database.get();
    const services::TrackPaths *paths = &m_paths;
    auto job = runOnPool(&m_databasePool, [db, paths, storage, ids, now]() -> std::optional<QList<Track>> {
        if (!db->isOpen())
            return std::nullopt;
        // The stored records, not the state's copies: the files to delete are those the
        // database names now.
        FileRemoval files(*paths, storage.path);
        QList<Track> kept;
        QList<qint64> gone;
        QList<PendingOutboxOp> ops;
        // Read by position: stored[i] belongs to ids[i] and is empty when the database has no such
        // track.
        const QList<std::optional<Track>> stored = db->tracks(ids);
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const std::optional<Track> &track = stored[i];
            // A track whose file cannot be moved is kept, together with its record and playlist
            // entries, and the others go on being deleted.
            if (track && !files.stage(*track)) {
                kept.push_back(*track);
                continue;
            }
            // Ids without a stored track are included too, so that playlist entries still pointing
            // at them are cleaned up. They give no operation, as there is no uid to name.
            gone.push_back(ids[i]);
            if (track && !track->trackUid.isEmpty())
                ops.push_back({QString::fromLatin1(models::OutboxOp::trackDelete),
                               models::outbox_payload::trackDelete(track->trackUid)});
        }
        // If any part of the write fails, the files get their names back before the error travels
        // on, so the records and the files still match.
        try {
            db->write([&] {
                db->deleteTracks(gone);
                removeFromPlaylists(*db, QSet<qint64>(gone.begin(), gone.end()), std::nullopt);
                recordOutboxOps(*db, storage, ops, now);
            });
        } catch (...) {
            files.restore();
            throw;
        }
        // Reached only after the write has succeeded; until this call the files still exist and
        // could be put back.
        files.finish();
        return kept;
    });
    auto outcome = co_await job;
    if (!self)
        co_return {};
    std::optional<QList<Track>> kept = outcome.take();
    // Empty when no database was open. An empty list, by contrast, means that no file was left
    // behind, and the reload and scan below still run.
    if (!kept)
        co_return {};
    co_await refreshStateFromDb();
    // Checked again because the controller may have been destroyed or disposed of during the
    // reload. The scan is started but not awaited, so the caller gets its result without waiting
    // for it.
    if (self && !m_disposed)
        scanIfNeeded(true);
    co_return std::move(*kept);
}

} // namespace ondrel::state
