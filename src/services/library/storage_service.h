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
//
// The metadata folder rule: ".ondrel" and the folders and files used in it are used only when
// they are real folders and regular files inside the storage. A symbolic link (or a FIFO, a
// device, ...) in their place is refused like an unreadable file, never followed for reading,
// writing or deleting. metaFolder() checks the folders; the files are checked where they are
// read and written (json_file, the database).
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

    // The metadata root (empty `name`) or its folder `name` ("db", "covers"), after checking
    // that each level is a real folder. With `create`, missing levels are made (never the
    // storage folder itself: a detached disk's empty mount point is not filled). Throws
    // FileError for a level that is a link or not a folder, or that cannot be made.
    QString metaFolder(const QString &storagePath, const QString &name, bool create) const;

    // Creates the storage folder (not for a document-provider path), its metadata root and
    // the "db" folder, each only when missing. Throws FileError. Returns the storage path.
    QString ensureStorageDirectory(const QString &storagePath) const;

    // nullopt for a document-provider path, a missing or blank file, content that is not a
    // JSON object, or any read or decode error (a link or FIFO in the file's place, a file over
    // the size limit). A file that exists but cannot be used is logged.
    std::optional<Linkage> readLinkage(const QString &storagePath) const;

    // Writes "linkage.json" atomically, creating the metadata root when missing. Nothing for
    // a document-provider path. Throws FileError, also when the storage folder itself does
    // not exist (a detached disk): the link file is never written into an empty mount point.
    // A file there that exists but is not a JSON object is kept beside it first
    // ("linkage.json.unreadable").
    void writeLinkage(const QString &storagePath, const std::optional<QString> &linkedVaultId,
                      const QString &localStorageId) const;

    QString storageNameFromPath(const QString &storagePath) const;

    // Deletes the metadata root with everything in it; with deleteFolder (and not a
    // document-provider path) then the storage folder itself. Errors are ignored. A link is
    // deleted as a link: what it points to is never entered.
    void deleteStorageData(const QString &storagePath, bool deleteFolder) const;

private:
    const platform::PathRules &m_rules;
};

} // namespace ondrel::services
