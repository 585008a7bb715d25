/*
 * Turns the storage registry into JSON and back, and protects a file it could not read from being
 * overwritten. A failed load returns empty settings and remembers the path; the next save of that
 * file sets the old content aside before writing. Decoding is strict about the outer structure,
 * where an error makes the whole file unreadable, and lenient about single members, which fall
 * back to defaults.
 */
#include "app_settings_store.h"

#include "services/settings/json_file.h"
#include "services/settings/settings_folder.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include "config/log_categories.h"
#include "config/log_text.h"

namespace ondrel::services {

using nlohmann::ordered_json;
using namespace json_file;

namespace {

QString stringMember(const ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

std::optional<QString> optionalStringMember(const ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    // A value of another type counts as absent, just like null, which is what optionalString
    // writes for an empty optional; so nullopt survives a save and a load.
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return fromStd(it->get<std::string>());
}

ordered_json optionalString(const std::optional<QString> &value)
{
    return value ? ordered_json(toStd(*value)) : ordered_json(nullptr);
}

} // namespace

QString AppSettingsStore::settingsFile(bool forWrite) const
{
    return m_folder.settingsFile(QString::fromLatin1(kFileName), forWrite);
}

models::AppSettings AppSettingsStore::decode(const QByteArray &content)
{
    const ordered_json root = ordered_json::parse(content.constBegin(), content.constEnd());
    if (!root.is_object())
        throw std::runtime_error("settings are not a JSON object");
    models::AppSettings settings;
    settings.lastStoragePath = optionalStringMember(root, "lastStoragePath");
    const auto storages = root.find("storages");
    // No list at all is valid and means no storages; lastStoragePath is still returned. Any other
    // type throws below, so that load() marks the file unreadable.
    if (storages == root.end() || storages->is_null())
        return settings;
    if (!storages->is_array())
        throw std::runtime_error("\"storages\" is not a list");
    for (const ordered_json &element : *storages) {
        // One odd element does not fail the file: [1, {"id": "a"}] gives one storage with id "a"
        // and an empty path and name.
        if (!element.is_object())
            continue;
        models::StorageInfo info;
        info.id = stringMember(element, "id");
        info.path = stringMember(element, "path");
        info.name = stringMember(element, "name");
        const auto internal = element.find("isInternal");
        info.isInternal = internal != element.end() && internal->is_boolean() && internal->get<bool>();
        info.linkedVaultId = optionalStringMember(element, "linkedVaultId");
        settings.storages.push_back(std::move(info));
    }
    return settings;
}

QByteArray AppSettingsStore::encode(const models::AppSettings &settings)
{
    ordered_json root = ordered_json::object();
    root["lastStoragePath"] = optionalString(settings.lastStoragePath);
    ordered_json storages = ordered_json::array();
    for (const models::StorageInfo &info : settings.storages) {
        ordered_json element = ordered_json::object();
        element["id"] = toStd(info.id);
        element["path"] = toStd(info.path);
        element["name"] = toStd(info.name);
        element["isInternal"] = info.isInternal;
        element["linkedVaultId"] = optionalString(info.linkedVaultId);
        storages.push_back(std::move(element));
    }
    root["storages"] = std::move(storages);
    return prettyJson(root);
}

models::AppSettings AppSettingsStore::load()
{
    const QString file = settingsFile(false);
    // Forgets the result of an earlier load, so that a file repaired since then is not backed up
    // needlessly.
    m_unreadableFile.reset();
    try {
        // A file that exists but cannot be read (no permission, a link, a FIFO, too large) is
        // unreadable like one that cannot be decoded: never taken for an empty registry that
        // the next save may overwrite.
        const std::optional<QByteArray> content = readIfExists(file, json_file::Links::Follow);
        if (!content || isBlank(*content))
            return {};
        return decode(*content);
    } catch (const std::exception &e) {
        qCWarning(lcStorage).noquote() << "Unreadable settings file" << printableText(file) << "-"
                                       << printableText(e.what());
        m_unreadableFile = file;
        return {};
    }
}

void AppSettingsStore::save(const models::AppSettings &settings)
{
    const QString file = settingsFile(true);
    // The paths for reading and writing are asked for separately and may be spelled differently,
    // hence the second comparison through QFileInfo. The symbolic link test catches a dangling
    // link, for which exists() is false.
    if (m_unreadableFile && (*m_unreadableFile == file || QFileInfo(*m_unreadableFile) == QFileInfo(file))
        && (QFileInfo::exists(file) || QFileInfo(file).isSymLink())) {
        // Must come before the write. If it throws, nothing is written and m_unreadableFile stays
        // set, so the next save tries again.
        const QString backup = json_file::keepUnreadableCopy(file);
        qCInfo(lcStorage).noquote() << "Kept the unreadable settings file as" << printableText(backup);
    }
    writeAtomically(file, encode(settings), true, json_file::Links::Follow);
    m_unreadableFile.reset();
}

} // namespace ondrel::services
