#pragma once

#include <QString>

namespace ondrel::services {

class SettingsFolder;

// Remembers that the first-open report reached the service: "app_lifecycle_events_state.json"
// ({"firstOpenSent": true}) in the settings folder. Any thread, one call at a time.
class AppLifecycleEventsStore
{
public:
    static constexpr auto kFileName = "app_lifecycle_events_state.json";

    explicit AppLifecycleEventsStore(const SettingsFolder &folder) : m_folder(folder) {}

    // False for a missing or blank file and for any "firstOpenSent" other than true.
    // Throws for content that is not JSON (the report is then not sent in this run) and
    // FileError for a file that exists but cannot be read.
    bool loadFirstOpenSent() const;
    // Replaces the whole file with {"firstOpenSent": true}. Throws FileError.
    void saveFirstOpenSent() const;

    QString stateFile(bool forWrite) const;

private:
    const SettingsFolder &m_folder;
};

} // namespace ondrel::services
