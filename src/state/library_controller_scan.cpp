// The folder scan of LibraryController: the listing and the per-file work run on worker
// threads; matching files to tracks runs on the UI thread in listing order; database work runs
// on the controller's database pool.
#include "library_controller.h"
#include "state/pool_job.h"

#include "config/log_categories.h"
#include "models/outbox_entry.h"
#include "platform/clock.h"
#include "platform/path_rules.h"
#include "services/library_database.h"
#include "services/library_scanner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QtConcurrent>
#include <QCoroFuture>

#include <exception>
#include <type_traits>

namespace ondrel::state {

using namespace Qt::StringLiterals;
using models::StorageInfo;
using models::Timestamp;
using models::Track;
using services::FileMeta;
using services::LibraryScanner;

namespace {

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

qint64 floorMs(Timestamp t) { return std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count(); }

Timestamp timestampFromMs(qint64 ms) { return models::timestampFromMicros(ms * 1000); }

QString sizeTimeKey(qint64 size, qint64 modifiedMs) { return QString::number(size) + u':' + QString::number(modifiedMs); }

// What the worker learns about the folder before anything is compared.
struct Listing
{
    QList<FileMeta> files;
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

Matching matchFiles(const services::TrackPaths &paths, const QList<Track> &existing, const QList<FileMeta> &files,
                    const QString &root)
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

    // The listing joins the root and plain entry names, so below a normalised root a file's
    // stored path is the rest of its path; anything else takes the general rule.
    QString normalizedRoot = rules.normalize(root);
    const QString prefix = normalizedRoot == root && !rules.isSeparator(root.back())
        ? root + rules.separator()
        : QString();
    m.relativePaths.resize(files.size());
    m.formats.resize(files.size());
    QSet<QString> listed;
    listed.reserve(files.size());
    for (qsizetype f = 0; f < files.size(); ++f) {
        const QString &path = files[f].path;
        const bool plain = !prefix.isEmpty() && path.startsWith(prefix) && path.size() > prefix.size();
        m.relativePaths[f] = plain ? path.mid(prefix.size()) : paths.normalizeTrackPath(path, root);
        // The extension of the last segment is that of the path (a listed file never ends in
        // a separator); looking at the name alone saves splitting the whole path.
        const QString &rel = m.relativePaths[f];
        qsizetype nameStart = rel.size();
        while (nameStart > 0 && !rules.isSeparator(rel[nameStart - 1]))
            --nameStart;
        const bool plainRelative = !rel.isEmpty() && !rules.isSeparator(rel[0]) && !(rel.size() > 1 && rel[1] == u':');
        m.formats[f] = !plainRelative || nameStart == 0 || nameStart == rel.size()
            ? rules.extension(rel).mid(1).toLower()
            : rules.extension(rel.mid(nameStart)).mid(1).toLower();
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

} // namespace

QCoro::Task<> LibraryController::rescan(bool force) { co_await scanIfNeeded(force); }

QCoro::Task<> LibraryController::scanIfNeeded(bool force)
{
    if (!m_state.storage || m_scanInProgress)
        co_return;
    const StorageInfo storage = *m_state.storage;
    m_scanInProgress = true; // claimed before the first suspension so no second scan starts
    QPointer<LibraryController> self(this);
    services::LibraryDatabase *db = m_database.get();
    bool open = false;
    try {
        QFuture<Outcome<bool>> job = runOnPool(&m_databasePool, [db] { return db->isOpen(); });
        open = (co_await job).take();
    } catch (...) {
    }
    if (!self)
        co_return;
    if (!open || m_disposed) {
        m_scanInProgress = false;
        co_return;
    }

    LibraryState scanning = m_state;
    scanning.isScanning = true;
    emitState(std::move(scanning));

    std::optional<ScanSummary> summary;
    try {
        QCoro::Task<std::optional<ScanSummary>> scan = runScan(storage, force);
        summary = co_await std::move(scan);
    } catch (const std::exception &e) {
        if (self)
            qCWarning(lcLibrary).noquote() << u"Scan failed: "_s + QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    m_scanInProgress = false;
    LibraryState done = m_state;
    done.isScanning = false;
    emitState(std::move(done));
    if (summary)
        Q_EMIT scanCompleted(*summary);
}

QCoro::Task<std::optional<LibraryController::ScanSummary>> LibraryController::runScan(StorageInfo storage, bool force)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QPointer<LibraryController> self(this);
    services::LibraryDatabase *db = m_database.get();
    const QString root = storage.path;
    const QString coversDir = m_storageService.coversDirPath(root);

    // The listing (worker) and a cheap look at whether the library has tracks (database pool)
    // run side by side: a track id the state knows that the database still holds proves it.
    QFuture<Listing> listingJob = QtConcurrent::run([root, coversDir] {
        // Errors are ignored (covers then fail to be written, nothing else). A storage folder
        // that is gone is not created again here: that would fill the empty mount point of a
        // detached disk and make every track look deleted.
        if (QFileInfo(root).isDir())
            QDir().mkpath(coversDir);
        Listing listing;
        try {
            listing.files = LibraryScanner::listAudioFilesNow(root);
            listing.fingerprint = services::FileFingerprint::forFiles(listing.files);
            if (listing.files.isEmpty())
                listing.folderExists = QFileInfo(root).isDir();
        } catch (...) {
            listing.error = std::current_exception();
        }
        return listing;
    });
    const std::optional<qint64> knownId =
        m_state.tracks.isEmpty() ? std::nullopt : std::optional<qint64>(m_state.tracks.front().id);
    QFuture<Outcome<bool>> probe = runOnPool(&m_databasePool, [db, knownId] {
        return db->isOpen() && knownId && db->track(*knownId).has_value();
    });
    Listing listing = co_await listingJob;
    Outcome<bool> probed = co_await probe;
    if (!self)
        co_return std::nullopt;
    const bool provenNotEmpty = probed.take();
    if (listing.error)
        std::rethrow_exception(listing.error);

    const auto stopsEarly = [&](bool hasTracks) {
        if (listing.files.isEmpty() && hasTracks && !listing.folderExists)
            return true; // a detached disk must not empty the library
        return !force && hasTracks && m_state.context.lastHash == listing.fingerprint;
    };
    if (provenNotEmpty && stopsEarly(true))
        co_return std::nullopt;

    QFuture<Outcome<QList<Track>>> loadJob = runOnPool(&m_databasePool, [db] {
        return db->isOpen() ? db->allTracks() : QList<Track>();
    });
    Outcome<QList<Track>> loaded = co_await loadJob;
    if (!self)
        co_return std::nullopt;
    const QList<Track> existing = loaded.take();
    if (stopsEarly(!existing.isEmpty()))
        co_return std::nullopt;

    // Index the library and match every listed file to a track (pure work: on a worker).
    const QList<FileMeta> &files = listing.files;
    QFuture<Outcome<Matching>> matchJob =
        runOnPool(QThreadPool::globalInstance(), [paths = &m_paths, existing, files, root] {
            return matchFiles(*paths, existing, files, root);
        });
    Outcome<Matching> matched = co_await matchJob;
    if (!self)
        co_return std::nullopt;
    const Matching matching = matched.take();
    const QList<QString> &existingPaths = matching.existingPaths;
    const QList<QString> &relativePaths = matching.relativePaths;
    const QList<qsizetype> &matches = matching.matches;
    QList<LibraryScanner::FileJob> jobs;
    jobs.reserve(files.size());
    for (qsizetype f = 0; f < files.size(); ++f) {
        jobs.push_back({files[f].path, relativePaths[f], files[f].modifiedMs,
                        matches[f] >= 0 ? existing[matches[f]].artworkPath : std::nullopt});
    }

    // Tags and covers on worker threads; the old covers go afterwards, in listing order.
    QCoro::Task<QList<LibraryScanner::FileResult>> reading = LibraryScanner::readFiles(std::move(jobs), root);
    const QList<LibraryScanner::FileResult> results = co_await std::move(reading);
    if (!self)
        co_return std::nullopt;
    for (const LibraryScanner::FileResult &result : results) {
        if (result.error)
            std::rethrow_exception(result.error);
    }
    QFuture<Outcome<void>> deletions = runOnPool(QThreadPool::globalInstance(),
                                             [results, root] { LibraryScanner::applyCoverDeletions(results, root); });
    Outcome<void> deleted = co_await deletions;
    if (!self)
        co_return std::nullopt;
    deleted.take();

    // Apply the results in listing order.
    ScanSummary summary;
    summary.files = files.size();
    QList<Track> collected;
    collected.reserve(files.size());
    QList<Track> upserts;
    QSet<QString> seen;
    seen.reserve(files.size());
    QList<bool> updatedExisting(existing.size(), false);
    for (qsizetype f = 0; f < files.size(); ++f) {
        const FileMeta &file = files[f];
        const LibraryScanner::FileResult &result = results[f];
        const QString &rel = relativePaths[f];
        seen.insert(rel);
        const qsizetype match = matches[f];
        const QString &format = matching.formats[f];

        std::optional<QString> artwork = match >= 0 ? existing[match].artworkPath : std::nullopt;
        if (result.artwork == LibraryScanner::Artwork::Set)
            artwork = result.artworkPath;
        else if (result.artwork == LibraryScanner::Artwork::Clear)
            artwork.reset();

        if (match < 0) {
            Track track;
            track.trackUid = newUuid();
            track.path = rel;
            track.title = result.title;
            track.artist = result.artist;
            track.artworkPath = artwork;
            track.addedAt = models::timestampFromDateTime(m_clock.nowUtc());
            track.modifiedAt = timestampFromMs(file.modifiedMs);
            track.size = file.size;
            track.format = format;
            track.durationMs = result.durationMs;
            track.hasLocalFile = true;
            track.storageReady = true;
            collected.push_back(track);
            upserts.push_back(std::move(track));
            ++summary.added;
            continue;
        }

        const Track &previous = existing[match];
        Track track = previous;
        if (track.trackUid.isEmpty())
            track.trackUid = newUuid();
        if (!(previous.size == file.size && floorMs(previous.modifiedAt) == file.modifiedMs))
            track.contentSha256.reset();
        track.path = rel;
        track.title = result.title;
        track.artist = result.artist;
        track.artworkPath = artwork;
        track.modifiedAt = timestampFromMs(file.modifiedMs);
        track.size = file.size;
        track.format = format;
        track.durationMs = result.durationMs;
        track.hasLocalFile = true;
        track.storageReady = true;
        updatedExisting[match] = true;
        const bool changed = track.path != previous.path || track.title != previous.title
            || track.artist != previous.artist || track.size != previous.size
            || track.modifiedAt != previous.modifiedAt || track.format != previous.format
            || track.durationMs != previous.durationMs || track.contentSha256 != previous.contentSha256;
        if (changed) {
            upserts.push_back(track);
            ++summary.updated;
        }
        collected.push_back(std::move(track));
    }

    // Tracks whose file is gone stay, marked as missing; nothing is recorded for them.
    QList<Track> missing;
    for (qsizetype i = 0; i < existing.size(); ++i) {
        // An updated track took a listed path; the others keep theirs.
        if (updatedExisting[i] || seen.contains(existingPaths[i]) || !existing[i].hasLocalFile)
            continue;
        Track track = existing[i];
        track.hasLocalFile = false;
        missing.push_back(std::move(track));
    }
    summary.missing = missing.size();

    QFuture<Outcome<void>> writeJob = runOnPool(&m_databasePool, [db, collected = std::move(collected), missing = std::move(missing)] {
        if (!db->isOpen())
            throw std::runtime_error("The library database is closed");
        db->write([&] {
            db->putTracks(collected);
            db->putTracks(missing);
        });
    });
    Outcome<void> written = co_await writeJob;
    if (!self)
        co_return std::nullopt;
    written.take();

    LibraryState hashed = m_state;
    hashed.context.lastHash = listing.fingerprint;
    emitState(std::move(hashed));
    co_await saveContext(m_state.context);
    if (!self)
        co_return std::nullopt;

    QCoro::Task<> reload = refreshStateFromDb();
    co_await std::move(reload);
    if (!self)
        co_return std::nullopt;

    // "track_upsert" payloads are built off the UI thread: a first scan may record thousands.
    QList<PendingOutboxOp> ops;
    if (!upserts.isEmpty() && storage.linkedVaultId && !storage.linkedVaultId->isEmpty()) {
        QFuture<Outcome<QList<PendingOutboxOp>>> building =
            runOnPool(QThreadPool::globalInstance(), [upserts = std::move(upserts)] {
                QList<PendingOutboxOp> built;
                built.reserve(upserts.size());
                for (const Track &track : upserts)
                    built.push_back({QString::fromLatin1(models::OutboxOp::trackUpsert),
                                     models::outbox_payload::trackUpsert(track)});
                return built;
            });
        Outcome<QList<PendingOutboxOp>> built = co_await building;
        if (!self)
            co_return std::nullopt;
        ops = built.take();
    }
    QCoro::Task<> recording = enqueueOutboxOps(storage, std::move(ops));
    co_await std::move(recording);
    if (!self)
        co_return std::nullopt;
    qCDebug(lcLibrary) << "Scan of" << files.size() << "files took" << elapsed.elapsed() << "ms";
    co_return summary;
}

} // namespace ondrel::state
