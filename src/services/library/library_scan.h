#pragma once

#include "models/playlist.h"
#include "models/storage_info.h"
#include "models/track.h"
#include "services/library/library_scanner.h"
#include "services/library/storage_service.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QCoroTask>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace ondrel::platform {
class Clock;
}

namespace ondrel::services {

class LibraryStore;
class TrackPaths;

// The folder scan of a storage, on its library store.
//
// A scan lists the storage folder on a worker and compares the listing's fingerprint with the
// library's. When the folder changed (or no fingerprint is stored, the library is empty, the
// scan is forced, or the database asks for its tags to be read once more after an upgrade:
// LibraryDatabase::tagRereadPending) it reads the tags and writes the cover of every listed
// file on worker threads (as many as cores; already while listing when the scan cannot stop
// early), and the database thread, in listing order as results come in, matches files to tracks (by path, else a moved
// file by size and modification time), marks vanished files and writes all of it in one
// transaction. Then the caller takes the library as written, old covers are deleted, the
// caller saves its context and a "track_upsert" is recorded per new or changed track (for a
// storage linked to a vault). A storage folder that is gone while the library has tracks (a
// detached disk) changes nothing.
//
// A scan belongs to its storage: every database job of it checks that the open database is
// still that storage's (opened from its folder) and otherwise stops without writing, so a
// scan never reads or writes another storage's library. cancel() stops the running scan at its
// next step (the listing, the reading and a write waiting for read results all stop); a scan
// that was cancelled or lost its database ends with none and writes nothing. The "track_upsert"
// operations are recorded in the transaction that writes the tracks.
//
// Threads: run on the UI thread; one scan at a time (the caller makes sure). After the object
// is gone a scan in flight stops at its next step.
class LibraryScan : public QObject
{
    Q_OBJECT
public:
    // What a scan that got past the fingerprint check changed.
    struct Summary
    {
        qsizetype files = 0;   // listed audio files
        qsizetype added = 0;   // new tracks
        qsizetype updated = 0; // known tracks with a recorded change
        qsizetype missing = 0; // tracks whose file vanished
        bool operator==(const Summary &) const = default;
    };

    // The caller's library when the scan begins.
    struct Start
    {
        models::StorageInfo storage;
        bool force = false;
        std::optional<QString> lastHash;    // the folder's fingerprint as the library knows it
        std::optional<qint64> knownTrackId; // a track of the library; none when it is empty
    };

    // The library as the scan wrote it.
    struct Written
    {
        QList<models::Track> tracks; // newest first
        QList<models::Playlist> playlists;
        QString fingerprint;
    };

    LibraryScan(LibraryStore &store, StorageService storage, const TrackPaths &paths, platform::Clock &clock,
                QObject *parent = nullptr);

    // Runs one scan. `apply` takes the written library into the caller's state at once (before
    // any later database job's result reaches the UI thread, so an edit made right after the
    // write is never shown undone); `saveContext` then saves the caller's context. Gives what
    // the scan changed, or none when it stopped early. Failures reach the caller.
    QCoro::Task<std::optional<Summary>> run(Start start, std::function<void(Written)> apply,
                                            std::function<QCoro::Task<>()> saveContext);

    // Stops the running scan, if any, at its next step. UI thread.
    void cancel();

    // For tests: called on the listing worker with each file's path before its status is read
    // (a test blocks here to hold a scan in its listing).
    void setBeforeStat(LibraryScanner::BeforeStat beforeStat) { m_beforeStat = std::move(beforeStat); }

Q_SIGNALS:
    // A scan has read the library it is going to write over (a later change by anyone is
    // one the write must keep). Lets tests order other work against a running scan.
    void libraryRead();

private:
    QCoro::Task<std::optional<Summary>> runOwned(Start start, std::function<void(Written)> apply,
                                                 std::function<QCoro::Task<>()> saveContext);

    LibraryStore &m_store;
    StorageService m_storage;
    const TrackPaths &m_paths;
    platform::Clock &m_clock;
    LibraryScanner::BeforeStat m_beforeStat;
    // The running scan's cancellation flag and read batch (none between scans).
    std::shared_ptr<std::atomic_bool> m_cancelled;
    std::shared_ptr<LibraryScanner::ReadBatch> m_batch;
};

} // namespace ondrel::services
