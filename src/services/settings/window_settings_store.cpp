/*
 * Stores the window's position, size and maximized state as one JSON object. decode() is strict
 * about the four numbers and gives either a complete geometry or none, so load() never returns a
 * half-filled one. save() first looks at the file already there, then replaces it whole with the
 * output of encode(). The class keeps no state between calls beyond the folder reference.
 */
#include "window_settings_store.h"

#include "config/log_categories.h"
#include "config/log_text.h"
#include "services/settings/json_file.h"
#include "services/settings/settings_folder.h"

#include <QDebug>

#include <limits>

namespace ondrel::services {

using nlohmann::ordered_json;

namespace {

// Gives nothing for a missing member, a fraction, a string or a number outside the range of int. A
// value written as 40.0 is a floating-point number in JSON parsing and is turned down as well.
std::optional<int> integer(const ordered_json &root, const char *key)
{
    const auto it = root.find(key);
    if (it == root.end() || !it->is_number_integer())
        return std::nullopt;
    // The parser stores non-negative integers as unsigned. They are compared as quint64 because a
    // cast to qint64 first could wrap: 18446744073709551615 would become -1 and pass. Here
    // 2147483647 is accepted and 2147483648 is not.
    if (it->is_number_unsigned())
        return it->get<quint64>() <= quint64(std::numeric_limits<int>::max()) ? std::optional<int>(it->get<int>())
                                                                              : std::nullopt;
    const qint64 value = it->get<qint64>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

// Broken JSON and valid JSON of another kind, such as an array, both give nullopt, so callers need
// no exception handling of their own.
std::optional<ordered_json> parseObject(const QByteArray &content)
{
    try {
        ordered_json root = ordered_json::parse(content.constBegin(), content.constEnd());
        if (root.is_object())
            return root;
    } catch (const ordered_json::exception &) {
    }
    return std::nullopt;
}

} // namespace

std::optional<models::WindowGeometry> WindowSettingsStore::decode(const QByteArray &content)
{
    const std::optional<ordered_json> root = parseObject(content);
    if (!root)
        return std::nullopt;
    const std::optional<int> x = integer(*root, "x"), y = integer(*root, "y");
    const std::optional<int> width = integer(*root, "width"), height = integer(*root, "height");
    // Only the size must be positive. A negative x or y is valid, as on a screen placed left of or
    // above the primary one.
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0)
        return std::nullopt;
    models::WindowGeometry geometry{QRect(*x, *y, *width, *height), false};
    // Optional, unlike the numbers: when it is missing or not a boolean, the geometry is still
    // used, as not maximized.
    if (const auto it = root->find("maximized"); it != root->end() && it->is_boolean())
        geometry.maximized = it->get<bool>();
    return geometry;
}

QByteArray WindowSettingsStore::encode(const models::WindowGeometry &geometry)
{
    ordered_json root = ordered_json::object();
    root["x"] = geometry.normal.x();
    root["y"] = geometry.normal.y();
    root["width"] = geometry.normal.width();
    root["height"] = geometry.normal.height();
    root["maximized"] = geometry.maximized;
    return json_file::prettyJson(root);
}

std::optional<models::WindowGeometry> WindowSettingsStore::load() const
{
    const QString file = m_folder.settingsFile(QString::fromLatin1(kFileName), false);
    try {
        const std::optional<QByteArray> content = json_file::readIfExists(file, json_file::Links::Follow);
        if (!content || json_file::isBlank(*content))
            return std::nullopt;
        return decode(*content);
    } catch (const FileError &e) {
        qCWarning(lcApp).noquote() << "Cannot read the window settings, using the defaults:" << printableText(e.what());
        return std::nullopt;
    }
}

void WindowSettingsStore::save(const models::WindowGeometry &geometry) const
{
    const QString file = m_folder.settingsFile(QString::fromLatin1(kFileName), true);
    try {
        const std::optional<QByteArray> current = json_file::readIfExists(file, json_file::Links::Follow);
        // Thrown to reach the handler below, which undecodable content thus shares with a failed
        // read. Any JSON object passes this test, even one that decode() would turn down, such as
        // one with a width of 0.
        if (current && !json_file::isBlank(*current) && !parseObject(*current))
            throw FileError(file, QStringLiteral("Not a JSON object"));
    } catch (const FileError &e) {
        qCWarning(lcApp).noquote() << "Kept the unreadable window settings as"
                                   << printableText(json_file::keepUnreadableCopy(file)) << "-"
                                   << printableText(e.what());
    }
    json_file::writeAtomically(file, encode(geometry), true, json_file::Links::Follow);
}

} // namespace ondrel::services
