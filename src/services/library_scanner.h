#pragma once

#include "services/file_fingerprint.h"
#include "services/json_file.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <optional>

namespace ondrel::services {

// A folder of a storage could not be listed (a subfolder that cannot be opened or read).
// The whole scan fails with it; nothing is written.
class ListingError : public FileError
{
public:
    using FileError::FileError;
};

// The worker-side half of a library scan: listing a storage folder, and reading the tags and
// writing the cover of each listed file. The controller matches files to tracks and applies
// the results on the UI thread; nothing here touches the database or any state.
//
// Stateless. listAudioFilesNow() and readFileNow() may run on any thread; the awaitable
// forms hand the work to Qt's global thread pool and resume on the caller's thread.
class LibraryScanner
{
public:
    // One listed file as the scan reads it. `oldArtworkPath` is the cover of the track the
    // file was matched to (nullopt for a new file).
    struct FileJob
    {
        QString path;         // absolute, as listed
        QString relativePath; // the stored track path
        qint64 modifiedMs = 0;
        std::optional<QString> oldArtworkPath;
    };

    // What to do with a track's artwork.
    enum class Artwork {
        Keep,  // the file could not be read: the track keeps its artwork
        Clear, // a tag without a usable cover: no artwork
        Set,   // `artworkPath` names the cover written for this file
    };

    // A cover file that the sequential scan would delete at this file's turn. Deletions are
    // collected and carried out in listing order after all covers are written (see
    // applyCoverDeletions), so the outcome does not depend on which worker finished first.
    struct FileResult
    {
        bool hasTag = false; // the tag reader gave a record (a read error gives none)
        QString title;                 // repaired; the file name without extension when not usable
        std::optional<QString> artist; // repaired; nullopt when not usable
        std::optional<qint64> durationMs;
        Artwork artwork = Artwork::Keep;
        std::optional<QString> artworkPath; // relative to the storage, for Artwork::Set
        std::optional<QString> deletedArtwork; // the old cover to delete, if any
        std::exception_ptr error; // a failure that must fail the scan (not a tag read error)
    };

    // Files under `rootPath`, recursively, without following links: regular files with an
    // audio extension (any case), outside folders named ".ondrel" or "_ondrel", sorted by
    // path in UTF-16 code units. An empty list when the root does not exist. Throws
    // ListingError when a folder cannot be read.
    static QList<FileMeta> listAudioFilesNow(const QString &rootPath);
    static QCoro::Task<QList<FileMeta>> listAudioFiles(QString rootPath);

    // Reads one file's tags and writes its cover into storagePath/.ondrel/covers when
    // missing. Never throws: tag read errors give hasTag false, other failures land in
    // `error`.
    static FileResult readFileNow(const FileJob &job, const QString &storagePath);
    // readFileNow over all jobs on as many threads as there are cores; results in job order.
    static QCoro::Task<QList<FileResult>> readFiles(QList<FileJob> jobs, QString storagePath);

    // Deletes the covers that `results` asked to delete, except a cover that a later file in
    // the list saved again: the folder ends up as if each file had been handled in turn.
    // File errors are ignored.
    static void applyCoverDeletions(const QList<FileResult> &results, const QString &storagePath);
};

} // namespace ondrel::services
