#include "platform/rendering.h"

#include <QDir>
#include <QtGlobal>

namespace ondrel::platform {

bool lacksGraphicsDevice(const QString &deviceFolder)
{
#if defined(Q_OS_LINUX)
    // A GPU shows as a render node ("renderD128") or a card ("card0").
    return QDir(deviceFolder)
        .entryList({QStringLiteral("renderD*"), QStringLiteral("card*")}, QDir::Files | QDir::System)
        .isEmpty();
#else
    Q_UNUSED(deviceFolder);
    return false;
#endif
}

bool preferSoftwareRendering()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return false;
    return lacksGraphicsDevice(QStringLiteral("/dev/dri"));
}

} // namespace ondrel::platform
