/*
 * Turns the build configuration's Latin-1 version constant into a QString.
 */
#include "app_version.h"

#include "config/build_config.h"

namespace ondrel::platform {

QString appVersion() { return QString::fromLatin1(config::kAppVersion); }

} // namespace ondrel::platform
