#pragma once

#include <QString>

#include <optional>

namespace ondrel::platform {
class PathRules;
}

namespace ondrel::services {

// What a storage's link file says. Each member is set only when the file holds a string there.
struct Linkage
{
    std::optional<QString> localStorageId;
    std::optional<QString> linkedVaultId;
};

// Paths inside a storage folder, its link file, and creating and deleting its metadata.
// Stateless; any thread. A path beginning with "content://" is a document-provider address:
// it is never created, deleted, or given a link file.
class StorageService
{
public:
    StorageService();
    explicit StorageService(const platform::PathRules &rules);

    static bool isDocumentProviderPath(const QString &path);

    QString metaRootPath(const QString &storagePath) const; // P/.ondrel
    QString hiddenDirPath(const QString &storagePath) const { return metaRootPath(storagePath); }
    QString dbDirPath(const QString &storagePath) const;       // P/.ondrel/db
    QString linkageFilePath(const QString &storagePath) const; // P/.ondrel/linkage.json
    QString contextFilePath(const QString &storagePath) const; // P/.ondrel/context.json
    QString coversDirPath(const QString &storagePath) const;   // P/.ondrel/covers

    // Creates the storage folder (not for a document-provider path), its metadata root and
    // the "db" folder, each only when missing. Throws FileError. Returns the storage path.
    QString ensureStorageDirectory(const QString &storagePath) const;

    // nullopt for a document-provider path, a missing or blank file, content that is not a
    // JSON object, or any read or decode error.
    std::optional<Linkage> readLinkage(const QString &storagePath) const;

    // Writes "linkage.json" atomically, creating the metadata root when missing. Nothing for
    // a document-provider path. Throws FileError, also when the storage folder itself does
    // not exist (a detached disk): the link file is never written into an empty mount point.
    void writeLinkage(const QString &storagePath, const std::optional<QString> &linkedVaultId,
                      const QString &localStorageId) const;

    QString storageNameFromPath(const QString &storagePath) const;

    // Deletes the metadata root with everything in it; with deleteFolder (and not a
    // document-provider path) then the storage folder itself. Errors are ignored.
    void deleteStorageData(const QString &storagePath, bool deleteFolder) const;

private:
    const platform::PathRules &m_rules;
};

} // namespace ondrel::services
