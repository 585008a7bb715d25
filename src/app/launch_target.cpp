#include "launch_target.h"

#include "config/log_categories.h"
#include "services/library/track_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace ondrel::app {

namespace {

// The local path an argument names, or none for an option or a URL of another scheme. A URL
// needs a scheme of two letters or more, so "C:\Music" stays a path.
std::optional<QString> localPathOf(const QString &argument, const QString &workingDirectory)
{
    if (argument.isEmpty() || argument.startsWith(u'-'))
        return std::nullopt;
    const QUrl url(argument, QUrl::StrictMode);
    if (url.isValid() && url.scheme().size() > 1) {
        if (!url.isLocalFile())
            return std::nullopt;
        return url.toLocalFile();
    }
    return QDir(workingDirectory).absoluteFilePath(argument);
}

QString cleaned(const QString &path) { return QDir::toNativeSeparators(QDir::cleanPath(path)); }

bool isAudioFile(const QFileInfo &info)
{
    const QString suffix = u'.' + info.suffix().toLower();
    return services::TrackPaths::audioExtensions().contains(suffix);
}

} // namespace

std::optional<LaunchTarget> launchTargetFromArguments(const QStringList &arguments, const QString &workingDirectory)
{
    for (const QString &argument : arguments) {
        const std::optional<QString> path = localPathOf(argument, workingDirectory);
        if (!path) {
            qCInfo(lcApp) << "Not opening an argument that is no local path";
            continue;
        }
        const QFileInfo info(*path);
        if (info.isDir())
            return LaunchTarget{cleaned(info.absoluteFilePath()), std::nullopt};
        if (info.isFile() && isAudioFile(info))
            return LaunchTarget{cleaned(info.absolutePath()), cleaned(info.absoluteFilePath())};
        qCInfo(lcApp) << "Not opening a path that is no folder or audio file";
    }
    return std::nullopt;
}

} // namespace ondrel::app
