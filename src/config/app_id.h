#pragma once

// The application's reverse-DNS id: the name of its desktop entry ("app.ondrel.Ondrel.desktop"),
// its icon and its AppStream metadata, which the desktop matches the running player with (the
// window's application id, the media controls' desktop entry). packaging/CMakeLists.txt reads it
// from here.
namespace ondrel::config {

inline constexpr const char *kAppId = "app.ondrel.Ondrel";

} // namespace ondrel::config
