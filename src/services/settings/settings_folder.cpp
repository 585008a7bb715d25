/*
 * Chooses where a settings file is read from and written to. Writes go to the current folder and
 * reads look there first, so the legacy file is no longer used once a file of that name has been
 * saved.
 */
#include "settings_folder.h"

#include "platform/app_paths.h"
#include "services/settings/json_file.h"

#include <QDir>
#include <QFileInfo>

namespace ondrel::services {

QString SettingsFolder::primaryDir() const { return m_paths.applicationSupportDir() + QStringLiteral("/ondrel"); }

QString SettingsFolder::legacyDir() const { return m_paths.applicationSupportDir() + QStringLiteral("/kestrowan"); }

QString SettingsFolder::settingsFile(const QString &fileName, bool forWrite) const
{
    const QString primary = primaryDir() + QLatin1Char('/') + fileName;
    const auto ensurePrimaryDir = [this] {
        const QString dir = primaryDir();
        if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir))
            throw FileError(dir, QStringLiteral("Cannot create folder"));
    };
    if (forWrite) {
        ensurePrimaryDir();
        return primary;
    }
    if (QFileInfo::exists(primary))
        return primary;
    const QString legacy = legacyDir() + QLatin1Char('/') + fileName;
    if (QFileInfo::exists(legacy))
        return legacy;
    // Neither file exists. The folder is made even for a read, so a read can throw FileError too.
    ensurePrimaryDir();
    return primary;
}

} // namespace ondrel::services
