#include "storage_service.h"

#include "platform/path_rules.h"
#include "services/settings/json_file.h"

#include <QDir>
#include <QFileInfo>

namespace ondrel::services {

using nlohmann::ordered_json;

StorageService::StorageService() : m_rules(platform::PathRules::native()) {}

StorageService::StorageService(const platform::PathRules &rules) : m_rules(rules) {}

bool StorageService::isDocumentProviderPath(const QString &path)
{
    return path.startsWith(QStringLiteral("content://"));
}

QString StorageService::metaRootPath(const QString &storagePath) const
{
    return m_rules.join(storagePath, QStringLiteral(".ondrel"));
}

QString StorageService::dbDirPath(const QString &storagePath) const
{
    return m_rules.join(metaRootPath(storagePath), QStringLiteral("db"));
}

QString StorageService::linkageFilePath(const QString &storagePath) const
{
    return m_rules.join(metaRootPath(storagePath), QStringLiteral("linkage.json"));
}

QString StorageService::contextFilePath(const QString &storagePath) const
{
    return m_rules.join(metaRootPath(storagePath), QStringLiteral("context.json"));
}

QString StorageService::coversDirPath(const QString &storagePath) const
{
    return m_rules.join(metaRootPath(storagePath), QStringLiteral("covers"));
}

QString StorageService::ensureStorageDirectory(const QString &storagePath) const
{
    const auto ensure = [](const QString &dir) {
        if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir))
            throw FileError(dir, QStringLiteral("Cannot create folder"));
    };
    if (!isDocumentProviderPath(storagePath))
        ensure(storagePath);
    ensure(metaRootPath(storagePath));
    ensure(dbDirPath(storagePath));
    return storagePath;
}

std::optional<Linkage> StorageService::readLinkage(const QString &storagePath) const
{
    if (isDocumentProviderPath(storagePath))
        return std::nullopt;
    try {
        const std::optional<QByteArray> content = json_file::readIfExists(linkageFilePath(storagePath));
        if (!content || json_file::isBlank(*content))
            return std::nullopt;
        const ordered_json root = ordered_json::parse(content->constBegin(), content->constEnd());
        if (!root.is_object())
            return std::nullopt;
        Linkage linkage;
        const auto text = [&root](const char *key) -> std::optional<QString> {
            const auto it = root.find(key);
            if (it == root.end() || !it->is_string())
                return std::nullopt;
            return json_file::fromStd(it->get<std::string>());
        };
        linkage.localStorageId = text("local_storage_id");
        linkage.linkedVaultId = text("linked_vault_id");
        return linkage;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void StorageService::writeLinkage(const QString &storagePath, const std::optional<QString> &linkedVaultId,
                                  const QString &localStorageId) const
{
    if (isDocumentProviderPath(storagePath))
        return;
    if (!QFileInfo(storagePath).isDir())
        throw FileError(storagePath, QStringLiteral("Storage folder is not available"));
    ordered_json root = ordered_json::object();
    root["local_storage_id"] = json_file::toStd(localStorageId);
    root["linked_vault_id"] = linkedVaultId ? ordered_json(json_file::toStd(*linkedVaultId)) : ordered_json(nullptr);
    json_file::writeAtomically(linkageFilePath(storagePath), json_file::prettyJson(root));
}

QString StorageService::storageNameFromPath(const QString &storagePath) const
{
    if (isDocumentProviderPath(storagePath))
        return QStringLiteral("External storage");
    return m_rules.basename(storagePath);
}

void StorageService::deleteStorageData(const QString &storagePath, bool deleteFolder) const
{
    QDir meta(metaRootPath(storagePath));
    if (!isDocumentProviderPath(storagePath) && meta.exists())
        meta.removeRecursively();
    if (deleteFolder && !isDocumentProviderPath(storagePath)) {
        QDir folder(storagePath);
        if (folder.exists())
            folder.removeRecursively();
    }
}

} // namespace ondrel::services
