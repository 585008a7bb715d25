/*
 * Writes a track's clear metadata as JSON in a fixed form and reads it back leniently. toJson
 * assembles the bytes by hand, with jsonStringLiteral quoting each text, so equal values give
 * equal bytes; fromJsonText uses nlohmann::json and normalises what it finds. Reading is therefore
 * not an exact inverse: an artist that is present but empty is written as "" and comes back
 * absent. A text member of the wrong type rejects the object, while an unusable duration is merely
 * dropped.
 */
#include "services/crypto/e2ee_metadata.h"

#include <QStringList>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace ondrel::services::crypto {

QByteArray jsonStringLiteral(const QString &text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out.append('"');
    for (const char ch : utf8) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, pass
        // the c < 0x20 test and index kHex out of bounds.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\r':
            out.append("\\r");
            break;
        default:
            if (c < 0x20) {
                out.append("\\u00");
                out.append(kHex[c >> 4]);
                out.append(kHex[c & 0xf]);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
    return out;
}

QByteArray E2eeMetadataPlain::toJson() const
{
    QByteArray out;
    out.append("{\"v\":1,\"relative_path\":");
    out.append(jsonStringLiteral(relativePath));
    out.append(",\"title\":");
    out.append(jsonStringLiteral(title));
    out.append(",\"artist\":");
    out.append(artist ? jsonStringLiteral(*artist) : QByteArray("null"));
    out.append(",\"format\":");
    out.append(jsonStringLiteral(format));
    out.append(",\"duration_ms\":");
    // A duration of 0 is present and written as 0, not null.
    out.append(durationMs ? QByteArray::number(*durationMs) : QByteArray("null"));
    out.append('}');
    return out;
}

namespace {

// A text member: a string, or empty when absent or null; none for any other type.
std::optional<QString> textMember(const nlohmann::json &object, const char *name)
{
    const auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return QString();
    if (!it->is_string())
        return std::nullopt;
    const std::string &value = it->get_ref<const std::string &>();
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

std::optional<qint64> durationMember(const nlohmann::json &object)
{
    const auto it = object.find("duration_ms");
    if (it == object.end())
        return std::nullopt;
    // is_number_integer is true for unsigned values too. The parser stores numbers without a minus
    // sign as unsigned, so this branch takes the negative ones.
    if (it->is_number_integer() && !it->is_number_unsigned())
        return it->get<qint64>();
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(value);
    }
    if (it->is_number_float()) {
        // Truncation goes towards zero: 1234.9 becomes 1234 and -1.5 becomes -1.
        const double value = std::trunc(it->get<double>());
        // Outside the range of a 64-bit integer (or not finite) there is no integer to take.
        if (!std::isfinite(value) || value < -9.2e18 || value > 9.2e18)
            return std::nullopt;
        // The 9.2e18 bound lies below 2^63, about 9.223e18, which keeps the cast defined.
        return static_cast<qint64>(value);
    }
    if (it->is_string()) {
        const std::string &value = it->get_ref<const std::string &>();
        bool ok = false;
        // The text " 215000 " gives 215000; "3.5" fails and counts as absent.
        const qint64 parsed =
            QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())).trimmed().toLongLong(&ok, 10);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

} // namespace

std::optional<E2eeMetadataPlain> E2eeMetadataPlain::fromJsonText(QByteArrayView utf8)
{
    // nlohmann validates UTF-8 inside strings and rejects any other non-ASCII byte.
    const nlohmann::json object = nlohmann::json::parse(utf8.begin(), utf8.end(), nullptr, false);
    // Parsing ran with exceptions off, so malformed text arrives here as a discarded value.
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    const std::optional<QString> path = textMember(object, "relative_path");
    const std::optional<QString> title = textMember(object, "title");
    const std::optional<QString> artist = textMember(object, "artist");
    const std::optional<QString> format = textMember(object, "format");
    // An absent member has become an empty string by now; none means a wrong type.
    if (!path || !title || !artist || !format)
        return std::nullopt;
    E2eeMetadataPlain plain;
    plain.relativePath = path->trimmed();
    if (plain.relativePath.isEmpty())
        return std::nullopt;
    plain.title = title->trimmed();
    // The path "Music/Album/song.flac" gives the title "song.flac", extension included.
    if (plain.title.isEmpty())
        plain.title = plain.relativePath.split(QLatin1Char('/')).constLast();
    const QString trimmedArtist = artist->trimmed();
    if (!trimmedArtist.isEmpty())
        plain.artist = trimmedArtist;
    plain.format = format->trimmed().toLower();
    plain.durationMs = durationMember(object);
    return plain;
}

} // namespace ondrel::services::crypto
