#include "storage/folder_blob_store.h"

#include "util/crypto.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace ondrel::server {
namespace {

[[noreturn]] void throwErrno(const std::string &what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

void fsyncFolder(const fs::path &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::string randomName() { return crypto::toHex(crypto::randomBytes(12)); }

// A new upload file in `incoming`, created and locked (flock) by this process for as long as
// its descriptor is open. Another process's cleanup removes only files it can lock itself, so
// it may take one in the moment between our create and our lock: then the file we lock is no
// longer linked, and we start over with a new name.
int openHeldUpload(const fs::path &incoming, fs::path &path)
{
    for (int attempt = 0;; ++attempt) {
        path = incoming / randomName();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            throwErrno("Cannot create " + path.string());
        struct stat info
        {};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0)
            return fd;
        const int saved = errno;
        ::close(fd);
        if (attempt >= 8) {
            errno = saved;
            throwErrno("Cannot hold " + path.string());
        }
    }
}

// Removes the upload files in `incoming` that no process holds: those a crashed or stopped
// process left behind. Files of uploads that another process is receiving stay.
void removeAbandonedUploads(const fs::path &incoming)
{
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(incoming, error)) {
        const auto &path = entry.path();
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ELOOP) // not ours to keep: a link is never made by an upload
                ::unlink(path.c_str());
            continue; // gone meanwhile (committed or discarded), or unreadable
        }
        struct stat info
        {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            // Held by us now; unlinked by name only if the name still leads to this file.
            struct stat named
            {};
            if (::lstat(path.c_str(), &named) == 0 && named.st_ino == info.st_ino && named.st_dev == info.st_dev)
                ::unlink(path.c_str());
        }
        ::close(fd);
    }
}

class FileWriter final : public BlobWriter
{
public:
    FileWriter(const fs::path &incoming, fs::path target) : m_target(std::move(target))
    {
        m_fd = openHeldUpload(incoming, m_temp);
        m_buffer.reserve(kBufferBytes);
    }

    ~FileWriter() override
    {
        // Unlinked before the lock goes with the descriptor: a cleaner never sees it unheld.
        if (!m_committed)
            ::unlink(m_temp.c_str());
        if (m_fd >= 0)
            ::close(m_fd);
    }

    void write(const char *data, std::size_t size) override
    {
        m_written += size;
        if (m_buffer.size() + size > kBufferBytes)
            flush();
        if (size >= kBufferBytes) {
            writeAll(data, size);
            return;
        }
        m_buffer.insert(m_buffer.end(), data, data + size);
    }

    std::uint64_t written() const override { return m_written; }

    void commit() override
    {
        flush();
        if (::fsync(m_fd) != 0)
            throwErrno("Cannot flush " + m_temp.string());
        std::error_code error;
        fs::create_directories(m_target.parent_path(), error);
        if (error)
            throw std::runtime_error("Cannot create " + m_target.parent_path().string() + ": " + error.message());
        if (::rename(m_temp.c_str(), m_target.c_str()) != 0)
            throwErrno("Cannot store " + m_target.string());
        m_committed = true;
        ::close(m_fd); // only now: the lock held the file against other processes' cleanup
        m_fd = -1;
        fsyncFolder(m_target.parent_path());
    }

private:
    static constexpr std::size_t kBufferBytes = 1 << 20;
    // Written bytes are handed to the disk in steps of this size while the upload goes on, so
    // the fsync at commit() waits for the last step only, not for the whole object.
    static constexpr std::uint64_t kWritebackStepBytes = 8 << 20;

    void flush()
    {
        writeAll(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }

    void writeAll(const char *data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throwErrno("Cannot write " + m_temp.string());
            }
            data += n;
            size -= std::size_t(n);
            m_onDisk += std::uint64_t(n);
        }
        if (m_onDisk - m_writebackStarted >= kWritebackStepBytes) {
            // Starts the write-back without waiting for it; commit()'s fsync reports any failure.
            ::sync_file_range(m_fd, off64_t(m_writebackStarted), off64_t(m_onDisk - m_writebackStarted),
                              SYNC_FILE_RANGE_WRITE);
            m_writebackStarted = m_onDisk;
        }
    }

    fs::path m_temp;
    fs::path m_target;
    int m_fd = -1;
    bool m_committed = false;
    std::uint64_t m_written = 0;
    std::uint64_t m_onDisk = 0;           // bytes handed to write()
    std::uint64_t m_writebackStarted = 0; // bytes whose write-back has been started
    std::vector<char> m_buffer;
};

class FileReader final : public BlobReader
{
public:
    FileReader(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    ~FileReader() override { ::close(m_fd); }

    std::uint64_t size() const override { return m_size; }

    std::size_t read(std::uint64_t offset, char *data, std::size_t size) override
    {
        for (;;) {
            const ssize_t n = ::pread(m_fd, data, size, off_t(offset));
            if (n >= 0)
                return std::size_t(n);
            if (errno != EINTR)
                throwErrno("Cannot read blob");
        }
    }

private:
    int m_fd;
    std::uint64_t m_size;
};

} // namespace

FolderBlobStore::FolderBlobStore(fs::path root) : m_root(std::move(root))
{
    fs::create_directories(m_root / "objects");
    const auto incoming = m_root / "incoming";
    fs::create_directories(incoming);
    removeAbandonedUploads(incoming);
}

fs::path FolderBlobStore::pathOf(const std::string &key) const
{
    if (!isValidObjectKey(key))
        throw std::invalid_argument("Invalid object key");
    return m_root / "objects" / key;
}

std::optional<BlobHead> FolderBlobStore::head(const std::string &key, std::size_t firstBytes)
{
    auto reader = open(key);
    if (!reader)
        return std::nullopt;
    BlobHead head{reader->size(), std::string(firstBytes, '\0')};
    std::size_t got = 0;
    while (got < firstBytes) {
        const auto n = reader->read(got, head.firstBytes.data() + got, firstBytes - got);
        if (n == 0)
            break;
        got += n;
    }
    head.firstBytes.resize(got);
    return head;
}

std::unique_ptr<BlobWriter> FolderBlobStore::create(const std::string &key)
{
    auto target = pathOf(key);
    return std::make_unique<FileWriter>(m_root / "incoming", std::move(target));
}

std::unique_ptr<BlobReader> FolderBlobStore::open(const std::string &key)
{
    const auto path = pathOf(key);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return nullptr;
        throwErrno("Cannot open blob");
    }
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FileReader>(fd, std::uint64_t(info.st_size));
}

void FolderBlobStore::remove(const std::string &key)
{
    const auto path = pathOf(key);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throwErrno("Cannot remove blob");
}

void FolderBlobStore::removeVault(const std::string &vaultId)
{
    if (!isValidVaultIdForKey(vaultId))
        return;
    std::error_code error;
    fs::remove_all(m_root / "objects" / "encrypted" / vaultId, error);
    if (error)
        throw std::runtime_error("Cannot remove the blobs of a vault: " + error.message());
}

} // namespace ondrel::server
