/*
 * Picks a fixed lower-case system name at compile time through Qt's platform macros.
 */
#include "platform_name.h"

namespace ondrel::platform {

QString platformName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

} // namespace ondrel::platform
