/*
 * Keeps the user's override of the service address in a small JSON file. load() finds the file,
 * reads it and hands it to decode(); save() trims and checks both addresses, then writes what
 * encode() gives. The two share m_unreadableFile: a load that fails to read or decode sets it, and
 * the next save to that same file copies the old content aside before replacing it. applyTo() lays
 * the loaded values over the built-in address.
 */
#include "service_settings_store.h"

#include "config/log_categories.h"
#include "config/log_text.h"
#include "services/settings/json_file.h"
#include "services/settings/settings_folder.h"

#include <QFileInfo>

namespace ondrel::services {

using nlohmann::ordered_json;

namespace {

// A missing, null or blank member means no override, so "baseUrl" with only spaces gives nullopt.
// A member of another type throws, which makes load() treat the whole file as unreadable, the
// other member included.
std::optional<QString> optionalText(const ordered_json &root, const char *name)
{
    const auto it = root.find(name);
    if (it == root.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::runtime_error(std::string("\"") + name + "\" is not a string");
    const QString text = json_file::fromStd(it->get<std::string>()).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

ServiceAddress ServiceSettings::applyTo(const ServiceAddress &builtIn) const
{
    ServiceAddress address = builtIn;
    if (baseUrl)
        address.baseUrl = QUrl(*baseUrl);
    if (webUrl)
        address.webUrl = QUrl(*webUrl);
    return address;
}

QString ServiceSettingsStore::settingsFile(bool forWrite) const
{
    return m_folder.settingsFile(QString::fromLatin1(kFileName), forWrite);
}

ServiceSettings ServiceSettingsStore::decode(const QByteArray &content)
{
    const ordered_json root = ordered_json::parse(content.constBegin(), content.constEnd());
    if (!root.is_object())
        throw std::runtime_error("service settings are not a JSON object");
    return {optionalText(root, "baseUrl"), optionalText(root, "webUrl")};
}

QByteArray ServiceSettingsStore::encode(const ServiceSettings &settings)
{
    ordered_json root = ordered_json::object();
    if (settings.baseUrl)
        root["baseUrl"] = json_file::toStd(*settings.baseUrl);
    if (settings.webUrl)
        root["webUrl"] = json_file::toStd(*settings.webUrl);
    return json_file::prettyJson(root);
}

ServiceSettings ServiceSettingsStore::load()
{
    const QString file = settingsFile(false);
    // Reset first, so that a load that succeeds drops the path an earlier one remembered.
    m_unreadableFile.reset();
    try {
        // A file that cannot be read is unreadable like one that cannot be decoded.
        const std::optional<QByteArray> content = json_file::readIfExists(file, json_file::Links::Follow);
        if (!content || json_file::isBlank(*content))
            return {};
        return decode(*content);
    } catch (const std::exception &e) {
        qCWarning(lcSync).noquote() << "Unreadable service settings file" << printableText(file) << "-"
                                    << printableText(e.what());
        m_unreadableFile = file;
        return {};
    }
}

void ServiceSettingsStore::save(const ServiceSettings &settings)
{
    ServiceSettings cleaned;
    if (settings.baseUrl && !settings.baseUrl->trimmed().isEmpty()) {
        cleaned.baseUrl = settings.baseUrl->trimmed();
        if (const auto problem = serviceUrlProblem(QUrl(*cleaned.baseUrl)))
            throw ServiceSettingsError(*problem);
    }
    if (settings.webUrl && !settings.webUrl->trimmed().isEmpty()) {
        cleaned.webUrl = settings.webUrl->trimmed();
        if (const auto problem = webUrlProblem(QUrl(*cleaned.webUrl)))
            throw ServiceSettingsError(*problem);
    }
    const QString file = settingsFile(true);
    // The remembered path can be the legacy file, which this save does not replace and so need not
    // copy. Comparing as QFileInfo also matches one file under two spellings, and isSymLink()
    // covers a link whose target is gone, where exists() is false.
    if (m_unreadableFile && (*m_unreadableFile == file || QFileInfo(*m_unreadableFile) == QFileInfo(file))
        && (QFileInfo::exists(file) || QFileInfo(file).isSymLink())) {
        const QString backup = json_file::keepUnreadableCopy(file);
        qCInfo(lcSync).noquote() << "Kept the unreadable service settings file as" << printableText(backup);
    }
    json_file::writeAtomically(file, encode(cleaned), true, json_file::Links::Follow);
    // Forgotten only after the write: if that throws, the path stays remembered for the next save.
    m_unreadableFile.reset();
}

} // namespace ondrel::services
