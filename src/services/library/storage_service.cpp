/*
 * Builds the paths of a storage's metadata folder, creates and deletes that folder, and reads and
 * writes the link file in it. Reading and writing the link file go through metaFolder() first, so
 * a link or a plain file in the folder's place stops them before the file is touched. Failures
 * surface as exceptions when creating or writing, while readLinkage() logs them and gives no
 * linkage. Document-provider addresses are turned away early by the link file and delete calls.
 */
#include "storage_service.h"

#include "config/log_categories.h"
#include "config/log_text.h"
#include "platform/path_rules.h"
#include "services/settings/json_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ondrel::services {

using nlohmann::ordered_json;

StorageService::StorageService() : m_rules(platform::PathRules::native()) {}

// Keeps a reference, not a copy: `rules` must outlive this object and every copy made of it.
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

// Checks from the top down, so that a level is looked at only after its parent has proved to be a
// real folder. For the name "db" the levels are ".ondrel" and then ".ondrel/db"; an empty name
// checks ".ondrel" alone.
QString StorageService::metaFolder(const QString &storagePath, const QString &name, bool create) const
{
    const QString root = metaRootPath(storagePath);
    const QString folder = name.isEmpty() ? root : m_rules.join(root, name);
    const QStringList levels = name.isEmpty() ? QStringList{root} : QStringList{root, folder};
    for (const QString &level : levels) {
        const auto isRealFolder = [&level] {
            const QFileInfo info(level);
            // Must come before exists(), which follows links: a link whose target is gone reports
            // that it does not exist, and would otherwise pass for a missing folder.
            if (info.isSymLink())
                throw FileError(level, QStringLiteral("Refusing a symbolic link in the metadata folder"));
            if (info.exists() && !info.isDir())
                throw FileError(level, QStringLiteral("Not a folder"));
            return info.exists();
        };
        if (isRealFolder())
            continue;
        // Below a missing level nothing can exist, so the rest needs no check. The path is still
        // returned, so without `create` a caller cannot take it as proof that the folder is there.
        if (!create)
            break;
        // mkdir, not mkpath: the storage folder itself is never made here. Another thread may
        // make the same folder at the same time.
        if (!QDir().mkdir(level) && !isRealFolder())
            throw FileError(level, QStringLiteral("Cannot create folder"));
    }
    return folder;
}

QString StorageService::ensureStorageDirectory(const QString &storagePath) const
{
    if (!isDocumentProviderPath(storagePath) && !QFileInfo(storagePath).isDir() && !QDir().mkpath(storagePath))
        throw FileError(storagePath, QStringLiteral("Cannot create folder"));
    metaFolder(storagePath, QStringLiteral("db"), true);
    return storagePath;
}

namespace {

// The link file's members; nullopt for content that is blank or not a JSON object. Throws
// for content that is not JSON.
std::optional<Linkage> decodeLinkage(const QByteArray &content)
{
    if (json_file::isBlank(content))
        return std::nullopt;
    const ordered_json root = ordered_json::parse(content.constBegin(), content.constEnd());
    if (!root.is_object())
        return std::nullopt;
    Linkage linkage;
    const auto text = [&root](const char *key) -> std::optional<QString> {
        const auto it = root.find(key);
        // An unlinked storage is written with a JSON null for its vault, which is not a string and
        // so reads back as nullopt.
        if (it == root.end() || !it->is_string())
            return std::nullopt;
        return json_file::fromStd(it->get<std::string>());
    };
    linkage.localStorageId = text("local_storage_id");
    linkage.linkedVaultId = text("linked_vault_id");
    return linkage;
}

} // namespace

std::optional<Linkage> StorageService::readLinkage(const QString &storagePath) const
{
    if (isDocumentProviderPath(storagePath))
        return std::nullopt;
    try {
        // Called for its check alone; the returned path is not needed. A missing metadata folder
        // does not throw here, and the read below then finds no file.
        metaFolder(storagePath, QString(), false);
        const std::optional<QByteArray> content = json_file::readIfExists(linkageFilePath(storagePath));
        return content ? decodeLinkage(*content) : std::nullopt;
    } catch (const std::exception &e) {
        qCWarning(lcStorage).noquote() << "Unreadable link file, ignored:" << printableText(e.what());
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
    // The object is built afresh, so members that an earlier file held besides these two are not
    // carried over. ordered_json keeps them in the order they are added.
    root["local_storage_id"] = json_file::toStd(localStorageId);
    root["linked_vault_id"] = linkedVaultId ? ordered_json(json_file::toStd(*linkedVaultId)) : ordered_json(nullptr);
    metaFolder(storagePath, QString(), true);
    const QString file = linkageFilePath(storagePath);
    bool usable = true;
    try {
        const std::optional<QByteArray> content = json_file::readIfExists(file);
        // A missing or blank file holds nothing worth keeping. Content such as "[]" parses but is
        // no object, so decodeLinkage() gives nullopt and the file counts as unusable, like one
        // that fails to parse. The copy has to be made before the write below replaces the file.
        usable = !content || json_file::isBlank(*content) || decodeLinkage(*content).has_value();
    } catch (const std::exception &) {
        usable = false;
    }
    if (!usable) {
        const QString kept = json_file::keepUnreadableCopy(file);
        qCWarning(lcStorage).noquote() << "Kept the unreadable link file as" << printableText(kept);
    }
    json_file::writeAtomically(file, json_file::prettyJson(root), false);
}

QString StorageService::storageNameFromPath(const QString &storagePath) const
{
    if (isDocumentProviderPath(storagePath))
        return QStringLiteral("External storage");
    return m_rules.basename(storagePath);
}

namespace {

// Deletes a folder with everything in it. A link (to a folder or not) is deleted as a link:
// QDir::removeRecursively() on a link to a folder would empty the folder it points to. Links
// further down are never entered by removeRecursively().
void removeTree(const QString &path)
{
    const QFileInfo info(path);
    // The link test stands apart from exists() so that a link with a missing target is removed
    // too. A regular file found in the folder's place is also simply removed.
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        QFile::remove(path);
        return;
    }
    if (info.exists())
        QDir(path).removeRecursively();
}

} // namespace

void StorageService::deleteStorageData(const QString &storagePath, bool deleteFolder) const
{
    if (isDocumentProviderPath(storagePath))
        return;
    // When the storage path is itself a link, the second call removes just that link, and the
    // music files behind it stay.
    removeTree(metaRootPath(storagePath));
    if (deleteFolder)
        removeTree(storagePath);
}

} // namespace ondrel::services
