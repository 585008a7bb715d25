#include "json_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace ondrel::services {

FileError::FileError(const QString &path, const QString &message)
    : std::runtime_error((message + QStringLiteral(" (") + path + QStringLiteral(")")).toStdString()), m_path(path)
{}

namespace json_file {

void writeAtomically(const QString &path, const QByteArray &content, bool createParents)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (createParents && !QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        throw FileError(folder, QStringLiteral("Cannot create folder"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(path, file.errorString());
    if (file.write(content) != content.size()) {
        const QString message = file.errorString();
        file.cancelWriting();
        throw FileError(path, message);
    }
    if (!file.commit())
        throw FileError(path, file.errorString());
}

std::optional<QByteArray> readIfExists(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(path, file.errorString());
    return file.readAll();
}

QByteArray prettyJson(const nlohmann::ordered_json &value) { return QByteArray::fromStdString(value.dump(2)); }

QString keepUnreadableCopy(const QString &path)
{
    QString backup = path + QStringLiteral(".unreadable");
    for (int n = 1; QFileInfo::exists(backup); ++n)
        backup = path + QStringLiteral(".unreadable.") + QString::number(n);
    if (!QFile::copy(path, backup))
        throw FileError(backup, QStringLiteral("Cannot keep a copy of the unreadable settings file"));
    return backup;
}

bool isBlank(const QByteArray &content) { return content.trimmed().isEmpty(); }

} // namespace json_file
} // namespace ondrel::services
