#pragma once

#include <QString>

namespace ondrel::platform {

// The version text of the installed build.
QString appVersion();

} // namespace ondrel::platform
