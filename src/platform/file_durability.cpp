/*
 * Offers the two steps of replacing a file durably: sync the newly written file, then rename it
 * over the old one.
 */
#include "platform/file_durability.h"

#include <QFile>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace ondrel::platform {

bool syncToDisk(QFileDevice &file)
{
    // Qt's own buffer must reach the system first, as the sync below covers only what the system
    // holds.
    if (!file.flush())
        return false;
    const int handle = file.handle();
    if (handle < 0)
        return false;
#ifdef Q_OS_WIN
    return _commit(handle) == 0;
#else
    return ::fsync(handle) == 0;
#endif
}

bool replaceFile(const QString &from, const QString &to, QString *error)
{
    std::error_code code;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(from).toStdString()),
                            std::filesystem::path(QFile::encodeName(to).toStdString()), code);
    // On success `error` is left untouched.
    if (code && error != nullptr)
        *error = QString::fromStdString(code.message());
    return !code;
}

} // namespace ondrel::platform
