#pragma once

#include <string_view>

namespace ondrel::server {

// One category per subsystem; a line is "<time> <level> <category>: <message>" on stderr.
// Thread-safe. Messages never carry a token, password, key or code: callers pass only
// what may be read by whoever reads the service's log.
enum class LogLevel { Debug, Info, Warning, Error };

namespace logcat {
inline constexpr std::string_view Main = "ondrel.server";
inline constexpr std::string_view Http = "ondrel.server.http";
inline constexpr std::string_view Auth = "ondrel.server.auth";
inline constexpr std::string_view Mail = "ondrel.server.mail";
inline constexpr std::string_view Store = "ondrel.server.store";
inline constexpr std::string_view Vaults = "ondrel.server.vaults";
inline constexpr std::string_view Sync = "ondrel.server.sync";
inline constexpr std::string_view Blobs = "ondrel.server.blobs";
} // namespace logcat

void setMinimumLogLevel(LogLevel level);
void logLine(LogLevel level, std::string_view category, std::string_view message);

inline void logDebug(std::string_view c, std::string_view m) { logLine(LogLevel::Debug, c, m); }
inline void logInfo(std::string_view c, std::string_view m) { logLine(LogLevel::Info, c, m); }
inline void logWarning(std::string_view c, std::string_view m) { logLine(LogLevel::Warning, c, m); }
inline void logError(std::string_view c, std::string_view m) { logLine(LogLevel::Error, c, m); }

} // namespace ondrel::server
