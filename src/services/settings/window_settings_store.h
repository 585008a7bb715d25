#pragma once

#include "models/window_geometry.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace ondrel::services {

class SettingsFolder;

// Reads and writes "window.json" in the settings folder: where the window was and how large,
// {"x": 40, "y": 30, "width": 1000, "height": 650, "maximized": false} (logical pixels).
//
// Reading: a missing, blank, unreadable or undecodable file, or one without four integers and
// a positive size, gives none (the window opens with its defaults). Writing replaces the whole
// file atomically; a file there that cannot be read or decoded is kept beside it first
// ("window.json.unreadable"), never overwritten. Any thread, one call at a time.
class WindowSettingsStore
{
public:
    static constexpr auto kFileName = "window.json";

    explicit WindowSettingsStore(const SettingsFolder &folder) : m_folder(folder) {}

    std::optional<models::WindowGeometry> load() const;
    // Throws FileError.
    void save(const models::WindowGeometry &geometry) const;

    static std::optional<models::WindowGeometry> decode(const QByteArray &content);
    static QByteArray encode(const models::WindowGeometry &geometry);

private:
    const SettingsFolder &m_folder;
};

} // namespace ondrel::services
