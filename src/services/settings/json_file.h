#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace ondrel::services {

// A file-system failure, with the path and the system's own message.
class FileError : public std::runtime_error
{
public:
    FileError(const QString &path, const QString &message);
    QString path() const { return m_path; }

private:
    QString m_path;
};

// Small-file helpers shared by every settings and state store. Any thread.
//
// They handle only regular files: anything else in a file's place (a FIFO, a device, a
// folder) is refused, so reading never blocks. A symbolic link is refused too (its target is
// neither read nor written) unless the caller follows links: only the per-user settings
// folder, which belongs to the user, does; a storage's metadata folder may come from anyone.
namespace json_file {

enum class Links { Refuse, Follow };

// The largest settings or state file read: they hold a few kilobytes; a larger one is not ours.
inline constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

// Replaces the file atomically (write to a temporary file beside it, then rename), so a
// crash never leaves a half-written file. Creates missing parent folders when asked. Throws
// FileError, also when the entry is refused (see above).
void writeAtomically(const QString &path, const QByteArray &content, bool createParents = true,
                     Links links = Links::Refuse);

// The file's bytes; nullopt when nothing is there. Throws FileError when the entry is refused,
// larger than maxBytes, or cannot be read.
std::optional<QByteArray> readIfExists(const QString &path, Links links = Links::Refuse,
                                       qint64 maxBytes = kMaxFileBytes);

// Throws FileError when an entry exists at `path` that is refused (see above). Nothing when
// there is none.
void requireRegularFileOrNothing(const QString &path, Links links = Links::Refuse);

// JSON text with an indentation of two spaces, member order kept, UTF-8, no final newline.
QByteArray prettyJson(const nlohmann::ordered_json &value);

// Keeps a settings file that could not be read or decoded beside it, before it is replaced:
// path + ".unreadable", numbered (".unreadable.1", ...) when that name is taken. A regular file
// that can be read is copied; anything else (no read permission, a link, a folder) is moved
// there as it is, so nothing of it is lost and no link is followed. Answers the copy's path.
// Throws FileError when neither works.
QString keepUnreadableCopy(const QString &path);

// True when the text is empty after trimming white space.
bool isBlank(const QByteArray &content);

// Converts between QString and the UTF-8 std::string that nlohmann::json stores.
inline std::string toStd(const QString &s) { return s.toStdString(); }
inline QString fromStd(const std::string &s) { return QString::fromStdString(s); }

} // namespace json_file
} // namespace ondrel::services
