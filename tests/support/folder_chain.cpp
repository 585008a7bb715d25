/*
 * Both functions walk the chain relative to an open directory descriptor that moves along one
 * level at a time, so neither path length nor the descriptor limit bounds the depth. The remover
 * relies on the names the builder gives: "d", "mid.mp3" and "deep.mp3". The root folder itself is
 * left in place.
 */
#include "support/folder_chain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel::test {

QString chainTempTemplate()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    const QString base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    return base + QStringLiteral("/ondrel-chain-XXXXXX");
}

bool makeFolderChain(const QString &root, int depth)
{
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    for (int level = 1; level <= depth; ++level) {
        // An existing "d" makes mkdirat fail, and so the whole call; levels made before a failure
        // stay on disk.
        const int next = ::mkdirat(fd, "d", 0755) == 0 ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        if (next < 0)
            return false;
        fd = next;
        // At a depth of exactly 10 the bottom wins: level 10 gets "deep.mp3" and there is no
        // "mid.mp3".
        if (level == 10 || level == depth) {
            const int file =
                ::openat(fd, level == depth ? "deep.mp3" : "mid.mp3", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (file < 0) {
                ::close(fd);
                return false;
            }
            ::close(file);
        }
    }
    ::close(fd);
    return true;
}

void removeFolderChain(const QString &root)
{
    const int rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return;
    struct stat rootStatus;
    ::fstat(rootFd, &rootStatus);
    // Down to the bottom holding one descriptor, then up through "..", removing on the way.
    int fd = ::dup(rootFd);
    for (;;) {
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            break;
        ::close(fd);
        fd = next;
    }
    for (;;) {
        ::unlinkat(fd, "mid.mp3", 0);
        ::unlinkat(fd, "deep.mp3", 0);
        ::unlinkat(fd, "d", AT_REMOVEDIR);
        struct stat status;
        // Inode and device identify the root, where the climb must stop. The test follows the
        // unlinks, so the root's own "d" is gone by then.
        if (::fstat(fd, &status) != 0 || (status.st_ino == rootStatus.st_ino && status.st_dev == rootStatus.st_dev))
            break;
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        if (parent < 0) {
            fd = -1;
            break;
        }
        fd = parent;
    }
    if (fd >= 0)
        ::close(fd);
    ::close(rootFd);
}

} // namespace ondrel::test
