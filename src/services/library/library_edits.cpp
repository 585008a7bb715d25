/*
 * Carries out playlist edits and track deletions as jobs on the store's database thread and hands
 * back what the job produced. A playlist edit fixes its time and inputs first, then gives
 * runPlaylistEdit a function that changes the database; when that function reports a write, the
 * playlists are read back in the same job. Rows and the outbox operations describing them are
 * written inside one db.write(), so they commit or fail together. Files are outside that
 * transaction, so deletion stages them before the write and afterwards either restores or finishes
 * them. Jobs capture values instead of `this`, because the object may be destroyed while they run.
 */
#include "library_edits.h"

#include "config/log_categories.h"
#include "config/log_text.h"
#include "models/outbox_entry.h"
#include "platform/clock.h"
#include "platform/native_file_name.h"
#include "platform/path_rules.h"
#include "services/library/library_repair.h"
#include "services/library/library_database.h"
#include "services/common/random_id.h"
#include "services/library/storage_root.h"
#include "services/library/storage_service.h"
#include "services/library/track_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>

#include <cerrno>
#include <cstring>

namespace ondrel::services {

using namespace Qt::StringLiterals;
using models::Playlist;
using models::PlaylistEntry;
using models::StorageInfo;
using models::Timestamp;
using models::Track;

namespace {

// The reason the last file system call failed, as the system words it.
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The non-empty uids of the tracks, by id.
QHash<qint64, QString> trackUidsById(const QList<Track> &tracks)
{
    QHash<qint64, QString> uids;
    for (const Track &track : tracks) {
        // Tracks without a uid are left out, so a failed lookup means either an unknown id or a
        // track with no uid; entryFor treats both alike.
        if (!track.trackUid.isEmpty())
            uids.insert(track.id, track.trackUid);
    }
    return uids;
}

// An id missing from `uids` still gets an entry, only without a uid. Such an entry is stored in
// the playlist, but playlistItemsAddOps skips it, so it leaves no outbox operation.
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
    // `paths` is kept by reference and must outlive this object. Nothing is settled on
    // destruction: once stage() has moved files, the caller must run restore() or finish(), or
    // they stay under their hidden names.
    FileRemoval(const TrackPaths &paths, QString storagePath) : m_paths(paths), m_storagePath(std::move(storagePath)) {}

    // False when the track's file exists and could not be moved aside; true when it was moved
    // or there is no local file.
    bool stage(const Track &track)
    {
        // Nothing is staged for an empty path or when the track or storage is addressed through a
        // document provider. Returning true still lets the caller drop the record.
        if (track.path.isEmpty() || StorageService::isDocumentProviderPath(track.path)
            || StorageService::isDocumentProviderPath(m_storagePath))
            return true;
        // Only files inside the storage are ever deleted: a stored path that leads elsewhere
        // (absolute, or climbing out with "..") loses its track, never the file it names.
        const std::optional<QString> inside = StorageRoot(m_storagePath, m_paths.rules()).resolveInside(track.path);
        if (!inside) {
            qCWarning(lcLibrary).noquote()
                << "Track file outside the storage is not deleted:" << printableText(track.path);
            return true;
        }
        const QString file = *inside;
        // A relative path would be resolved against the process's working directory, so nothing is
        // renamed in that case.
        if (!m_paths.rules().isAbsolute(file))
            return true;
        // The file system's own name (kept bytes included), links not followed.
        const platform::NativeFileName::Kind kind = platform::NativeFileName::kindOf(file);
        if (kind == platform::NativeFileName::Kind::Missing)
            return true;
        // Renaming would move the whole folder aside with everything in it, so it is refused and
        // the track stays in the library.
        if (kind == platform::NativeFileName::Kind::Folder) {
            qCWarning(lcLibrary).noquote() << printableText(u"Cannot delete track file (a folder): "_s + file);
            return false;
        }
        // A short name of its own: the track's name with a suffix could pass the name limit.
        const QString aside = m_paths.rules().join(m_paths.rules().dirname(file), u".ondrel-deleting-"_s + newUuid());
        if (!platform::NativeFileName::rename(file, aside)) {
            qCWarning(lcLibrary).noquote()
                << printableText(u"Cannot delete track file "_s + file + u": "_s + systemError());
            return false;
        }
        // Noted only after the rename worked, so restore() and finish() handle just the files
        // moved here. "Music/a.flac" now sits at "Music/.ondrel-deleting-" plus a new uuid; the
        // uuid keeps two files staged in one folder apart.
        m_staged.push_back({file, aside});
        return true;
    }

    // Undoes stage() after a failed write. A file that cannot be renamed back does not stop the
    // loop, since the others still need their names. The message gives both paths, because the
    // file then remains under the hidden name while the library lists the original.
    void restore()
    {
        for (const Staged &staged : std::as_const(m_staged)) {
            if (!platform::NativeFileName::rename(staged.aside, staged.original))
                qCCritical(lcLibrary).noquote()
                    << printableText(u"Cannot restore track file "_s + staged.original + u" from "_s + staged.aside
                                     + u": "_s + systemError());
        }
        m_staged.clear();
    }

    // Runs once the write is committed and the records are gone. A failure here only leaves a
    // hidden file behind, so it is logged and does not change the result of the deletion.
    void finish()
    {
        for (const Staged &staged : std::as_const(m_staged)) {
            if (!platform::NativeFileName::remove(staged.aside))
                qCWarning(lcLibrary).noquote()
                    << printableText(u"Cannot remove deleted track file "_s + staged.aside + u": "_s + systemError());
        }
        m_staged.clear();
    }

private:
    // One moved file: restore() renames `aside` back to `original`, finish() deletes `aside`.
    struct Staged
    {
        QString original;
        QString aside;
    };
    const TrackPaths &m_paths;
    QString m_storagePath;
    // Files moved but not yet settled. Both restore() and finish() empty the list, so calling
    // either again does nothing.
    QList<Staged> m_staged;
};

} // namespace

// The store, the paths and the clock are held by reference and must outlive this object.
LibraryEdits::LibraryEdits(LibraryStore &store, const TrackPaths &paths, platform::Clock &clock, QObject *parent)
    : QObject(parent), m_store(store), m_paths(paths), m_clock(clock)
{}

// ---- Outbox operations ----

QList<LibraryEdits::OutboxOp> LibraryEdits::playlistUpsertOps(const Playlist &playlist)
{
    if (playlist.playlistUid.isEmpty())
        return {};
    // The same operation serves creating and renaming. It carries only the uid and the name, so
    // entries need item operations of their own.
    return {{QString::fromLatin1(models::OutboxOp::playlistUpsert),
             models::outbox_payload::playlistUpsert(playlist.playlistUid, playlist.name)}};
}

QList<LibraryEdits::OutboxOp> LibraryEdits::playlistItemsAddOps(const QString &playlistUid,
                                                                const QList<PlaylistEntry> &entries)
{
    QList<OutboxOp> ops;
    if (playlistUid.isEmpty())
        return ops;
    // One operation per entry with a uid, in entry order and with the entry's own addedAt. Three
    // entries of which the second has no uid give two operations.
    for (const PlaylistEntry &entry : entries) {
        if (entry.trackUid && !entry.trackUid->isEmpty())
            ops.push_back({QString::fromLatin1(models::OutboxOp::playlistItemAdd),
                           models::outbox_payload::playlistItemAdd(playlistUid, *entry.trackUid, entry.addedAt)});
    }
    return ops;
}

QList<LibraryEdits::OutboxOp> LibraryEdits::playlistItemsRemoveOps(const QString &playlistUid,
                                                                   const QStringList &trackUids)
{
    QList<OutboxOp> ops;
    if (playlistUid.isEmpty())
        return ops;
    for (const QString &uid : trackUids) {
        // Unlike an added item, the payload carries no time; the edit passes its time to
        // recordOutbox instead.
        if (!uid.isEmpty())
            ops.push_back({QString::fromLatin1(models::OutboxOp::playlistItemRemove),
                           models::outbox_payload::playlistItemRemove(playlistUid, uid)});
    }
    return ops;
}

// ---- Playlist edits ----

QCoro::Task<std::optional<QList<Playlist>>> LibraryEdits::runPlaylistEdit(PlaylistEdit edit)
{
    // Lives in the coroutine's frame, so after the wait it can tell whether the object still
    // exists without touching `this`.
    QPointer<LibraryEdits> self(this);
    // The function moves into the job and runs on another thread while the edit is suspended, so
    // it must own what it uses. A closed database and an edit that returns false both give none,
    // with nothing read back.
    auto job = m_store.submit([edit = std::move(edit)](LibraryDatabase &db) -> std::optional<QList<Playlist>> {
        if (!db.isOpen() || !edit(db))
            return std::nullopt;
        return LibraryRepair::playlists(db);
    });
    auto outcome = co_await job;
    // Checked before the outcome is taken: once the object is gone the caller gets none, whatever
    // the job came to. A write already committed is not undone.
    if (!self)
        co_return std::nullopt;
    co_return outcome.take();
}

// The arguments are taken by value because the coroutine is suspended while the job runs, and
// references to the caller's objects could dangle by then.
QCoro::Task<std::optional<QList<Playlist>>> LibraryEdits::createPlaylist(StorageInfo storage, QString name,
                                                                         QList<qint64> trackIds, QList<Track> library)
{
    // One time is used for the playlist, its entries and the outbox calls, so they agree exactly.
    const Timestamp now = models::timestampFromDateTime(m_clock.nowUtc());
    const QHash<qint64, QString> uids = trackUidsById(library);

    Playlist playlist;
    playlist.playlistUid = newUuid();
    playlist.name = std::move(name);
    playlist.createdAt = playlist.updatedAt = now;
    // Ids 7, 9, 7 where only 9 lacks a uid give three entries, but two item operations.
    for (qint64 id : std::as_const(trackIds))
        playlist.entries.push_back(entryFor(id, now, uids));

    // The task is named before it is awaited: g++ 12 may destroy a temporary in a co_await
    // operand twice.
    QCoro::Task<std::optional<QList<Playlist>>> edit = runPlaylistEdit([storage, playlist, now](LibraryDatabase &db) {
        db.write([&] {
            db.putPlaylist(playlist);
            // Both calls pass the same time, and pendingOutbox() returns entries of equal time in
            // stored order, so the upsert has to be recorded before the items that refer to its
            // playlist.
            LibraryStore::recordOutbox(db, storage, playlistUpsertOps(playlist), now);
            LibraryStore::recordOutbox(db, storage, playlistItemsAddOps(playlist.playlistUid, playlist.entries), now);
        });
        return true;
    });
    co_return co_await std::move(edit);
}

QCoro::Task<std::optional<QList<Playlist>>> LibraryEdits::renamePlaylist(StorageInfo storage, qint64 playlistId,
                                                                         QString name)
{
    const Timestamp now = models::timestampFromDateTime(m_clock.nowUtc());
    QCoro::Task<std::optional<QList<Playlist>>> edit =
        runPlaylistEdit([storage, playlistId, name, now](LibraryDatabase &db) {
            // Read from the database within the job, not taken from the caller: putPlaylist
            // replaces the whole record with its entries, so an outdated copy would overwrite
            // newer entries.
            std::optional<Playlist> playlist = db.playlist(playlistId);
            if (!playlist)
                return false;
            playlist->name = name;
            playlist->updatedAt = now;
            db.write([&] {
                db.putPlaylist(*playlist);
                LibraryStore::recordOutbox(db, storage, playlistUpsertOps(*playlist), now);
            });
            return true;
        });
    co_return co_await std::move(edit);
}

QCoro::Task<std::optional<QList<Playlist>>> LibraryEdits::deletePlaylists(std::optional<StorageInfo> storage,
                                                                          QList<qint64> playlistIds)
{
    // Without this, an empty request would still open a transaction and give back the playlists as
    // if something had changed.
    if (playlistIds.isEmpty())
        co_return std::nullopt;
    const Timestamp now = models::timestampFromDateTime(m_clock.nowUtc());
    QCoro::Task<std::optional<QList<Playlist>>> edit =
        runPlaylistEdit([storage, playlistIds, now](LibraryDatabase &db) {
            // The operations are built before the delete, because the uids come from the stored
            // records. Each uid is recorded once: ids 4, 4, 8 where 8 does not exist give one
            // operation.
            QList<OutboxOp> ops;
            QSet<QString> recorded;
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
                    LibraryStore::recordOutbox(db, *storage, ops, now);
            });
            // True even when none of the ids existed, so the caller still receives the current
            // playlists.
            return true;
        });
    co_return co_await std::move(edit);
}

QCoro::Task<std::optional<QList<Playlist>>>
LibraryEdits::addTracksToPlaylist(StorageInfo storage, qint64 playlistId, QList<qint64> trackIds, QList<Track> library)
{
    const Timestamp now = models::timestampFromDateTime(m_clock.nowUtc());
    const QHash<qint64, QString> uids = trackUidsById(library);
    QCoro::Task<std::optional<QList<Playlist>>> edit =
        runPlaylistEdit([storage, playlistId, trackIds, uids, now](LibraryDatabase &db) {
            std::optional<Playlist> playlist = db.playlist(playlistId);
            if (!playlist)
                return false;
            QSet<qint64> present;
            for (const PlaylistEntry &entry : std::as_const(playlist->entries))
                present.insert(entry.trackId);
            QList<PlaylistEntry> added;
            // `present` starts with the ids already in the playlist and grows with each addition.
            // With 3 and 5 stored, the request 5, 8, 8 appends a single 8.
            for (qint64 id : trackIds) {
                if (present.contains(id))
                    continue;
                present.insert(id); // a track given twice is added once
                added.push_back(entryFor(id, now, uids));
            }
            // Leaves before updatedAt moves and before a transaction is opened.
            if (added.isEmpty())
                return false;
            playlist->entries.append(added);
            playlist->updatedAt = now;
            db.write([&] {
                db.putPlaylist(*playlist);
                // Built from `added`, not from all entries, which would record the older ones
                // again.
                LibraryStore::recordOutbox(db, storage, playlistItemsAddOps(playlist->playlistUid, added), now);
            });
            return true;
        });
    co_return co_await std::move(edit);
}

QCoro::Task<std::optional<QList<Playlist>>> LibraryEdits::removeTracksFromPlaylist(StorageInfo storage,
                                                                                   qint64 playlistId,
                                                                                   QList<qint64> trackIds,
                                                                                   QList<Track> library)
{
    const Timestamp now = models::timestampFromDateTime(m_clock.nowUtc());
    const QSet<qint64> ids(trackIds.begin(), trackIds.end());
    QSet<QString> uids;
    // The uids also catch entries that refer to a track under a different id. Empty ones are left
    // out, so entries without a uid never match through it.
    for (const Track &track : library) {
        if (ids.contains(track.id) && !track.trackUid.isEmpty())
            uids.insert(track.trackUid);
    }
    QCoro::Task<std::optional<QList<Playlist>>> edit =
        runPlaylistEdit([storage, playlistId, ids, uids, now](LibraryDatabase &db) {
            std::optional<Playlist> playlist = db.playlist(playlistId);
            if (!playlist)
                return false;
            QList<PlaylistEntry> kept;
            QStringList removed;
            for (const PlaylistEntry &entry : std::as_const(playlist->entries)) {
                const bool hasUid = entry.trackUid && !entry.trackUid->isEmpty();
                // Removing track 7 with uid "u7": an entry (7, no uid) goes unrecorded, an entry
                // (12, "u7") goes and is recorded, and an entry (9, "u9") stays.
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
                LibraryStore::recordOutbox(db, storage, playlistItemsRemoveOps(playlist->playlistUid, removed), now);
            });
            return true;
        });
    co_return co_await std::move(edit);
}

// ---- Track deletion ----

void LibraryEdits::removeFromPlaylists(LibraryDatabase &db, const QSet<qint64> &trackIds,
                                       const std::optional<QSet<QString>> &trackUids)
{
    if (!db.isOpen())
        return;
    // The playlists are read inside the same transaction that writes them back, since each put
    // replaces a whole playlist.
    db.write([&] {
        QList<Playlist> changed;
        for (Playlist playlist : LibraryRepair::playlists(db)) {
            const qsizetype before = playlist.entries.size();
            playlist.entries.removeIf([&](const PlaylistEntry &entry) {
                return trackIds.contains(entry.trackId)
                       || (trackUids && entry.trackUid && !entry.trackUid->isEmpty()
                           && trackUids->contains(*entry.trackUid));
            });
            // A smaller size is the sign that an entry was removed; playlists that kept their size
            // are not written again.
            if (playlist.entries.size() != before)
                changed.push_back(std::move(playlist));
        }
        if (!changed.isEmpty())
            db.putPlaylists(changed);
    });
}

QCoro::Task<> LibraryEdits::removeTracksFromPlaylists(QSet<qint64> trackIds, std::optional<QSet<QString>> trackUids)
{
    QFuture<Outcome<void>> job =
        m_store.submit([trackIds = std::move(trackIds), trackUids = std::move(trackUids)](LibraryDatabase &db) {
            removeFromPlaylists(db, trackIds, trackUids);
        });
    // No member is used after this wait, so the object may be gone by then and no check is needed.
    Outcome<void> outcome = co_await job;
    // There is no value to fetch; take() is called so that a failure of the job reaches the
    // caller.
    outcome.take();
}

QCoro::Task<std::optional<QList<Track>>> LibraryEdits::deleteTracks(StorageInfo storage, QList<qint64> ids)
{
    const Timestamp now = models::timestampFromDateTime(m_clock.nowUtc());
    QPointer<LibraryEdits> self(this);
    // The job holds this pointer instead of `this`, so the TrackPaths must stay alive until the
    // job has run, even if the LibraryEdits object does not.
    const TrackPaths *paths = &m_paths;
    auto job = m_store.submit([paths, storage, ids, now](LibraryDatabase &db) -> std::optional<QList<Track>> {
        if (!db.isOpen())
            return std::nullopt;
        // The stored records, not the caller's copies: the files to delete are those the
        // database names now.
        FileRemoval files(*paths, storage.path);
        QList<Track> kept;
        QList<qint64> gone;
        QList<OutboxOp> ops;
        // One slot per id in the same order, empty where no record exists, so index i pairs an id
        // with its track.
        const QList<std::optional<Track>> stored = db.tracks(ids);
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const std::optional<Track> &track = stored[i];
            // For ids 1, 2, 3 where the file of 2 is in use and 3 has no record, `kept` holds
            // track 2 and `gone` holds 1 and 3.
            if (track && !files.stage(*track)) {
                kept.push_back(*track);
                continue;
            }
            // An id without a record is included too, so that playlist entries still naming it are
            // removed.
            gone.push_back(ids[i]);
            if (track && !track->trackUid.isEmpty())
                ops.push_back({QString::fromLatin1(models::OutboxOp::trackDelete),
                               models::outbox_payload::trackDelete(track->trackUid)});
        }
        try {
            db.write([&] {
                db.deleteTracks(gone);
                // Runs as a savepoint within this write. Without uids, entries are matched by
                // track id alone.
                removeFromPlaylists(db, QSet<qint64>(gone.begin(), gone.end()), std::nullopt);
                LibraryStore::recordOutbox(db, storage, ops, now);
            });
        } catch (...) {
            // The transaction is already rolled back here, so the files get their names back to
            // match the records before the error goes on.
            files.restore();
            throw;
        }
        // Must come after the commit: from here on the files cannot be put back.
        files.finish();
        // An empty list means that no track had to stay, which differs from the none given for a
        // closed database.
        return kept;
    });
    auto outcome = co_await job;
    if (!self)
        co_return std::nullopt;
    co_return outcome.take();
}

} // namespace ondrel::services
