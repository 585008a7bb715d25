/*
 * Reads, replaces and sets aside small files, turning failures into FileError. Reading and writing
 * share one check of what stands at the path, made before anything is opened.
 */
#include "json_file.h"

#include "config/log_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace ondrel::services {

// The message holds the path in printable form for logs, while path() returns it unchanged.
FileError::FileError(const QString &path, const QString &message)
    : std::runtime_error((message + QStringLiteral(" (") + printableText(path) + QStringLiteral(")")).toStdString()),
      m_path(path)
{}

namespace json_file {

void requireRegularFileOrNothing(const QString &path, Links links)
{
    const QFileInfo info(path);
    if (links == Links::Refuse && info.isSymLink())
        throw FileError(path, QStringLiteral("Refusing a symbolic link"));
    // exists() follows links, so with Links::Follow a link to a folder is refused here, while a
    // dangling link passes as nothing.
    if (info.exists() && !info.isFile())
        throw FileError(path, QStringLiteral("Not a regular file"));
}

void writeAtomically(const QString &path, const QByteArray &content, bool createParents, Links links)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (createParents && !QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        throw FileError(folder, QStringLiteral("Cannot create folder"));
    // QSaveFile writes to the target of a link: a refused link is refused before it is opened.
    requireRegularFileOrNothing(path, links);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(path, file.errorString());
    if (file.write(content) != content.size()) {
        const QString message = file.errorString();
        // Drops the temporary file, leaving the old content at the path untouched.
        file.cancelWriting();
        throw FileError(path, message);
    }
    if (!file.commit())
        throw FileError(path, file.errorString());
}

std::optional<QByteArray> readIfExists(const QString &path, Links links, qint64 maxBytes)
{
    const QFileInfo info(path);
    // A dangling link does not "exist". When links are followed it reads as a missing file; when
    // they are refused it goes on to the check below, which throws.
    if (!info.exists() && (links == Links::Follow || !info.isSymLink()))
        return std::nullopt;
    // Checked before opening: opening a FIFO would wait for a writer.
    requireRegularFileOrNothing(path, links);
    if (info.size() > maxBytes)
        throw FileError(path, QStringLiteral("Larger than %1 bytes").arg(maxBytes));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(path, file.errorString());
    // Asks for one byte more than allowed, since the file may have grown after the size check.
    // With a limit of 100, a result of 101 bytes shows that it is too large.
    QByteArray content = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw FileError(path, file.errorString());
    if (content.size() > maxBytes)
        throw FileError(path, QStringLiteral("Larger than %1 bytes").arg(maxBytes));
    return content;
}

QByteArray prettyJson(const nlohmann::ordered_json &value) { return QByteArray::fromStdString(value.dump(2)); }

QString keepUnreadableCopy(const QString &path)
{
    QString backup = path + QStringLiteral(".unreadable");
    // With ".unreadable" and ".unreadable.1" taken, the loop ends at ".unreadable.2". Dangling
    // links count as taken too.
    for (int n = 1; QFileInfo::exists(backup) || QFileInfo(backup).isSymLink(); ++n)
        backup = path + QStringLiteral(".unreadable.") + QString::number(n);
    const QFileInfo info(path);
    if (!info.isSymLink() && info.isFile() && QFile::copy(path, backup))
        return backup;
    // QFile::rename() would copy and delete a file it cannot rename; QDir::rename() only renames.
    if (QDir().rename(path, backup))
        return backup;
    throw FileError(backup, QStringLiteral("Cannot keep a copy of the unreadable file"));
}

bool isBlank(const QByteArray &content) { return content.trimmed().isEmpty(); }

} // namespace json_file
} // namespace ondrel::services
