#pragma once

#include <QFileDevice>
#include <QString>

namespace ondrel::platform {

// Writes what the system still holds of an open file to the disk (fsync on POSIX, _commit on
// Windows). False when the system reports a failure. Any thread.
bool syncToDisk(QFileDevice &file);

// Moves `from` over `to`, replacing `to` in one step when it exists (rename(2) on POSIX,
// MoveFileEx with replacement on Windows). Both must be on one volume. False with the system's
// message in `error` on failure. Any thread.
bool replaceFile(const QString &from, const QString &to, QString *error);

} // namespace ondrel::platform
