/*
 * Supplies a folder picker with its data: the subfolders of a path, the usual places to jump to,
 * and the folders to try first. Paths pass through cleanAbsolute(), so that they can be compared
 * as plain text. The start candidates come in order of preference, the form
 * listFirstExistingFolder() expects. The disk is read anew on each call and nothing is cached.
 */
#include "folder_listing.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace ondrel::platform {
namespace {

// Only tidies the text: a relative path stays relative, which is why listSubfolders() checks for
// an absolute one.
QString cleanAbsolute(const QString &path) { return QDir::cleanPath(QDir::fromNativeSeparators(path)); }

// Mount points that hold the user's other disks and removable media; the rest of the mounted
// file systems (system, bind mounts of single files, snaps) are no place to keep music.
bool isUserVolume(const QString &root)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(root);
    return true;
#else
    // The closing slash limits matches to what lies below these folders: "/mnt/disk" passes,
    // "/mnt" does not.
    static const QStringList prefixes{u"/media/"_s, u"/mnt/"_s, u"/run/media/"_s, u"/Volumes/"_s};
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const QString &p) { return root.startsWith(p); });
#endif
}

// Names compared as people read them: runs of digits by value ("Disc 2" before "Disc 10"),
// the rest as the user's language sorts it. (QCollator's numeric mode is missing where Qt
// collates without ICU.)
int compareNames(const QCollator &collator, QStringView a, QStringView b)
{
    // Both names are cut into runs of digits and of other characters, and the first differing pair
    // of runs decides. For "Disc 2" and "Disc 10" the run "Disc " ties, then 2 against 10 gives
    // -1.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = a[i].isDigit();
        const bool digitB = b[j].isDigit();
        qsizetype endA = i;
        while (endA < a.size() && a[endA].isDigit() == digitA)
            ++endA;
        qsizetype endB = j;
        while (endB < b.size() && b[endB].isDigit() == digitB)
            ++endB;
        QStringView runA = a.sliced(i, endA - i);
        QStringView runB = b.sliced(j, endB - j);
        int order = 0;
        if (digitA && digitB) {
            // Without leading zeros the longer run is the larger number, and equal lengths compare
            // as text. Nothing is converted to an integer, so long runs cannot overflow. One digit
            // is kept, so "000" becomes "0".
            while (runA.size() > 1 && runA.front() == u'0')
                runA = runA.sliced(1);
            while (runB.size() > 1 && runB.front() == u'0')
                runB = runB.sliced(1);
            order = runA.size() != runB.size() ? (runA.size() < runB.size() ? -1 : 1) : runA.compare(runB);
        } else {
            order = collator.compare(runA, runB);
        }
        if (order != 0)
            return order;
        i = endA;
        j = endB;
    }
    // All compared runs tied, so the name with characters left sorts later: "Disc" against "Disc2"
    // gives 0 - 1 = -1.
    return (a.size() - i > 0) - (b.size() - j > 0);
}

} // namespace

FolderListing listSubfolders(const QString &path)
{
    FolderListing listing;
    // The flags are filled step by step, so a caller can tell a path that is no folder (both
    // false) from a folder that cannot be read (only isFolder true).
    listing.path = cleanAbsolute(path);
    const QFileInfo info(listing.path);
    if (!info.isAbsolute() || !info.isDir())
        return listing;
    listing.isFolder = true;
    QDir dir(listing.path);
    listing.readable = dir.isReadable();
    if (!listing.readable)
        return listing;
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    QList<FolderEntry> entries;
    entries.reserve(names.size());
    for (const QString &name : names)
        entries.append({name, dir.filePath(name), FolderEntry::Kind::Folder});
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names can tie, such as "Disc 1" and "Disc 01"; the stable sort leaves those in the order the
    // directory gave them.
    std::stable_sort(entries.begin(), entries.end(), [&collator](const FolderEntry &a, const FolderEntry &b) {
        return compareNames(collator, a.name, b.name) < 0;
    });
    listing.subfolders = std::move(entries);
    return listing;
}

FolderListing listFirstExistingFolder(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        if (candidate.isEmpty())
            continue;
        FolderListing listing = listSubfolders(candidate);
        // An unreadable folder is returned too, since only isFolder is asked for here.
        if (listing.isFolder)
            return listing;
    }
    return listSubfolders(QDir::homePath());
}

QList<FolderEntry> usualPlaces()
{
    QList<FolderEntry> places;
    const QString home = cleanAbsolute(QDir::homePath());
    places.append({QFileInfo(home).fileName(), home, FolderEntry::Kind::Home});
    const QString music = cleanAbsolute(QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
    // The music location can be the home folder itself, which is already listed.
    if (!music.isEmpty() && music != home && QFileInfo(music).isDir())
        places.append({QFileInfo(music).fileName(), music, FolderEntry::Kind::Music});
#if !defined(Q_OS_WIN)
    places.append({u"/"_s, u"/"_s, FolderEntry::Kind::Root});
#endif
    // Collected apart, so that sorting the drives leaves the fixed places in front.
    QList<FolderEntry> drives;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        const QString root = cleanAbsolute(volume.rootPath());
        if (!isUserVolume(root) || !QFileInfo(root).isDir())
            continue;
        QString name = volume.displayName();
        // Without a label of its own a volume takes the last segment of its path, so "/media/usb"
        // shows as "usb". A root such as "C:/" has no such segment and is shown whole.
        if (name.isEmpty() || name == volume.rootPath())
            name = QFileInfo(root).fileName().isEmpty() ? QDir::toNativeSeparators(root) : QFileInfo(root).fileName();
        drives.append({name, root, FolderEntry::Kind::Drive});
    }
    std::sort(drives.begin(), drives.end(), [](const FolderEntry &a, const FolderEntry &b) { return a.path < b.path; });
    places.append(drives);
    return places;
}

QStringList folderPickerStartCandidates(const QString &lastChosenFolder)
{
    QStringList candidates;
    // A content URI is not a file path and has no parent folder to open.
    if (!lastChosenFolder.isEmpty() && !lastChosenFolder.startsWith(u"content://"_s)) {
        const QString last = cleanAbsolute(lastChosenFolder);
        // Starting in the parent shows the last choice among its subfolders: "/music/rock" gives
        // "/music". A bare relative name gives ".", which the next check drops.
        const QString parent = QFileInfo(last).path();
        if (QFileInfo(parent).isAbsolute())
            candidates.append(parent);
    }
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty())
        candidates.append(cleanAbsolute(music));
    candidates.append(cleanAbsolute(QDir::homePath()));
    // Keeps the first of equal paths, so the order of preference holds.
    candidates.removeDuplicates();
    return candidates;
}

} // namespace ondrel::platform
