#pragma once

#include <QString>

#include <optional>

namespace ondrel::services {

class SettingsFolder;

// Reads and writes "locale_settings.json" ({"localeCode": "ru"}) in the settings folder.
// Any thread, one call at a time.
class LocaleSettingsStore
{
public:
    static constexpr auto kFileName = "locale_settings.json";

    explicit LocaleSettingsStore(const SettingsFolder &folder) : m_folder(folder) {}

    // The saved code, trimmed; nullopt for a missing or blank file or an empty code.
    // Throws for content that is not a JSON object or a "localeCode" that is not a string.
    std::optional<QString> loadLocaleCode() const;
    // Replaces the whole file. Throws FileError.
    void saveLocaleCode(const QString &code) const;

    QString settingsFile(bool forWrite) const;

private:
    const SettingsFolder &m_folder;
};

} // namespace ondrel::services
