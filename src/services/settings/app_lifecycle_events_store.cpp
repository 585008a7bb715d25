/*
 * Keeps a single flag in a small JSON file, written whole and read back strictly: only a JSON true
 * counts as set.
 */
#include "app_lifecycle_events_store.h"

#include "services/settings/json_file.h"
#include "services/settings/settings_folder.h"

namespace ondrel::services {

using nlohmann::ordered_json;

QString AppLifecycleEventsStore::stateFile(bool forWrite) const
{
    return m_folder.settingsFile(QString::fromLatin1(kFileName), forWrite);
}

bool AppLifecycleEventsStore::loadFirstOpenSent() const
{
    const std::optional<QByteArray> content = json_file::readIfExists(stateFile(false), json_file::Links::Follow);
    if (!content || json_file::isBlank(*content))
        return false;
    // Throws on malformed JSON, so a damaged file is not taken for "not sent".
    const ordered_json root = ordered_json::parse(content->constBegin(), content->constEnd());
    if (!root.is_object())
        return false;
    const auto it = root.find("firstOpenSent");
    // The type is tested before get, so 1 or "true" reads as false instead of throwing.
    return it != root.end() && it->is_boolean() && it->get<bool>();
}

void AppLifecycleEventsStore::saveFirstOpenSent() const
{
    ordered_json root = ordered_json::object();
    root["firstOpenSent"] = true;
    json_file::writeAtomically(stateFile(true), json_file::prettyJson(root), true, json_file::Links::Follow);
}

} // namespace ondrel::services
