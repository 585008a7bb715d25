#pragma once

#include "services/sync/service_address.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace ondrel::services {

class SettingsFolder;

// The user's own sync service address: "service_settings.json" in the settings folder,
// {"baseUrl": "...", "webUrl": "..."}; either member may be missing, and a missing member
// keeps the build setting.
struct ServiceSettings
{
    std::optional<QString> baseUrl;
    std::optional<QString> webUrl;

    bool operator==(const ServiceSettings &) const = default;

    // The address these settings give over `builtIn`.
    ServiceAddress applyTo(const ServiceAddress &builtIn) const;
};

// A service address that the address rules refuse; the message says why.
class ServiceSettingsError : public std::runtime_error
{
public:
    explicit ServiceSettingsError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Reads and writes "service_settings.json". A file that exists but cannot be decoded loads
// as no override and is remembered: the next save first keeps a copy of it beside it.
// save() refuses addresses that break the service address rule before writing anything.
//
// Any thread, one call at a time.
class ServiceSettingsStore
{
public:
    static constexpr auto kFileName = "service_settings.json";

    explicit ServiceSettingsStore(const SettingsFolder &folder) : m_folder(folder) {}

    ServiceSettings load();
    // Throws ServiceSettingsError for a refused address, FileError when writing fails.
    void save(const ServiceSettings &settings);

    // The file that the last load() found unreadable and that no save has backed up yet.
    std::optional<QString> unreadableFile() const { return m_unreadableFile; }

    // decode() throws std::runtime_error for content that is not a JSON object whose members
    // are strings or null.
    static ServiceSettings decode(const QByteArray &content);
    static QByteArray encode(const ServiceSettings &settings);

private:
    QString settingsFile(bool forWrite) const;

    const SettingsFolder &m_folder;
    std::optional<QString> m_unreadableFile;
};

} // namespace ondrel::services
