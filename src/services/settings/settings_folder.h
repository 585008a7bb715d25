#pragma once

#include <QString>

namespace ondrel::platform {
class AppPaths;
}

namespace ondrel::services {

// Locates the small per-user settings files ("app_settings.json", "locale_settings.json",
// ...). With base = the application-support folder, files live in base + "/ondrel"; an
// older installation kept them in base + "/kestrowan", which is read until the first write
// creates the file in the current folder. The legacy file is never moved or deleted.
class SettingsFolder
{
public:
    explicit SettingsFolder(const platform::AppPaths &paths) : m_paths(paths) {}

    QString primaryDir() const;
    QString legacyDir() const;

    // forWrite: the file in the current folder, which is created when missing.
    // !forWrite: the current file if it exists, else the legacy file if it exists, else
    // the (not yet existing) current file; the current folder is created when missing.
    QString settingsFile(const QString &fileName, bool forWrite) const;

private:
    const platform::AppPaths &m_paths;
};

} // namespace ondrel::services
