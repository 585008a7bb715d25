#pragma once

#include "services/sync/sync_wire.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

namespace ondrel::services {

class PresignedTransfers;
class SyncApiClient;

struct VaultInfo
{
    QString id;   // "id", empty when absent
    QString name; // "name", empty when absent
    static VaultInfo fromJson(const Json &object);
    bool operator==(const VaultInfo &) const = default;
};

// The vault requests of the sync service. Requests go through the one SyncApiClient
// (authorised; failures are SyncApiException); the file transfers through PresignedTransfers
// (failures are TransferError). Vault ids and track uids are percent-encoded into the path.
// UI thread.
class VaultRepository
{
public:
    VaultRepository(SyncApiClient &client, PresignedTransfers &transfers);

    // GET /v1/vaults: the "vaults" list's objects (others skipped; absent: empty; a "vaults"
    // that is not a list: WireFormatError).
    QCoro::Task<QList<VaultInfo>> listVaults();
    // POST /v1/vaults {"name", "sync_mode": "merge_all"}: the answer as the new vault.
    QCoro::Task<VaultInfo> createVault(QString name);
    // DELETE /v1/vaults/{id}; the answer's body is ignored.
    QCoro::Task<> deleteVault(QString vaultId);

    // POST /v1/vaults/{id}/sync with "Idempotency-Key" when the key is not empty. A
    // WireFormatError of the answer fails the request.
    QCoro::Task<SyncResult> sync(QString vaultId, SyncRequest request, QString idempotencyKey);
    // GET /v1/vaults/{id}/tracks/{uid}/download-url.
    QCoro::Task<DownloadInfo> getDownloadUrl(QString trackUid, QString vaultId);

    QCoro::Task<> downloadFile(QString filePath, QString url);
    QCoro::Task<> uploadFile(QString filePath, UploadIntent intent);

private:
    SyncApiClient &m_client;
    PresignedTransfers &m_transfers;
};

} // namespace ondrel::services
