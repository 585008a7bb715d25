/*
 * Turns vault calls into HTTP requests and reads the answers into plain values. An id is encoded
 * into a path, the request goes out through m_client, and the JSON answer is read with the lenient
 * readers, so a missing text becomes an empty string. File contents take another path, through
 * m_transfers and a URL the caller supplies. The class keeps no state between calls; failures
 * reach the awaiting caller as exceptions.
 */
#include "vault_repository.h"

#include "services/sync/presigned_transfers.h"
#include "services/sync/sync_api_client.h"

#include <QUrl>

namespace ondrel::services {

// Requests are made before they are awaited: g++ 12 may destroy temporaries of a co_await
// expression twice.

namespace {

// One piece of a request path: an id that holds "/", "?" or "%" stays one piece.
QString pathPiece(const QString &id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

// The id "a/b" gives "/v1/vaults/a%2Fb", so its slash cannot start a new path segment.
QString vaultPath(const QString &vaultId) { return QStringLiteral("/v1/vaults/") + pathPiece(vaultId); }

// Absent members and those that are not text both read as an empty string; numbers are not
// converted.
QString textOf(const Json &object, const char *name)
{
    const Json &value = wire::member(object, name);
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

} // namespace

VaultInfo VaultInfo::fromJson(const Json &object) { return {textOf(object, "id"), textOf(object, "name")}; }

VaultRepository::VaultRepository(SyncApiClient &client, PresignedTransfers &transfers)
    : m_client(client), m_transfers(transfers)
{}

QCoro::Task<QList<VaultInfo>> VaultRepository::listVaults()
{
    QCoro::Task<Json> request = m_client.getJson(QStringLiteral("/v1/vaults"), {}, true);
    const Json answer = co_await std::move(request);
    // `vaults` refers into `answer`, which therefore has to stay a named local until the loop
    // ends.
    const Json &vaults = wire::member(answer, "vaults");
    // Null passes because iterating it yields nothing. An object has to be refused here, since the
    // loop would otherwise walk its member values as if they were vaults.
    if (!vaults.is_null() && !vaults.is_array())
        throw WireFormatError("The vault list is unreadable: \"vaults\" is not a list.");
    QList<VaultInfo> result;
    for (const Json &element : vaults) {
        if (element.is_object())
            result.append(VaultInfo::fromJson(element));
    }
    co_return result;
}

QCoro::Task<VaultInfo> VaultRepository::createVault(QString name)
{
    Json body = Json::object();
    body["name"] = name.toStdString();
    body["sync_mode"] = "merge_all";
    QCoro::Task<Json> request = m_client.postJson(QStringLiteral("/v1/vaults"), std::move(body), {}, true);
    const Json answer = co_await std::move(request);
    co_return VaultInfo::fromJson(answer);
}

QCoro::Task<> VaultRepository::deleteVault(QString vaultId)
{
    QCoro::Task<Json> request = m_client.deleteJson(vaultPath(vaultId));
    co_await std::move(request);
}

QCoro::Task<SyncResult> VaultRepository::sync(QString vaultId, SyncRequest request, QString idempotencyKey)
{
    QMap<QByteArray, QByteArray> headers;
    // The caller chooses the key; none is made or remembered here, so repeating an exchange under
    // the same key is up to the caller.
    if (!idempotencyKey.isEmpty())
        headers.insert(QByteArrayLiteral("Idempotency-Key"), idempotencyKey.toUtf8());
    QCoro::Task<Json> sent =
        m_client.postJson(vaultPath(vaultId) + QStringLiteral("/sync"), request.toJson(), headers, true);
    const Json answer = co_await std::move(sent);
    co_return SyncResult::fromJson(answer);
}

QCoro::Task<DownloadInfo> VaultRepository::getDownloadUrl(QString trackUid, QString vaultId)
{
    const QString path =
        vaultPath(vaultId) + QStringLiteral("/tracks/") + pathPiece(trackUid) + QStringLiteral("/download-url");
    QCoro::Task<Json> request = m_client.getJson(path, {}, true);
    const Json answer = co_await std::move(request);
    // An answer without a text "download_url" yields an empty downloadUrl rather than an
    // exception, so callers need to check it.
    co_return DownloadInfo{textOf(answer, "download_url"), textOf(answer, "relative_path")};
}

QCoro::Task<> VaultRepository::downloadFile(QString filePath, QString url)
{
    QCoro::Task<> transfer = m_transfers.download(std::move(filePath), std::move(url));
    co_await std::move(transfer);
}

QCoro::Task<> VaultRepository::uploadFile(QString filePath, UploadIntent intent)
{
    QCoro::Task<> transfer = m_transfers.upload(std::move(filePath), std::move(intent));
    co_await std::move(transfer);
}

} // namespace ondrel::services
