#include "services/library/text_repair.h"

#include <QStringDecoder>

namespace ondrel::services {

namespace {
constexpr char16_t kReplacement = u'\uFFFD';
constexpr char16_t kMojibakeMarks[] = {u'\u00C3', u'\u00C2', u'\u00D0', u'\u00D1', u'\u00D8', u'\u00DE'};

// The text's characters taken as Latin-1 bytes and decoded as UTF-8, malformed sequences as
// U+FFFD; nullopt when a character lies above U+00FF.
std::optional<QString> latin1BytesAsUtf8(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return std::nullopt;
        bytes += static_cast<char>(c.unicode());
    }
    // QStringDecoder replaces malformed sequences with U+FFFD by default.
    QStringDecoder utf8(QStringDecoder::Utf8);
    return QString(utf8.decode(bytes));
}
} // namespace

QString TextRepair::sanitized(QString text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        if (!QChar::isSurrogate(unit))
            continue;
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i; // a whole pair
            continue;
        }
        text[i] = QChar(kReplacement); // copies a shared text on the first replacement only
    }
    return text;
}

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
    const std::optional<QString> decoded = latin1BytesAsUtf8(text);
    if (!decoded)
        return text;
    const QString repaired = decoded->trimmed();
    if (looksBroken(repaired))
        return text;
    if (!looksMojibake(repaired))
        return repaired;
    // Ñ, Ø, Þ, Ð (and Ã, Â) are letters of their own too. A repair that holds them is right
    // when it cannot be repaired once more (its Latin-1 bytes are not UTF-8); one that can is
    // text encoded more than once, which stays as read.
    const std::optional<QString> again = latin1BytesAsUtf8(repaired);
    if (!again || looksBroken(*again))
        return repaired;
    return text;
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
