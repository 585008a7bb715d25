#pragma once

#include "models/storage_info.h"

#include <QByteArray>
#include <QString>

namespace ondrel::services {

class SettingsFolder;

// Reads and writes "app_settings.json" in the settings folder.
//
// A file that exists but cannot be read (no permission, a link, a FIFO, over the size limit)
// or decoded (not JSON, not an object, "storages" not a list) loads as an empty registry and
// is remembered as unreadable: the next save first keeps it beside the original
// ("app_settings.json.unreadable", numbered when that name is taken; a copy, or the entry
// itself moved there when it cannot be copied), so the user's storages are never silently
// lost. When it can be neither copied nor moved, the save throws and writes nothing.
//
// load() may run on a worker thread; all other calls, and load() itself, never overlap.
class AppSettingsStore
{
public:
    static constexpr auto kFileName = "app_settings.json";

    explicit AppSettingsStore(const SettingsFolder &folder) : m_folder(folder) {}

    models::AppSettings load();
    void save(const models::AppSettings &settings);

    // The file that the last load() found unreadable and that no save has backed up yet.
    std::optional<QString> unreadableFile() const { return m_unreadableFile; }

    // Decoding and encoding of the file's content. decode() throws std::runtime_error for
    // content that is not a JSON object with a list of storages.
    static models::AppSettings decode(const QByteArray &content);
    static QByteArray encode(const models::AppSettings &settings);

private:
    QString settingsFile(bool forWrite) const;

    const SettingsFolder &m_folder;
    std::optional<QString> m_unreadableFile;
};

} // namespace ondrel::services
