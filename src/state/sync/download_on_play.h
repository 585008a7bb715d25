#pragma once

#include "models/track.h"

#include <QString>

#include <QCoroTask>

namespace ondrel::services {
class VaultRepository;
}

namespace ondrel::state {

class AuthController;
class LibraryController;
class StorageController;
class SyncController;
class SyncTransfers;

// Fetches the file of a track that is not on this device when the user plays it: the
// second answer of the playback controller's availability check. The one place where
// playback talks to the sync service. The content is placed by SyncTransfers exactly as a
// sync round places it (decrypted, tag verified, the same path rules, one writer per content),
// recorded as downloaded, and the library is rescanned. A 429 of the service becomes the
// vault's quota block in the sync controller.
//
// UI thread. The collaborators must outlive it.
class DownloadOnPlay
{
public:
    DownloadOnPlay(StorageController &storages, AuthController &auth, LibraryController &library,
                   services::VaultRepository &vaults, SyncTransfers &transfers, SyncController &sync);

    // Step 2 of the availability check: with a linked selected storage, a track uid, a login
    // and a valid authorisation, the result of tryDownloadTrack; otherwise false without a
    // request.
    QCoro::Task<bool> fetchMissingTrack(models::Track track);
    // Asks the service for the content's download URL and places the file. False on any
    // failure.
    QCoro::Task<bool> tryDownloadTrack(QString storagePath, models::Track track, QString vaultId);

private:
    StorageController &m_storages;
    AuthController &m_auth;
    LibraryController &m_library;
    services::VaultRepository &m_vaults;
    SyncTransfers &m_transfers;
    SyncController &m_sync;
};

} // namespace ondrel::state
