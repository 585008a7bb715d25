#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ondrel::app {

// What the player was asked to open when it started, as a file manager asks it ("ondrel %U":
// files, folders or file:// URLs): the folder to play from and, for an audio file, that file.
struct LaunchTarget
{
    QString folder;              // absolute, cleaned, in the system's own separators
    std::optional<QString> file; // an audio file directly in `folder`, same form

    bool operator==(const LaunchTarget &) const = default;
};

// The first argument that names an existing audio file (one of the library's extensions) or an
// existing folder. Relative paths are taken from `workingDirectory`; a file:// URL counts as its
// local path; options ("-x", "--x"), other URLs, missing paths and other files are skipped.
std::optional<LaunchTarget> launchTargetFromArguments(const QStringList &arguments, const QString &workingDirectory);

} // namespace ondrel::app
