/*
 * Pins down how TextRepair treats tag text, using tables of inputs and expected results with no
 * files involved. fixMojibake undoes UTF-8 that was read as Latin-1, and gives its input back when
 * the repair is not convincing. sanitized replaces surrogates that have no partner, and
 * cleanTagText turns raw tag text into text fit to show, or into none. Each table row is a test of
 * its own, named by its first field.
 */
#include "services/library/text_repair.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;
using ondrel::services::TextRepair;

namespace {

// UTF-8 bytes of `text` read back as Latin-1: what a mis-decoded tag delivers.
QString asLatin1Mojibake(const QString &text) { return QString::fromLatin1(text.toUtf8()); }

struct FixCase
{
    // Used as the test's name suffix, so it must be unique within the table and hold only letters,
    // digits and underscores.
    const char *name;
    QString input;
    QString expected;
};

class FixMojibakeTest : public ::testing::TestWithParam<FixCase>
{};

TEST_P(FixMojibakeTest, Repairs) { EXPECT_EQ(TextRepair::fixMojibake(GetParam().input), GetParam().expected); }

// Only a repaired text is trimmed. Input that needs no repair, or cannot be repaired, comes back
// with its spaces and characters untouched.
INSTANTIATE_TEST_SUITE_P(
    TextRepair, FixMojibakeTest,
    ::testing::Values(FixCase{"latin", u"CafÃ©"_s, u"Café"_s},
                      FixCase{"cyrillic", asLatin1Mojibake(u"Кино — Группа крови"_s), u"Кино — Группа крови"_s},
                      FixCase{"trimmedAfterRepair", u"  CafÃ©  "_s, u"Café"_s},
                      FixCase{"plainAsciiUnchanged", u"  Plain title "_s, u"  Plain title "_s},
                      FixCase{"correctAccentsUnchanged", u"Ménage à trois"_s, u"Ménage à trois"_s},
                      // "Ã" alone is not valid UTF-8 once re-encoded: the repair would hold U+FFFD.
                      FixCase{"stillBrokenKeepsInput", u"Ã alone"_s, u"Ã alone"_s},
                      FixCase{"aboveLatin1KeepsInput", u"CafÃ© 東京"_s, u"CafÃ© 東京"_s},
                      FixCase{"replacementCharKeptAsRead", u"Bad \uFFFD byte"_s, u"Bad \uFFFD byte"_s},
                      // Repairs that still hold Ñ, Ø, Þ or Ð are right when they cannot be
                      // decoded once more: their Latin-1 bytes are not UTF-8.
                      FixCase{"spanish", asLatin1Mojibake(u"Café Ñandú"_s), u"Café Ñandú"_s},
                      FixCase{"norwegian", asLatin1Mojibake(u"Øystein Sunde"_s), u"Øystein Sunde"_s},
                      FixCase{"icelandic", asLatin1Mojibake(u"Þórunn Ðóra"_s), u"Þórunn Ðóra"_s},
                      FixCase{"capitalsOnly", asLatin1Mojibake(u"ÑØÞÐ"_s), u"ÑØÞÐ"_s},
                      // Encoded twice: the first repair would decode again, so it is no answer.
                      FixCase{"doubleEncodedKeepsInput", asLatin1Mojibake(asLatin1Mojibake(u"Café"_s)),
                              asLatin1Mojibake(asLatin1Mojibake(u"Café"_s))},
                      FixCase{"correctNordicUnchanged", u"Øystein Sunde"_s, u"Øystein Sunde"_s}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TextRepair, Detection)
{
    // U+FFFD means that bytes were already lost, which is a different state from mojibake, where
    // all bytes are still there and can be decoded again.
    EXPECT_TRUE(TextRepair::looksBroken(u"a\uFFFDb"_s));
    EXPECT_FALSE(TextRepair::looksBroken(u"CafÃ©"_s));
    // Apart from U+FFFD, these are what UTF-8 lead bytes look like when read as Latin-1: C3 gives
    // Ã, D0 gives Ð. Real names hold them too, so a mark is a hint and not proof.
    for (const QString &mark : {u"Ã"_s, u"Â"_s, u"Ð"_s, u"Ñ"_s, u"Ø"_s, u"Þ"_s, u"\uFFFD"_s})
        EXPECT_TRUE(TextRepair::looksMojibake(u"x"_s + mark + u"y"_s)) << mark.toStdString();
    // Lower-case accents are not marks, so correct Spanish or French text is mostly not even
    // considered for repair.
    EXPECT_FALSE(TextRepair::looksMojibake(u"Café ñandú"_s));
}

struct SanitizeCase
{
    const char *name;
    QString input;
    QString expected;
};

class SanitizedTest : public ::testing::TestWithParam<SanitizeCase>
{};

TEST_P(SanitizedTest, ReplacesUnpairedSurrogatesAndSurvivesUtf8)
{
    const QString sanitized = TextRepair::sanitized(GetParam().input);
    EXPECT_EQ(sanitized, GetParam().expected);
    // A lone surrogate has no UTF-8 form and would come back changed. Text that survives this
    // round trip compares equal after it has been stored.
    EXPECT_EQ(QString::fromUtf8(sanitized.toUtf8()), sanitized) << "what is stored reads back the same";
}

// Pairs are matched from left to right. In "twoHighsThenLow" the first high half has no low half
// right behind it and is replaced, while the second one pairs up and stays.
INSTANTIATE_TEST_SUITE_P(
    TextRepair, SanitizedTest,
    ::testing::Values(SanitizeCase{"valid", u"Café 東京"_s, u"Café 東京"_s},
                      SanitizeCase{"pairKept", u"Smile \U0001F600"_s, u"Smile \U0001F600"_s},
                      SanitizeCase{"loneHigh", u"a"_s + QChar(0xD800) + u"b"_s, u"a\uFFFDb"_s},
                      SanitizeCase{"loneLowAtStart", QChar(0xDC00) + u"b"_s, u"\uFFFDb"_s},
                      SanitizeCase{"highAtEnd", u"end"_s + QChar(0xD83D), u"end\uFFFD"_s},
                      SanitizeCase{"swappedPair", QString(QChar(0xDE00)) + QChar(0xD83D), u"\uFFFD\uFFFD"_s},
                      SanitizeCase{"twoHighsThenLow", QString(QChar(0xD83D)) + QChar(0xD83D) + QChar(0xDE00),
                                   u"\uFFFD\U0001F600"_s}),
    [](const auto &info) { return std::string(info.param.name); });

struct CleanCase
{
    const char *name;
    std::optional<QString> input;
    // nullopt stands for no usable text; an empty string is never an expected result.
    std::optional<QString> expected;
};

class CleanTagTextTest : public ::testing::TestWithParam<CleanCase>
{};

TEST_P(CleanTagTextTest, Cleans) { EXPECT_EQ(TextRepair::cleanTagText(GetParam().input), GetParam().expected); }

// Unlike fixMojibake, which returns text with U+FFFD as it was read, cleaning drops it altogether.
// In "repairedSpanish", Ñ is the bytes C3 91, hence Ã followed by the invisible character U+0091.
INSTANTIATE_TEST_SUITE_P(TextRepair, CleanTagTextTest,
                         ::testing::Values(CleanCase{"none", std::nullopt, std::nullopt},
                                           CleanCase{"empty", u""_s, std::nullopt},
                                           CleanCase{"whiteSpaceOnly", u" \t "_s, std::nullopt},
                                           CleanCase{"trimmed", u"  Song "_s, u"Song"_s},
                                           CleanCase{"repaired", u" CafÃ© "_s, u"Café"_s},
                                           CleanCase{"brokenDropped", u"Bad \uFFFD"_s, std::nullopt},
                                           CleanCase{"repairedSpanish", u" CafÃ© Ã\u0091andÃº "_s, u"Café Ñandú"_s}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
