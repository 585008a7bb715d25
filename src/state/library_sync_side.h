#pragma once

#include "models/outbox_entry.h"
#include "models/storage_info.h"
#include "models/sync_state_entity.h"
#include "models/track.h"
#include "services/sync/sync_api_exception.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>
#include <optional>

namespace ondrel::state {

class LibraryController;

// The library operations of the sync engine on the selected storage's database: the outbox
// and the event cursors, what this device holds and lacks, the change events of other devices,
// downloaded files and readiness, and the first-sync snapshot. Every operation is a job of the
// library controller's store (the database's one owner); each write is one transaction. With
// no database open an operation does nothing and yields its empty result.
//
// Paths from other devices are normalised (SyncedPath) and then must resolve inside the
// storage folder: an event whose path leaves it, lands in ".ondrel" or goes through a link
// that leads outside is refused (std::invalid_argument, which the sync round logs and skips
// like any malformed event); files are written and deleted only inside the storage folder.
// A payload member of the wrong kind raises std::invalid_argument too.
//
// UI thread; results are applied on it.
class LibrarySyncSide : public QObject
{
    Q_OBJECT
public:
    static constexpr int kInventoryPrefixLimit = 4000;

    explicit LibrarySyncSide(LibraryController &library, QObject *parent = nullptr);

    QCoro::Task<QList<models::OutboxEntry>> pendingOutbox(QString storageId, QString vaultId);
    QCoro::Task<> markOutboxSent(QList<qint64> ids);
    QCoro::Task<> clearOutboxForStorage(QString storageId);

    QCoro::Task<std::optional<models::SyncStateEntity>> getSyncState(QString deviceUid, QString storageId,
                                                                     QString vaultId);
    QCoro::Task<> saveSyncState(qint64 cursor, QString deviceUid, QString storageId, QString vaultId);
    QCoro::Task<> clearSyncStateForStorageDevice(QString deviceUid, QString storageId);
    QCoro::Task<> clearSyncStateForVaultDevice(QString deviceUid, QString storageId, QString vaultId);

    // 12-character hash prefixes of tracks whose files exist, first insertion order, <= 4000.
    QCoro::Task<QStringList> buildInventoryPrefixes();
    QCoro::Task<QList<models::Track>> pendingDownloadTracks(int limit);
    QCoro::Task<> enqueueInitialMergeSnapshot(models::StorageInfo storage);

    QCoro::Task<std::optional<models::Track>> findTrackByUid(QString trackUid);
    QCoro::Task<std::optional<models::Track>> findTrackByContentHash(QString hash, bool localOnly = false);
    // Also puts the hash on the track in the library state.
    QCoro::Task<> setTrackContentHash(QString hash, QString trackUid);
    QCoro::Task<> markTrackStorageReady(QString trackUid);
    QCoro::Task<> markTracksStorageReadyByContentHashes(QStringList hashes);
    QCoro::Task<bool> markTrackDownloadedByContentHash(QString hash, QString absolutePath, QString relativePath);
    QCoro::Task<bool> markTrackDownloadedFromSync(QString absolutePath, QString relativePath, QString trackUid);

    QCoro::Task<> applyTrackUpsertFromSync(services::Json payload);
    QCoro::Task<> applyTrackDeleteFromSync(QString trackUid);
    QCoro::Task<> applyPlaylistUpsertFromSync(QString name, QString playlistUid);
    QCoro::Task<> applyPlaylistDeleteFromSync(QString playlistUid);
    QCoro::Task<> applyPlaylistItemAddFromSync(QDateTime addedAt, QString playlistUid, QString trackUid);
    QCoro::Task<> applyPlaylistItemRemoveFromSync(QString playlistUid, QString trackUid);

private:
    LibraryController &m_library;
};

} // namespace ondrel::state
