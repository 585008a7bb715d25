#include "config/log_text.h"

#include <algorithm>

namespace ondrel {

namespace {
bool isControl(QChar c) { return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f); }
} // namespace

QString printableText(const QString &text)
{
    if (std::none_of(text.cbegin(), text.cend(), isControl))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (!isControl(c))
            out += c;
        else if (c.unicode() < 0x80)
            out += QStringLiteral("\\x") + QString::number(c.unicode(), 16).rightJustified(2, u'0');
        else
            out += QStringLiteral("\\u") + QString::number(c.unicode(), 16).rightJustified(4, u'0');
    }
    return out;
}

QString printableText(const char *utf8) { return printableText(QString::fromUtf8(utf8)); }

} // namespace ondrel
