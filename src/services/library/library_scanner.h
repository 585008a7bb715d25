#pragma once

#include "services/library/file_fingerprint.h"
#include "services/settings/json_file.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace ondrel::services {

// The storage folder itself could not be opened. The whole scan fails with it; nothing is
// written. (Entries below it that cannot be listed are skipped, see listAudioFilesNow.)
class ListingError : public FileError
{
public:
    using FileError::FileError;
};

// A scan was cancelled (its storage is being closed or replaced). Not a failure: nothing was
// written.
class ScanCancelled : public std::runtime_error
{
public:
    ScanCancelled() : std::runtime_error("The scan was cancelled") {}
};

// The worker-side half of a library scan: listing a storage folder, and reading the tags and
// writing the cover of each listed file. The controller matches files to tracks and applies
// the results on the UI thread; nothing here touches the database or any state.
//
// Stateless. listAudioFilesNow() and readFileNow() may run on any thread.
class LibraryScanner
{
public:
    // One listed file as the scan reads it.
    struct FileJob
    {
        QString path;         // absolute, as listed
        QString relativePath; // the stored track path
        qint64 modifiedMs = 0;
    };

    // What to do with a track's artwork.
    enum class Artwork {
        Keep,  // the file could not be read: the track keeps its artwork
        Clear, // a tag without a usable cover: no artwork
        Set,   // `artworkPath` names the cover written for this file
    };

    struct FileResult
    {
        bool hasTag = false;           // the tag reader gave a record (a read error gives none)
        QString title;                 // repaired; the file name without extension when not usable
        std::optional<QString> artist; // repaired; nullopt when not usable
        std::optional<QString> album;  // repaired like the artist, and so is the album artist
        std::optional<QString> albumArtist;
        std::optional<int> trackNumber;
        std::optional<qint64> durationMs;
        Artwork artwork = Artwork::Keep;
        std::optional<QString> artworkPath; // relative to the storage, for Artwork::Set
        std::exception_ptr error;           // a failure that must fail the scan (not a tag read error)
    };

    // The cover file that handling this file deletes, given the cover of the track it was
    // matched to (nullopt for a new file): the old cover when the file has none any more or
    // has another one. Deletions are collected and carried out in listing order after all
    // covers are written (see applyCoverDeletions), so the outcome does not depend on which
    // worker finished first.
    static std::optional<QString> replacedArtwork(const FileResult &result,
                                                  const std::optional<QString> &oldArtworkPath);

    // Folders deeper than this below the storage folder are not listed.
    static constexpr std::size_t kMaxFolderDepth = 64;

    // Files under `rootPath`, recursively, without following links: regular files with an
    // audio extension (any case), outside folders named ".ondrel" or "_ondrel", sorted by
    // path in UTF-16 code units. Paths keep the file system's bytes (platform::NativeFileName).
    // An empty list when the root does not exist; throws ListingError when the root cannot be
    // opened. One bad entry never fails the listing: a subfolder that cannot be opened or read
    // (lost+found, no descriptors left), a file that vanished before its status was read, and
    // folders nested deeper than kMaxFolderDepth are skipped and logged ("Skipped while
    // listing:"). The walk is iterative and holds at most kMaxFolderDepth + 2 descriptors.
    // `onListed` (optional) is told of the files in listing order while the listing goes on,
    // with the list so far and the index of the first file not told of before.
    // `beforeStat` (optional, for tests) is called with a file's path just before its status
    // is read.
    using ListedCallback = std::function<void(const QList<FileMeta> &files, qsizetype from)>;
    using BeforeStat = std::function<void(const QString &path)>;
    static QList<FileMeta> listAudioFilesNow(const QString &rootPath, const ListedCallback &onListed = {},
                                             const BeforeStat &beforeStat = {});

    // Reads one file's tags and writes its cover into storagePath/.ondrel/covers when
    // missing. Never throws: tag read errors give hasTag false, other failures land in
    // `error`.
    static FileResult readFileNow(const FileJob &job, const QString &storagePath);
    // readFileNow over files handed in as they are listed, on as many threads as there are
    // cores, each result given to a consumer on another thread as soon as it and all results
    // before it are ready: the consumer works through them in job order while later files are
    // still being listed and read. Workers run on Qt's global thread pool and never wait
    // there: a worker that finds no file left ends, and append() starts new ones.
    class ReadBatch : public std::enable_shared_from_this<ReadBatch>
    {
    public:
        static std::shared_ptr<ReadBatch> create(QString storagePath);
        ~ReadBatch();

        // Adds files after those added before and starts workers for them. Any thread.
        void append(const QList<FileJob> &jobs);
        // No files follow. Any thread.
        void finishAppending();
        // Whether the files added so far are exactly these, in this order.
        bool holds(const QList<FileMeta> &files) const;
        // Blocks until the result of job `index` is ready; the job must be added (or follow
        // before finishAppending). Throws ScanCancelled when the batch is cancelled before
        // that result is ready. Not on a thread of the global pool.
        const FileResult &wait(qsizetype index);
        // Stops handing out files that no worker has begun; results not ready stay empty, and
        // wait() for one of them throws ScanCancelled.
        void cancel();
        // Blocks until every worker has stopped (call after cancel() or once every result is
        // ready), then gives all results in job order. Not on a thread of the global pool.
        QList<FileResult> takeResults();

    private:
        explicit ReadBatch(QString storagePath);
        void work();

        static constexpr qsizetype kChunk = 8; // files a worker claims at a time
        const QString m_storagePath;
        const int m_maxWorkers;
        mutable std::mutex m_mutex;
        std::condition_variable m_changed;
        // Guarded by m_mutex; deques keep elements in place while growing.
        std::deque<FileJob> m_jobs;
        std::deque<FileResult> m_results;
        std::deque<char> m_ready;
        qsizetype m_next = 0; // first job no worker has claimed
        int m_active = 0;     // running workers
        bool m_appending = true;
        bool m_cancelled = false;
    };

    // Deletes the covers that the files replaced (`replaced`, in listing order, one per
    // result), except a cover that a later file in the list saved again: the folder ends up as
    // if each file had been handled in turn. File errors are ignored.
    static void applyCoverDeletions(const QList<FileResult> &results, const QList<std::optional<QString>> &replaced,
                                    const QString &storagePath);
};

} // namespace ondrel::services
