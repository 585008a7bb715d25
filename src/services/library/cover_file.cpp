/*
 * Replaces a cover image in one step. On Windows QSaveFile handles the temporary file and the
 * swap; elsewhere the code writes a sibling file itself and renames it over the target, reporting
 * errors under the target's path.
 */
#include "services/library/cover_file.h"

#include "platform/native_file_name.h"
#include "services/settings/json_file.h"

#include <QSaveFile>

#include <atomic>
#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ondrel::services {

#ifdef Q_OS_WIN

void CoverFile::write(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileError(path, file.errorString());
}

#else

namespace {

[[noreturn]] void fail(const QString &path, int error)
{
    throw FileError(path, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

void CoverFile::write(const QString &path, const QByteArray &bytes)
{
    static std::atomic<quint64> serial{0};
    const QByteArray target = platform::NativeFileName::encode(path);
    // The process id and the counter keep two writers of one cover apart; O_EXCL makes open() fail
    // on a name already taken.
    const QByteArray temporary =
        target + ".part-" + QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(serial++);
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        fail(path, errno);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Saved first because close() and unlink() can overwrite errno. A write of 0 bytes
            // sets no error, so it is reported as EIO.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temporary.constData());
            fail(path, error);
        }
        written += n;
    }
    // close() can still report a write error; the rename is then skipped and the old cover stays.
    if (::close(fd) != 0 || ::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        fail(path, error);
    }
}

#endif

} // namespace ondrel::services
