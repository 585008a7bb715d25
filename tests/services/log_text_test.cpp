/*
 * Escapes control characters through printableText and compares the visible text.
 */
#include "config/log_text.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A file name that carries terminal escapes reaches the log as visible text.
TEST(PrintableText, ControlCharactersBecomeVisibleEscapes)
{
    const std::pair<QString, QString> table[] = {
        {u"/music/Café/a.mp3"_s, u"/music/Café/a.mp3"_s},
        {u"/m/\x1b]0;owned\x07x.mp3"_s, u"/m/\\x1b]0;owned\\x07x.mp3"_s},
        {u"a\nb\rc\td"_s, u"a\\x0ab\\x0dc\\x09d"_s},
        {u"del\x7f"_s, u"del\\x7f"_s},
        {u"csi"_s + QChar(0x9b) + u"2J"_s, u"csi\\u009b2J"_s},
        {u"C:\\Music\\a.mp3"_s, u"C:\\Music\\a.mp3"_s},
        {QString(), QString()},
    };
    for (const auto &[text, expected] : table)
        EXPECT_EQ(ondrel::printableText(text), expected) << expected.toStdString();
    EXPECT_EQ(ondrel::printableText("what(): \x1b[31mred"), u"what(): \\x1b[31mred"_s);
}

} // namespace
