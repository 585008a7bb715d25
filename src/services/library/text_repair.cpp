#include "services/library/text_repair.h"

#include <QStringDecoder>

namespace ondrel::services {

namespace {
constexpr char16_t kReplacement = u'\uFFFD';
constexpr char16_t kMojibakeMarks[] = {u'\u00C3', u'\u00C2', u'\u00D0', u'\u00D1', u'\u00D8', u'\u00DE'};
} // namespace

bool TextRepair::looksBroken(const QString &text) { return text.contains(QChar(kReplacement)); }

bool TextRepair::looksMojibake(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == kReplacement)
            return true;
        for (const char16_t mark : kMojibakeMarks) {
            if (u == mark)
                return true;
        }
    }
    return false;
}

QString TextRepair::fixMojibake(const QString &text)
{
    if (!looksMojibake(text))
        return text;
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return text;
        bytes += static_cast<char>(c.unicode());
    }
    // QStringDecoder replaces malformed sequences with U+FFFD by default.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString repaired = QString(utf8.decode(bytes)).trimmed();
    if (looksMojibake(repaired) || looksBroken(repaired))
        return text;
    return repaired;
}

std::optional<QString> TextRepair::cleanTagText(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString value = text->trimmed();
    if (!value.isEmpty())
        value = fixMojibake(value).trimmed();
    if (value.isEmpty() || looksBroken(value))
        return std::nullopt;
    return value;
}

} // namespace ondrel::services
