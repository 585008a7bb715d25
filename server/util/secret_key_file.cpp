#include "util/secret_key_file.h"

#include "util/crypto.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel::server {
namespace {
[[noreturn]] void failErrno(const std::string &what, const std::filesystem::path &file)
{
    throw std::runtime_error(what + " " + file.string() + ": " + std::strerror(errno));
}

std::string readAll(int fd, const std::filesystem::path &file)
{
    std::string out;
    char buf[256];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failErrno("cannot read", file);
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > 4096)
            break;
    }
    return out;
}
} // namespace

void ensurePrivateDirectory(const std::filesystem::path &dir)
{
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec))
        return;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        throw std::runtime_error("cannot create " + dir.string() + ": " + ec.message());
    ::chmod(dir.c_str(), 0700);
}

std::string loadOrCreateSecretKey(const std::filesystem::path &file, std::size_t size)
{
    ensurePrivateDirectory(file.parent_path());
    const std::filesystem::path temp = file.string() + ".new." + crypto::toHex(crypto::randomBytes(6));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        failErrno("cannot create", temp);
    const std::string key = crypto::randomBytes(size);
    const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // link() fails with EEXIST when another start made the key first: that key wins.
    if (!written || (::link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST)) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        failErrno("cannot store", file);
    }
    ::unlink(temp.c_str());

    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        failErrno("cannot open", file);
    struct stat st
    {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        failErrno("cannot inspect", file);
    }
    if (!S_ISREG(st.st_mode) || (st.st_mode & 077) != 0) {
        ::close(fd);
        throw std::runtime_error("refusing key file " + file.string()
                                 + ": it must be a regular file that only its owner may read (mode 0600)");
    }
    std::string stored = readAll(fd, file);
    ::close(fd);
    if (stored.size() != size)
        throw std::runtime_error("key file " + file.string() + " has an unexpected size");
    return stored;
}

} // namespace ondrel::server
