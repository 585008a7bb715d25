#include "services/library/library_scanner.h"

#include "config/log_categories.h"
#include "platform/native_file_name.h"
#include "platform/path_rules.h"
#include "services/library/cover_store.h"
#include "services/library/tag_reader.h"
#include "services/library/text_repair.h"
#include "services/library/track_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>
#include <utility>
#include <vector>

#ifdef Q_OS_WIN
#include <filesystem>
#else
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ondrel::services {

namespace {

const platform::PathRules &rules() { return platform::PathRules::native(); }

// Names of metadata folders whose files are never listed.
bool isSkippedFolderName(const QString &name) { return name == u".ondrel" || name == u"_ondrel"; }

bool hasAudioExtension(const QString &name)
{
    const QString extension = rules().extension(name);
    if (extension.size() < 4 || extension.size() > 5)
        return false;
    return TagReader::audioExtensions().contains(extension.toLower());
}

// A file below a skipped folder, also when the storage itself lies below one.
bool inSkippedFolder(const QString &path)
{
    const QChar sep = rules().separator();
    static const QString ondrel = QStringLiteral(".ondrel");
    static const QString underscore = QStringLiteral("_ondrel");
    return path.contains(sep + ondrel + sep) || path.contains(sep + underscore + sep);
}

#ifndef Q_OS_WIN
// hasAudioExtension() on a file name as the file system gives it. Plain ASCII extensions (all
// real ones) are compared on the bytes; anything else takes the general rule.
bool hasAudioExtensionRaw(const char *raw, size_t length, const QString &decoded)
{
    size_t firstNonDot = 0;
    while (firstNonDot < length && raw[firstNonDot] == '.')
        ++firstNonDot;
    size_t dot = length;
    while (dot > firstNonDot && raw[dot - 1] != '.')
        --dot;
    if (dot == firstNonDot)
        return false;                            // no dot after the leading ones: no extension
    const size_t extensionLength = length - dot; // without the dot
    if (extensionLength < 3 || extensionLength > 4) {
        for (size_t i = dot; i < length; ++i) {
            if (static_cast<unsigned char>(raw[i]) >= 0x80)
                return hasAudioExtension(decoded); // UTF-8 may decode to another length
        }
        return false;
    }
    char lower[4];
    for (size_t i = 0; i < extensionLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(raw[dot + i]);
        if (c >= 0x80)
            return hasAudioExtension(decoded);
        lower[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c);
    }
    static constexpr const char *kExtensions[] = {"mp3", "m4a", "flac", "ogg", "wav", "aiff", "alac", "aac"};
    for (const char *known : kExtensions) {
        if (std::strlen(known) == extensionLength && std::memcmp(known, lower, extensionLength) == 0)
            return true;
    }
    return false;
}
#endif

qint64 floorDiv(qint64 value, qint64 by) { return value / by - ((value % by != 0) && ((value < 0) != (by < 0))); }

// Reports the files appended to `out` since the last report.
struct Reporter
{
    QList<FileMeta> &out;
    const LibraryScanner::ListedCallback &onListed;
    qsizetype reported = 0;
    void flush()
    {
        if (onListed && reported < out.size())
            onListed(out, reported);
        reported = out.size();
    }
};

// An entry below the root that cannot be listed is left out, and the listing goes on.
void skipped(const QString &path, const QString &why)
{
    qCWarning(lcLibrary) << "Skipped while listing:" << path << why;
}

#ifndef Q_OS_WIN

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// One folder being listed: its open handle and its entries, sorted by name with a separator
// after a folder's name. Then the files come out sorted by whole path in UTF-16 code units (a
// folder's files sort exactly where its name plus separator sorts among its siblings), and can
// be reported while the rest of the tree is still being listed.
struct Folder
{
    struct Entry
    {
        QString key;    // the decoded name, with a separator after a folder's
        QByteArray raw; // for folders: the name as the file system gives it
        FileMeta file;  // for files
        bool isFolder = false;
    };

    DIR *dir = nullptr;
    int fd = -1;
    QString path;
    std::vector<Entry> entries;
    std::size_t next = 0;

    Folder() = default;
    Folder(Folder &&other) noexcept
        : dir(std::exchange(other.dir, nullptr)), fd(other.fd), path(std::move(other.path)),
          entries(std::move(other.entries)), next(other.next)
    {}
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    Folder &operator=(Folder &&) = delete;
    ~Folder()
    {
        if (dir != nullptr)
            ::closedir(dir);
    }
};

// Opens `name` relative to the folder handle `parentFd` (so a folder renamed while we list
// cannot redirect us elsewhere) and reads its entries; each entry costs at most one fstatat
// (none for folders and other files when the file system reports the type). Nothing when the
// folder cannot be opened: that is reported (`error`, errno) to the caller. Entries whose
// status cannot be read are skipped.
std::optional<Folder> readFolder(int parentFd, const char *name, const QString &path,
                                 const LibraryScanner::BeforeStat &beforeStat, int &error)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    Folder folder;
    folder.dir = ::fdopendir(fd);
    if (folder.dir == nullptr) {
        error = errno;
        ::close(fd);
        return std::nullopt;
    }
    folder.fd = fd;
    folder.path = path;

    const QChar sep = rules().separator();
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(folder.dir);
        if (entry == nullptr) {
            if (errno != 0)
                skipped(path, QStringLiteral("Cannot read the rest of the folder: ") + systemError(errno));
            break;
        }
        const char *raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0')))
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_LNK)
            continue;
        if (type != DT_DIR && type != DT_REG && type != DT_UNKNOWN)
            continue;
        const size_t rawLength = std::strlen(raw);
        const QByteArray entryName = QByteArray::fromRawData(raw, qsizetype(rawLength));
        QString decoded = platform::NativeFileName::decode(entryName);
        const auto addFolder = [&] {
            if (!isSkippedFolderName(decoded))
                folder.entries.push_back({decoded + sep, QByteArray(raw, qsizetype(rawLength)), {}, true});
        };
        if (type == DT_DIR) {
            addFolder();
            continue;
        }
        if (type == DT_REG && !hasAudioExtensionRaw(raw, rawLength, decoded))
            continue;
        QString filePath;
        filePath.reserve(path.size() + 1 + decoded.size());
        filePath.append(path).append(sep).append(decoded);
        if (beforeStat)
            beforeStat(filePath);
        struct stat st;
        if (::fstatat(fd, raw, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            skipped(filePath, QStringLiteral("Cannot read file status: ") + systemError(errno));
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            addFolder();
            continue;
        }
        if (!S_ISREG(st.st_mode) || (type != DT_REG && !hasAudioExtensionRaw(raw, rawLength, decoded)))
            continue;
        const qint64 micros = qint64(st.st_mtim.tv_sec) * 1'000'000 + st.st_mtim.tv_nsec / 1000;
        folder.entries.push_back(
            {std::move(decoded), {}, FileMeta{std::move(filePath), qint64(st.st_size), floorDiv(micros, 1000)}, false});
    }
    // QString's operator< compares UTF-16 code units.
    std::sort(folder.entries.begin(), folder.entries.end(),
              [](const Folder::Entry &a, const Folder::Entry &b) { return a.key < b.key; });
    return folder;
}

// The tree below the root, walked with an explicit stack of open folders (never recursion):
// at most kMaxFolderDepth + 1 folder handles are open at once and the thread's stack does not
// grow with the depth. A folder that cannot be opened or read, a file that vanished, and
// folders nested deeper than the limit are skipped and logged; the rest is listed.
void listRoot(const QString &root, Reporter &reporter, const LibraryScanner::BeforeStat &beforeStat)
{
    const QByteArray native = platform::NativeFileName::encode(root);
    // The root itself may be reached through a link (a mounted or relocated music folder).
    const int rootFd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        throw ListingError(root, QStringLiteral("Cannot open folder: ") + systemError(errno));
    }
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{rootFd};

    int error = 0;
    std::vector<Folder> stack;
    stack.reserve(LibraryScanner::kMaxFolderDepth + 1);
    std::optional<Folder> top = readFolder(rootFd, ".", root, beforeStat, error);
    if (!top)
        throw ListingError(root, QStringLiteral("Cannot open folder: ") + systemError(error));
    stack.push_back(std::move(*top));

    const QChar sep = rules().separator();
    while (!stack.empty()) {
        Folder &folder = stack.back();
        if (folder.next == folder.entries.size()) {
            stack.pop_back();
            continue;
        }
        Folder::Entry &entry = folder.entries[folder.next++];
        if (!entry.isFolder) {
            reporter.out.append(std::move(entry.file));
            continue;
        }
        reporter.flush();
        entry.key.chop(1);
        const QString path = folder.path + sep + entry.key;
        if (stack.size() > LibraryScanner::kMaxFolderDepth) {
            skipped(path, QStringLiteral("Folder nested too deep"));
            continue;
        }
        std::optional<Folder> child = readFolder(folder.fd, entry.raw.constData(), path, beforeStat, error);
        if (!child) {
            skipped(path, QStringLiteral("Cannot open folder: ") + systemError(error));
            continue;
        }
        stack.push_back(std::move(*child)); // `folder` and `entry` are not used past this point
    }
    reporter.flush();
}

#else

void listRoot(const QString &root, Reporter &reporter, const LibraryScanner::BeforeStat &)
{
    QList<FileMeta> &out = reporter.out;
    namespace fs = std::filesystem;
    const fs::path rootPath(root.toStdWString());
    std::error_code error;
    if (!fs::is_directory(rootPath, error))
        return;
    const QChar sep = rules().separator();
    fs::recursive_directory_iterator it(rootPath, fs::directory_options::none, error);
    const fs::recursive_directory_iterator end;
    for (; !error && it != end; it.increment(error)) {
        const fs::directory_entry &entry = *it;
        const QString name = QString::fromStdWString(entry.path().filename().wstring());
        if (entry.is_symlink(error))
            continue;
        if (entry.is_directory(error)) {
            if (isSkippedFolderName(name))
                it.disable_recursion_pending();
            continue;
        }
        if (!entry.is_regular_file(error) || !hasAudioExtension(name))
            continue;
        const qint64 size = qint64(entry.file_size(error));
        const auto written = std::chrono::clock_cast<std::chrono::system_clock>(entry.last_write_time(error));
        const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(written.time_since_epoch()).count();
        if (error)
            break;
        QString path = QString::fromStdWString(entry.path().wstring());
        path.replace(u'/', sep);
        out.append(FileMeta{path, size, floorDiv(micros, 1000)});
    }
    if (error)
        throw ListingError(root, QString::fromStdString(error.message()));
}

#endif

QString stripTrailingSeparators(QString path)
{
    while (path.size() > 1 && rules().isSeparator(path.back()) && path != rules().rootPrefix(path))
        path.chop(1);
    return path;
}

} // namespace

QList<FileMeta> LibraryScanner::listAudioFilesNow(const QString &rootPath, const ListedCallback &onListed,
                                                  const BeforeStat &beforeStat)
{
    QList<FileMeta> files;
    const QString root = stripTrailingSeparators(rootPath);
    // Every path is the root, a separator and names below it, none of them a skipped folder
    // (those are never entered): a path lies below a skipped folder exactly when the root does.
    if (inSkippedFolder(root + rules().separator()))
        return files;
    files.reserve(1024);
#ifdef Q_OS_WIN
    Reporter collect{files, ListedCallback()};
    listRoot(root, collect, beforeStat);
    files.erase(std::remove_if(files.begin(), files.end(), [](const FileMeta &f) { return inSkippedFolder(f.path); }),
                files.end());
    // QString's operator< compares UTF-16 code units.
    std::sort(files.begin(), files.end(), [](const FileMeta &a, const FileMeta &b) { return a.path < b.path; });
    Reporter reporter{files, onListed};
    reporter.flush();
#else
    Reporter reporter{files, onListed};
    listRoot(root, reporter, beforeStat); // sorted as it goes
#endif
    return files;
}

LibraryScanner::FileResult LibraryScanner::readFileNow(const FileJob &job, const QString &storagePath)
{
    FileResult result;
    try {
        std::optional<AudioTag> tag;
        try {
            tag = TagReader().read(job.path);
        } catch (const std::exception &) {
            // An unreadable file is still listed: file name as title, artwork kept.
        }
        result.hasTag = tag.has_value();
        std::optional<QString> title = TextRepair::cleanTagText(tag ? tag->title : std::nullopt);
        result.title = title ? std::move(*title) : TrackPaths().titleFromPath(job.path);
        if (!tag)
            return result;
        result.artist = TextRepair::cleanTagText(tag->artist);
        result.album = TextRepair::cleanTagText(tag->album);
        result.albumArtist = TextRepair::cleanTagText(tag->albumArtist);
        result.trackNumber = tag->trackNumber;
        result.durationMs = tag->durationMs;

        const CoverStore covers;
        if (tag->pictures.isEmpty()) {
            result.artwork = Artwork::Clear;
            return result;
        }
        const std::optional<EmbeddedPicture> cover = CoverStore::selectCover(tag->pictures);
        if (!cover || cover->data.isEmpty()) {
            result.artwork = Artwork::Clear;
            return result;
        }
        // Writes the cover when missing. The old cover is deleted later, in listing order.
        result.artworkPath = covers.saveArtwork(*tag, storagePath, job.relativePath, job.modifiedMs, std::nullopt);
        result.artwork = result.artworkPath ? Artwork::Set : Artwork::Clear;
    } catch (...) {
        result.error = std::current_exception();
    }
    return result;
}

std::shared_ptr<LibraryScanner::ReadBatch> LibraryScanner::ReadBatch::create(QString storagePath)
{
    return std::shared_ptr<ReadBatch>(new ReadBatch(std::move(storagePath)));
}

LibraryScanner::ReadBatch::ReadBatch(QString storagePath)
    : m_storagePath(std::move(storagePath)), m_maxWorkers(std::max(1, QThread::idealThreadCount()))
{}

LibraryScanner::ReadBatch::~ReadBatch() = default;

void LibraryScanner::ReadBatch::append(const QList<FileJob> &jobs)
{
    if (jobs.isEmpty())
        return;
    int start = 0;
    {
        const std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        for (const FileJob &job : jobs) {
            m_jobs.push_back(job);
            m_results.emplace_back();
            m_ready.push_back(0);
        }
        const qsizetype unclaimedChunks = (qsizetype(m_jobs.size()) - m_next + kChunk - 1) / kChunk;
        start = int(std::min<qsizetype>(m_maxWorkers - m_active, unclaimedChunks));
        m_active += std::max(start, 0);
    }
    for (int i = 0; i < start; ++i)
        QThreadPool::globalInstance()->start([self = shared_from_this()] { self->work(); });
}

void LibraryScanner::ReadBatch::finishAppending()
{
    {
        const std::lock_guard lock(m_mutex);
        m_appending = false;
    }
    m_changed.notify_all();
}

bool LibraryScanner::ReadBatch::holds(const QList<FileMeta> &files) const
{
    const std::lock_guard lock(m_mutex);
    return qsizetype(m_jobs.size()) == files.size()
           && std::equal(m_jobs.cbegin(), m_jobs.cend(), files.cbegin(),
                         [](const FileJob &job, const FileMeta &file) { return job.path == file.path; });
}

void LibraryScanner::ReadBatch::work()
{
    std::vector<std::pair<const FileJob *, FileResult *>> claimed;
    for (;;) {
        qsizetype first = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_cancelled || m_next >= qsizetype(m_jobs.size())) {
                --m_active;
                break;
            }
            first = m_next;
            m_next = std::min(first + kChunk, qsizetype(m_jobs.size()));
            claimed.clear();
            for (qsizetype i = first; i < m_next; ++i)
                claimed.emplace_back(&m_jobs[std::size_t(i)], &m_results[std::size_t(i)]);
        }
        for (auto &[job, result] : claimed)
            *result = readFileNow(*job, m_storagePath);
        {
            std::lock_guard lock(m_mutex);
            for (std::size_t i = 0; i < claimed.size(); ++i)
                m_ready[std::size_t(first) + i] = 1;
        }
        m_changed.notify_all();
    }
    m_changed.notify_all();
}

const LibraryScanner::FileResult &LibraryScanner::ReadBatch::wait(qsizetype index)
{
    std::unique_lock lock(m_mutex);
    const auto ready = [&] { return index < qsizetype(m_ready.size()) && m_ready[std::size_t(index)]; };
    m_changed.wait(lock, [&] { return ready() || m_cancelled; });
    if (!ready())
        throw ScanCancelled();
    return m_results[std::size_t(index)];
}

void LibraryScanner::ReadBatch::cancel()
{
    {
        const std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    m_changed.notify_all();
}

QList<LibraryScanner::FileResult> LibraryScanner::ReadBatch::takeResults()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_active == 0; });
    QList<FileResult> results;
    results.reserve(qsizetype(m_results.size()));
    for (FileResult &result : m_results)
        results.push_back(std::move(result));
    m_results.clear();
    return results;
}

std::optional<QString> LibraryScanner::replacedArtwork(const FileResult &result,
                                                       const std::optional<QString> &oldArtworkPath)
{
    switch (result.artwork) {
    case Artwork::Keep:
        return std::nullopt;
    case Artwork::Clear:
        return oldArtworkPath;
    case Artwork::Set:
        break;
    }
    if (oldArtworkPath && !oldArtworkPath->isEmpty() && oldArtworkPath != result.artworkPath)
        return oldArtworkPath;
    return std::nullopt;
}

void LibraryScanner::applyCoverDeletions(const QList<FileResult> &results,
                                         const QList<std::optional<QString>> &replaced, const QString &storagePath)
{
    const CoverStore covers;
    // Per cover file, whether the last thing done to it in listing order was a deletion.
    QHash<QString, bool> deletedLast;
    QStringList order;
    const auto note = [&](const std::optional<QString> &relative, bool deleted) {
        if (!relative || relative->isEmpty())
            return;
        const std::optional<QString> file = covers.resolveArtworkPath(storagePath, *relative);
        if (!file)
            return;
        if (!deletedLast.contains(*file))
            order.push_back(*file);
        deletedLast.insert(*file, deleted);
    };
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (results[i].artwork == Artwork::Set)
            note(results[i].artworkPath, false);
        if (i < replaced.size())
            note(replaced[i], true);
    }
    for (const QString &file : order) {
        if (deletedLast.value(file))
            covers.removeCoverFile(storagePath, file);
    }
}

} // namespace ondrel::services
