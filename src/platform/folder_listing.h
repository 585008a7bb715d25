#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace ondrel::platform {

// One folder shown by a folder dialog: a subfolder or a usual place.
struct FolderEntry
{
    enum class Kind { Folder, Home, Music, Root, Drive };
    QString name; // the folder's own name (a drive's volume name)
    QString path; // absolute, with '/' separators
    Kind kind = Kind::Folder;
    bool operator==(const FolderEntry &) const = default;
};

// The subfolders of one folder, as a folder dialog lists them.
struct FolderListing
{
    QString path;                  // the folder listed (cleaned, absolute)
    bool isFolder = false;         // it exists and is a folder
    bool readable = false;         // its entries could be read
    QList<FolderEntry> subfolders; // visible subfolders, in the user's collation order
    bool operator==(const FolderListing &) const = default;
};

// These touch the file system and may wait on a slow or stale disk: call them on a worker
// thread. Any thread; no shared state.

// Lists `path`: its subfolders that are not hidden, sorted by name as the user's language
// sorts (digits by value).
FolderListing listSubfolders(const QString &path);

// The first of `candidates` that is a folder, listed; else the home folder, listed.
FolderListing listFirstExistingFolder(const QStringList &candidates);

// The usual places: the home folder, the music folder when it exists, the file system's
// root, and mounted drives and volumes (removable media, other disks).
QList<FolderEntry> usualPlaces();

// Where a folder dialog opens, best first: the parent of the folder chosen last (when there
// is one), the user's music folder, the home folder. No file system access but the user's
// folder settings; whether each exists is for the dialog to find out.
QStringList folderPickerStartCandidates(const QString &lastChosenFolder);

} // namespace ondrel::platform
