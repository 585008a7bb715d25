/*
 * Fetches one track from the vault linked to the selected storage and answers whether its file was
 * put in place. fetchMissingTrack checks the local conditions and the authorization;
 * tryDownloadTrack then asks for the download data, lets the transfers fetch the file and has the
 * library rescanned. The referenced objects are not owned and must outlive this one and its
 * running tasks.
 */
#include "download_on_play.h"

#include "config/log_categories.h"
#include "services/sync/sync_api_exception.h"
#include "services/sync/vault_repository.h"
#include "state/auth_controller.h"
#include "state/library_controller.h"
#include "state/storage_controller.h"
#include "state/sync/sync_controller.h"
#include "state/sync/sync_transfers.h"

namespace ondrel::state {

DownloadOnPlay::DownloadOnPlay(StorageController &storages, AuthController &auth, LibraryController &library,
                               services::VaultRepository &vaults, SyncTransfers &transfers, SyncController &sync)
    : m_storages(storages), m_auth(auth), m_library(library), m_vaults(vaults), m_transfers(transfers), m_sync(sync)
{}

QCoro::Task<bool> DownloadOnPlay::fetchMissingTrack(models::Track track)
{
    const std::optional<models::StorageInfo> storage = m_storages.state().selected;
    if (!storage)
        co_return false;
    const QString vaultId = storage->linkedVaultId.value_or(QString()).trimmed();
    // Checked before ensureAuthorized, so a storage without a vault or a track without a uid ends
    // here without asking for authorization.
    if (vaultId.isEmpty() || track.trackUid.trimmed().isEmpty() || !m_auth.state().isLoggedIn())
        co_return false;
    if (!co_await m_auth.ensureAuthorized())
        co_return false;
    co_return co_await tryDownloadTrack(storage->path, std::move(track), vaultId);
}

QCoro::Task<bool> DownloadOnPlay::tryDownloadTrack(QString storagePath, models::Track track, QString vaultId)
{
    services::DownloadInfo info;
    try {
        auto asking = m_vaults.getDownloadUrl(track.trackUid, vaultId);
        info = co_await std::move(asking);
    } catch (const services::SyncApiException &error) {
        qCWarning(lcSync).noquote() << QStringLiteral("Download on play failed for ") + track.trackUid
                                           + QStringLiteral(": ") + QString::fromUtf8(error.what());
        // Only status 429, too many requests, is passed on to the sync controller; other API
        // errors just end this attempt.
        if (error.statusCode() == 429)
            m_sync.registerRateLimitFromError(error, vaultId);
        co_return false;
    } catch (const std::exception &error) {
        qCWarning(lcSync).noquote() << QStringLiteral("Download on play failed for ") + track.trackUid
                                           + QStringLiteral(": ") + QString::fromUtf8(error.what());
        co_return false;
    }
    // Only the path decides, so an entry whose other fields changed during the request still
    // counts, and its fresh copy goes to downloadForPlay.
    const std::optional<models::StorageInfo> selected = m_storages.state().selected;
    if (!selected || selected->path != storagePath)
        co_return false; // the storage changed meanwhile: its library is not the track's
    bool placed = false;
    try {
        auto placing = m_transfers.downloadForPlay(track, info, *selected, vaultId);
        placed = co_await std::move(placing);
    } catch (const services::SyncApiException &error) {
        // The day's traffic is used up: the same block holds back the vault's rounds.
        m_sync.registerRateLimitFromError(error, vaultId);
    }
    // Runs even when nothing was placed, and the answer waits for it.
    co_await m_library.rescan(true);
    co_return placed;
}

} // namespace ondrel::state
