#pragma once

#include <QString>

namespace ondrel::platform {

// The name of the operating system the player runs on, as the sync service knows it:
// "windows" on Windows, "macos" on macOS, "linux" elsewhere.
QString platformName();

} // namespace ondrel::platform
