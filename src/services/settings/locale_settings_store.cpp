/*
 * Stores the chosen locale code as the one member of a JSON file. Loading separates "nothing
 * chosen", which gives nullopt, from a malformed file, which throws.
 */
#include "locale_settings_store.h"

#include "services/settings/json_file.h"
#include "services/settings/settings_folder.h"

namespace ondrel::services {

using nlohmann::ordered_json;

QString LocaleSettingsStore::settingsFile(bool forWrite) const
{
    return m_folder.settingsFile(QString::fromLatin1(kFileName), forWrite);
}

std::optional<QString> LocaleSettingsStore::loadLocaleCode() const
{
    const std::optional<QByteArray> content = json_file::readIfExists(settingsFile(false), json_file::Links::Follow);
    if (!content || json_file::isBlank(*content))
        return std::nullopt;
    const ordered_json root = ordered_json::parse(content->constBegin(), content->constEnd());
    if (!root.is_object())
        throw std::runtime_error("locale settings are not a JSON object");
    const auto it = root.find("localeCode");
    // A null is treated like a missing member; any other type that is not a string is an error.
    if (it == root.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::runtime_error("\"localeCode\" is not a string");
    const QString code = json_file::fromStd(it->get<std::string>()).trimmed();
    // Trimming comes first, so " ru " gives "ru" and a code of spaces alone gives nullopt.
    return code.isEmpty() ? std::nullopt : std::optional<QString>(code);
}

void LocaleSettingsStore::saveLocaleCode(const QString &code) const
{
    ordered_json root = ordered_json::object();
    // The code is stored as given, without trimming; saving an empty one makes the next load
    // return nullopt.
    root["localeCode"] = json_file::toStd(code);
    json_file::writeAtomically(settingsFile(true), json_file::prettyJson(root), true, json_file::Links::Follow);
}

} // namespace ondrel::services
