// The listing and the per-file work run on worker threads; matching files to tracks and the
// write run on the store's database thread, in listing order as the read results come in.
#include "library_scan.h"

#include "config/log_categories.h"
#include "models/outbox_entry.h"
#include "models/playlist.h"
#include "platform/clock.h"
#include "platform/path_rules.h"
#include "services/library/library_store.h"
#include "services/library/library_database.h"
#include "services/library/library_scanner.h"
#include "services/library/tag_reader.h"
#include "services/common/random_id.h"
#include "services/library/track_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QtConcurrent>
#include <QCoroFuture>

#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <type_traits>

namespace ondrel::services {

using namespace Qt::StringLiterals;
using models::StorageInfo;
using models::Timestamp;
using models::Playlist;
using models::Track;

namespace {

qint64 floorMs(Timestamp t) { return std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count(); }

Timestamp timestampFromMs(qint64 ms) { return models::timestampFromMicros(ms * 1000); }

QString sizeTimeKey(qint64 size, qint64 modifiedMs)
{
    return QString::number(size) + u':' + QString::number(modifiedMs);
}

// What the worker learns about the folder before anything is compared.
struct Listing
{
    QList<FileMeta> files;
    QList<QString> relativePaths; // the stored path of each file
    QString fingerprint;
    bool folderExists = true; // checked only when nothing was listed
    std::exception_ptr error;
};

// Files matched to the tracks of the library: by stored path, else (a moved or renamed file)
// the first track with the same size and modification time whose own file is not listed and
// that no earlier file took.
struct Matching
{
    QList<QString> existingPaths; // normalised path of each existing track
    QList<QString> relativePaths; // stored path of each file
    QList<QString> formats;       // extension of each file, lower case, without the dot
    QList<qsizetype> matches;     // index into existing, or -1 for a new file
};

// The extension of a file name (not a path), lower case, without the dot; the known audio
// formats share one string each.
QString formatOfName(QStringView name)
{
    qsizetype firstNonDot = 0;
    while (firstNonDot < name.size() && name[firstNonDot] == u'.')
        ++firstNonDot;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < firstNonDot)
        return QString();
    const QStringView extension = name.mid(dot + 1);
    static const QStringList known = [] {
        QStringList formats;
        for (const QString &dotted : TagReader::audioExtensions())
            formats.push_back(dotted.mid(1));
        return formats;
    }();
    for (const QString &format : known) {
        if (extension.compare(format, Qt::CaseInsensitive) == 0)
            return format;
    }
    return extension.toString().toLower();
}

// The stored path of a listed file. The listing joins the root and plain entry names, so
// below a normalised root a file's stored path is the rest of its path; anything else takes
// the general rule.
class StoredPaths
{
public:
    StoredPaths(const TrackPaths &paths, const QString &root) : m_paths(paths), m_root(root)
    {
        const platform::PathRules &rules = paths.rules();
        if (!root.isEmpty() && rules.normalize(root) == root && !rules.isSeparator(root.back()))
            m_prefix = root + rules.separator();
    }
    QString of(const QString &listedPath) const
    {
        const bool plain =
            !m_prefix.isEmpty() && listedPath.startsWith(m_prefix) && listedPath.size() > m_prefix.size();
        return plain ? listedPath.mid(m_prefix.size()) : m_paths.normalizeTrackPath(listedPath, m_root);
    }

private:
    const TrackPaths &m_paths;
    QString m_root;
    QString m_prefix;
};

Matching matchFiles(const TrackPaths &paths, const QList<Track> &existing, const QList<FileMeta> &files,
                    const QList<QString> &relativePaths, const QString &root)
{
    const platform::PathRules &rules = paths.rules();
    Matching m;
    m.existingPaths.resize(existing.size());
    QHash<QString, qsizetype> byPath;
    byPath.reserve(existing.size());
    QHash<QString, QList<qsizetype>> bySizeTime;
    for (qsizetype i = 0; i < existing.size(); ++i) {
        m.existingPaths[i] = paths.normalizeTrackPath(existing[i].path, root);
        byPath.insert(m.existingPaths[i], i);
        bySizeTime[sizeTimeKey(existing[i].size, floorMs(existing[i].modifiedAt))].push_back(i);
    }

    m.relativePaths = relativePaths;
    m.formats.resize(files.size());
    QSet<QString> listed;
    if (!existing.isEmpty())
        listed.reserve(files.size());
    for (qsizetype f = 0; f < files.size(); ++f) {
        // The extension of the last segment is that of the path (a listed file never ends in
        // a separator); looking at the name alone saves splitting the whole path.
        const QString &rel = m.relativePaths[f];
        qsizetype nameStart = rel.size();
        while (nameStart > 0 && !rules.isSeparator(rel[nameStart - 1]))
            --nameStart;
        const bool plainRelative = !rel.isEmpty() && !rules.isSeparator(rel[0]) && !(rel.size() > 1 && rel[1] == u':');
        m.formats[f] = !plainRelative || nameStart == 0 || nameStart == rel.size()
                           ? rules.extension(rel).mid(1).toLower()
                           : formatOfName(QStringView(rel).mid(nameStart));
        if (!existing.isEmpty())
            listed.insert(m.relativePaths[f]);
    }

    m.matches.fill(-1, files.size());
    QSet<qsizetype> taken;
    for (qsizetype f = 0; f < files.size(); ++f) {
        qsizetype match = byPath.value(m.relativePaths[f], -1);
        if (match < 0) {
            const auto candidates = bySizeTime.constFind(sizeTimeKey(files[f].size, files[f].modifiedMs));
            if (candidates != bySizeTime.constEnd()) {
                for (qsizetype candidate : *candidates) {
                    if (!listed.contains(m.existingPaths[candidate]) && !taken.contains(candidate)) {
                        match = candidate;
                        taken.insert(candidate);
                        break;
                    }
                }
            }
        }
        m.matches[f] = match;
    }
    return m;
}

// The library as the scan found it in the database.
struct LoadedForScan
{
    QList<Track> existing; // storage order
    LibraryDatabase::ChangeMark changeMark;
    std::optional<QString> dbDir;
};

// Everything the database write of a scan needs besides the read results.
struct ScanPlan
{
    QList<Track> existing; // the library when the scan began, in storage order
    LibraryDatabase::ChangeMark changeMarkAtLoad;
    std::optional<QString> dbDirAtLoad;
    QList<FileMeta> files;
    Matching matching;
    Timestamp now;       // addedAt of new tracks and createdAt of the outbox entries
    StorageInfo storage; // the scanned storage
    QString dbDir;       // its database folder: the scan writes only there
    std::shared_ptr<std::atomic_bool> cancelled;
    bool recordsUpserts = false; // the storage is linked to a vault: "track_upsert" is recorded
};

struct ScanWrite
{
    LibraryScan::Summary summary;
    QList<Track> tracks; // the library after the write, newest first
    QList<Playlist> playlists;
    QList<LibraryScanner::FileResult> results;
    QList<std::optional<QString>> replacedArtwork; // per result: the old cover it replaced
};

// The track a listed file becomes: a new one, or the matched one updated from the file.
// `changed` tells whether it is new or differs from the matched track in a recorded field.
Track trackForFile(const ScanPlan &plan, qsizetype f, const LibraryScanner::FileResult &result, bool &changed)
{
    const FileMeta &file = plan.files[f];
    const qsizetype match = plan.matching.matches[f];
    std::optional<QString> artwork = match >= 0 ? plan.existing[match].artworkPath : std::nullopt;
    if (result.artwork == LibraryScanner::Artwork::Set)
        artwork = result.artworkPath;
    else if (result.artwork == LibraryScanner::Artwork::Clear)
        artwork.reset();

    Track track;
    if (match < 0) {
        track.trackUid = newUuid();
        track.addedAt = plan.now;
        changed = true;
    } else {
        track = plan.existing[match];
        if (track.trackUid.isEmpty())
            track.trackUid = newUuid();
        if (!(track.size == file.size && floorMs(track.modifiedAt) == file.modifiedMs))
            track.contentSha256.reset();
    }
    track.path = plan.matching.relativePaths[f];
    track.title = result.title;
    track.artist = result.artist;
    // Kept on this device only: no change of these is recorded for the sync service.
    track.album = result.album;
    track.albumArtist = result.albumArtist;
    track.trackNumber = result.trackNumber;
    track.artworkPath = artwork;
    track.modifiedAt = timestampFromMs(file.modifiedMs);
    track.size = file.size;
    track.format = plan.matching.formats[f];
    track.durationMs = result.durationMs;
    track.hasLocalFile = true;
    track.storageReady = true;
    if (match >= 0) {
        const Track &previous = plan.existing[match];
        changed = track.path != previous.path || track.title != previous.title || track.artist != previous.artist
                  || track.size != previous.size || track.modifiedAt != previous.modifiedAt
                  || track.format != previous.format || track.durationMs != previous.durationMs
                  || track.contentSha256 != previous.contentSha256;
    }
    return track;
}

// Whether the open database is the scanned storage's own (a storage change may have closed it
// or opened another one meanwhile).
bool ownsOpenDatabase(const LibraryDatabase &db, const QString &dbDir) { return db.isOpen() && db.dbDir() == dbDir; }

// Database thread: matches the listed files to the library, applies the read results in
// listing order as they arrive and writes them, with the tracks whose file vanished, in one
// transaction; the rows are written while later files are still being read. Then gives the
// library as it now stands.
ScanWrite writeScan(LibraryDatabase &db, ScanPlan &plan, const TrackPaths &paths, const QList<QString> &relativePaths,
                    const QString &root, LibraryScanner::ReadBatch &batch)
{
    struct CancelOnFailure
    {
        LibraryScanner::ReadBatch &batch;
        bool done = false;
        ~CancelOnFailure()
        {
            if (!done) {
                batch.cancel();
                batch.takeResults();
            }
        }
    } cancelOnFailure{batch};

    if (plan.cancelled->load() || !ownsOpenDatabase(db, plan.dbDir) || db.dbDir() != plan.dbDirAtLoad)
        throw ScanCancelled();

    ScanWrite out;
    out.summary.files = plan.files.size();
    const QList<Track> &existing = plan.existing;
    QList<Track> written; // every listed file's track, with its id
    written.reserve(plan.files.size());
    QList<bool> updatedExisting;
    QSet<QString> seen; // stored paths of the listed files (needed only to find missing tracks)
    QList<Track> missing;
    QList<Track> upserts; // new and changed tracks, for the outbox (of a linked storage)

    db.write([&] {
        // Something was written since the scan loaded the library (an edit, another program):
        // the scan matches against the library as it is now, inside its own transaction, so it
        // never writes back a track deleted meanwhile or an older copy of a changed one.
        if (db.changeMark() != plan.changeMarkAtLoad)
            plan.existing = db.allTracks();
        plan.matching = matchFiles(paths, existing, plan.files, relativePaths, root);
        updatedExisting.fill(false, existing.size());
        if (!existing.isEmpty())
            seen.reserve(plan.files.size());

        LibraryDatabase::TrackWriter writer(db);
        for (qsizetype f = 0; f < plan.files.size(); ++f) {
            const LibraryScanner::FileResult &result = batch.wait(f);
            if (result.error)
                std::rethrow_exception(result.error);
            if (!existing.isEmpty())
                seen.insert(plan.matching.relativePaths[f]);
            const qsizetype match = plan.matching.matches[f];
            bool changed = false;
            Track track = trackForFile(plan, f, result, changed);
            if (match >= 0)
                updatedExisting[match] = true;
            if (changed) {
                if (plan.recordsUpserts)
                    upserts.push_back(track);
                ++(match < 0 ? out.summary.added : out.summary.updated);
            }
            // Every listed file's row is written, also an unchanged one (its uid may be new).
            track.id = writer.put(track);
            written.push_back(std::move(track));
        }

        // Tracks whose file is gone stay, marked as missing; nothing is recorded for them.
        for (qsizetype i = 0; i < existing.size(); ++i) {
            // An updated track took a listed path; the others keep theirs.
            if (updatedExisting[i] || seen.contains(plan.matching.existingPaths[i]) || !existing[i].hasLocalFile)
                continue;
            Track track = existing[i];
            track.hasLocalFile = false;
            writer.put(track);
            missing.push_back(std::move(track));
        }

        // Recorded with the tracks, in their transaction: a scan never writes tracks without
        // the operations that announce them.
        QList<LibraryStore::OutboxOp> ops;
        ops.reserve(upserts.size());
        for (const Track &track : std::as_const(upserts))
            ops.push_back(
                {QString::fromLatin1(models::OutboxOp::trackUpsert), models::outbox_payload::trackUpsert(track)});
        LibraryStore::recordOutbox(db, plan.storage, ops, plan.now);
        // Every listed file's tags were read just now.
        db.clearTagReread();
    });
    out.summary.missing = missing.size();
    out.results = batch.takeResults();
    out.replacedArtwork.reserve(out.results.size());
    for (qsizetype f = 0; f < out.results.size(); ++f) {
        const qsizetype match = plan.matching.matches[f];
        out.replacedArtwork.push_back(
            LibraryScanner::replacedArtwork(out.results[f], match >= 0 ? existing[match].artworkPath : std::nullopt));
    }
    cancelOnFailure.done = true;

    // The library is what the transaction found with this scan's rows in place: it is built
    // here rather than read back.
    out.tracks = std::move(written);
    QSet<qint64> replaced;
    replaced.reserve(out.tracks.size() + missing.size());
    for (const Track &track : std::as_const(out.tracks))
        replaced.insert(track.id);
    for (Track &track : missing)
        replaced.insert(track.id);
    out.tracks.append(std::move(missing));
    for (const Track &track : existing) {
        if (!replaced.contains(track.id))
            out.tracks.push_back(track);
    }
    std::stable_sort(out.tracks.begin(), out.tracks.end(), [](const Track &a, const Track &b) {
        return a.addedAt != b.addedAt ? a.addedAt > b.addedAt : a.id > b.id;
    });
    out.playlists = db.playlistsNewestFirst();
    return out;
}

// The covers folder, by the metadata folder rule (a link there is refused; covers then fail
// to be written, nothing else).
void makeCoversFolder(const StorageService &storage, const QString &root)
{
    try {
        storage.metaFolder(root, QStringLiteral("covers"), true);
    } catch (const FileError &) {
    }
}

} // namespace

LibraryScan::LibraryScan(LibraryStore &store, StorageService storage, const TrackPaths &paths, platform::Clock &clock,
                         QObject *parent)
    : QObject(parent), m_store(store), m_storage(storage), m_paths(paths), m_clock(clock)
{}

void LibraryScan::cancel()
{
    if (m_cancelled)
        m_cancelled->store(true);
    if (m_batch)
        m_batch->cancel();
}

QCoro::Task<std::optional<LibraryScan::Summary>> LibraryScan::run(Start start, std::function<void(Written)> apply,
                                                                  std::function<QCoro::Task<>()> saveContext)
{
    const StorageInfo storage = start.storage;
    const QString root = storage.path;
    QPointer<LibraryScan> self(this);
    const auto cancelled = std::make_shared<std::atomic_bool>(false);
    m_cancelled = cancelled;
    struct Running
    {
        QPointer<LibraryScan> scan;
        std::shared_ptr<std::atomic_bool> cancelled;
        ~Running()
        {
            if (scan && scan->m_cancelled == cancelled) {
                scan->m_cancelled.reset();
                scan->m_batch.reset();
            }
        }
    } running{self, cancelled};
    try {
        QCoro::Task<std::optional<Summary>> scan = runOwned(std::move(start), std::move(apply), std::move(saveContext));
        co_return co_await std::move(scan);
    } catch (const ScanCancelled &) {
        qCDebug(lcLibrary) << "Scan of" << root << "cancelled";
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<LibraryScan::Summary>> LibraryScan::runOwned(Start start, std::function<void(Written)> apply,
                                                                       std::function<QCoro::Task<>()> saveContext)
{
    const StorageInfo storage = start.storage;
    bool force = start.force;
    QElapsedTimer elapsed;
    elapsed.start();
    QPointer<LibraryScan> self(this);
    const std::shared_ptr<std::atomic_bool> cancelled = m_cancelled;
    const QString root = storage.path;
    const QString dbDir = m_storage.dbDirPath(root);
    const auto stopIfCancelled = [&] {
        if (cancelled->load())
            throw ScanCancelled();
    };

    // When the scan cannot stop early for an unchanged folder (forced, or nothing known about
    // the folder yet), files are read while the listing goes on.
    const bool readWhileListing = force || !start.lastHash || start.lastHash->isEmpty() || !start.knownTrackId;
    std::shared_ptr<LibraryScanner::ReadBatch> batch = LibraryScanner::ReadBatch::create(root);
    m_batch = batch;
    // A scan that ends before its write stops the reading (files already begun finish on
    // their own; the workers keep the batch alive).
    struct BatchGuard
    {
        std::shared_ptr<LibraryScanner::ReadBatch> batch;
        ~BatchGuard()
        {
            if (batch)
                batch->cancel();
        }
    } batchGuard{batch};

    // The listing (worker) and a cheap look at whether the library has tracks (database pool)
    // run side by side: a track id the state knows that the database still holds proves it.
    QFuture<Listing> listingJob =
        QtConcurrent::run([root, storageService = m_storage, cancelled, paths = &m_paths, beforeStat = m_beforeStat,
                           streamTo = readWhileListing ? batch : nullptr] {
            // Errors are ignored (covers then fail to be written, nothing else). A storage folder
            // that is gone is not created again here: that would fill the empty mount point of a
            // detached disk and make every track look deleted.
            if (QFileInfo(root).isDir() && !cancelled->load())
                makeCoversFolder(storageService, root);
            Listing listing;
            const StoredPaths stored(*paths, root);
            try {
                LibraryScanner::ListedCallback onListed = [&](const QList<FileMeta> &files, qsizetype from) {
                    if (cancelled->load())
                        throw ScanCancelled();
                    QList<LibraryScanner::FileJob> jobs;
                    jobs.reserve(files.size() - from);
                    for (qsizetype i = from; i < files.size(); ++i) {
                        listing.relativePaths.push_back(stored.of(files[i].path));
                        jobs.push_back({files[i].path, listing.relativePaths.back(), files[i].modifiedMs});
                    }
                    if (streamTo)
                        streamTo->append(jobs);
                };
                listing.files = LibraryScanner::listAudioFilesNow(root, onListed, beforeStat);
                if (cancelled->load())
                    throw ScanCancelled();
                listing.fingerprint = FileFingerprint::forFiles(listing.files);
                if (listing.files.isEmpty())
                    listing.folderExists = QFileInfo(root).isDir();
            } catch (...) {
                listing.error = std::current_exception();
            }
            return listing;
        });
    struct Probe
    {
        bool provenNotEmpty = false;
        bool tagRereadPending = false; // an upgraded library: every file's tags are read once more
    };
    QFuture<Outcome<Probe>> probe = m_store.submit([knownId = start.knownTrackId, dbDir](LibraryDatabase &db) {
        if (!ownsOpenDatabase(db, dbDir))
            return Probe{};
        return Probe{knownId && db.track(*knownId).has_value(), db.tagRereadPending()};
    });
    Listing listing = co_await listingJob;
    Outcome<Probe> probed = co_await probe;
    if (!self)
        co_return std::nullopt;
    const Probe probeResult = probed.take();
    const bool provenNotEmpty = probeResult.provenNotEmpty;
    if (probeResult.tagRereadPending)
        force = true;
    if (listing.error)
        std::rethrow_exception(listing.error);
    stopIfCancelled();

    const auto stopsEarly = [&](bool hasTracks) {
        if (listing.files.isEmpty() && hasTracks && !listing.folderExists)
            return true; // a detached disk must not empty the library
        return !force && hasTracks && start.lastHash == listing.fingerprint;
    };
    if (provenNotEmpty && stopsEarly(true))
        co_return std::nullopt;

    QFuture<Outcome<LoadedForScan>> loadJob = m_store.submit([dbDir, cancelled](LibraryDatabase &db) {
        // Another storage's database (or none) is open: this scan has lost its library.
        if (cancelled->load() || !ownsOpenDatabase(db, dbDir))
            throw ScanCancelled();
        LoadedForScan loaded;
        loaded.existing = db.allTracks();
        loaded.changeMark = db.changeMark();
        loaded.dbDir = db.dbDir();
        return loaded;
    });
    Outcome<LoadedForScan> loadOutcome = co_await loadJob;
    if (!self)
        co_return std::nullopt;
    LoadedForScan loaded = loadOutcome.take();
    stopIfCancelled();
    if (stopsEarly(!loaded.existing.isEmpty()))
        co_return std::nullopt;
    Q_EMIT libraryRead();
    if (!self)
        co_return std::nullopt;

    // The files read while listing are exactly the listed ones, in order; otherwise (or when
    // nothing was read yet) the batch is given all of them now.
    if (!readWhileListing || !batch->holds(listing.files)) {
        batch->cancel();
        batch = LibraryScanner::ReadBatch::create(root);
        batchGuard.batch = batch;
        m_batch = batch;
        QList<LibraryScanner::FileJob> jobs;
        jobs.reserve(listing.files.size());
        for (qsizetype f = 0; f < listing.files.size(); ++f)
            jobs.push_back({listing.files[f].path, listing.relativePaths[f], listing.files[f].modifiedMs});
        batch->append(jobs);
    }
    batch->finishAppending();

    // The database pool matches every listed file to a track, then writes the results in
    // listing order as they come in (the global pool is busy reading).
    ScanPlan plan;
    plan.existing = std::move(loaded.existing);
    plan.changeMarkAtLoad = loaded.changeMark;
    plan.dbDirAtLoad = loaded.dbDir;
    plan.files = std::move(listing.files);
    plan.now = models::timestampFromDateTime(m_clock.nowUtc());
    plan.storage = storage;
    plan.dbDir = dbDir;
    plan.cancelled = cancelled;
    plan.recordsUpserts = LibraryStore::isLinked(storage);
    QFuture<Outcome<ScanWrite>> writeJob = m_store.submit(
        [paths = &m_paths, plan = std::move(plan), relativePaths = std::move(listing.relativePaths), root,
         batch](LibraryDatabase &db) mutable { return writeScan(db, plan, *paths, relativePaths, root, *batch); });
    Outcome<ScanWrite> writeOutcome = co_await writeJob;
    if (!self)
        co_return std::nullopt;
    batchGuard.batch.reset(); // the write waited for every worker
    ScanWrite written = writeOutcome.take();

    // From here on the scan has written its own library and is no longer cancelled: what
    // follows keeps that library consistent (its old covers go). `apply` and `saveContext`
    // are the caller's: it takes the result only while the storage is still selected.
    apply(Written{std::move(written.tracks), std::move(written.playlists), listing.fingerprint});
    if (!self)
        co_return std::nullopt;

    // Old covers go after all covers are written, in listing order.
    QFuture<Outcome<void>> deletions =
        runOnPool(QThreadPool::globalInstance(),
                  [results = std::move(written.results), replaced = std::move(written.replacedArtwork), root] {
                      LibraryScanner::applyCoverDeletions(results, replaced, root);
                  });
    Outcome<void> deleted = co_await deletions;
    if (!self)
        co_return std::nullopt;
    deleted.take();
    co_await saveContext();
    if (!self)
        co_return std::nullopt;
    const Summary summary = written.summary;
    qCDebug(lcLibrary) << "Scan of" << summary.files << "files took" << elapsed.elapsed() << "ms";
    co_return summary;
}

} // namespace ondrel::services
