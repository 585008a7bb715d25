#include "app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace ondrel::platform {

QString SystemAppPaths::applicationSupportDir() const
{
    // AppDataLocation depends on the organisation and application names, which main()
    // sets to "Ondrel"; fall back to building the same path if they are not set yet.
    if (QCoreApplication::organizationName().isEmpty() || QCoreApplication::applicationName().isEmpty()) {
        const QString generic = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        return generic + QStringLiteral("/Ondrel/Ondrel");
    }
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString SystemAppPaths::temporaryDir() const { return QDir::tempPath(); }

} // namespace ondrel::platform
