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
namespace json_file {

// Replaces the file atomically (write to a temporary file beside it, then rename), so a
// crash never leaves a half-written file. Creates missing parent folders when asked.
void writeAtomically(const QString &path, const QByteArray &content, bool createParents = true);

// The file's bytes; nullopt when it does not exist. Throws FileError when it exists but
// cannot be read.
std::optional<QByteArray> readIfExists(const QString &path);

// JSON text with an indentation of two spaces, member order kept, UTF-8, no final newline.
QByteArray prettyJson(const nlohmann::ordered_json &value);

// Keeps a copy of a settings file that could not be decoded beside it, before it is
// replaced: path + ".unreadable", numbered (".unreadable.1", ...) when that name is taken.
// Answers the copy's path. Throws FileError when the copy cannot be made.
QString keepUnreadableCopy(const QString &path);

// True when the text is empty after trimming white space.
bool isBlank(const QByteArray &content);

// Converts between QString and the UTF-8 std::string that nlohmann::json stores.
inline std::string toStd(const QString &s) { return s.toStdString(); }
inline QString fromStd(const std::string &s) { return QString::fromStdString(s); }

} // namespace json_file
} // namespace ondrel::services
