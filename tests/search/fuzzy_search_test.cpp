/*
 * Checks the search from its smallest step to the whole index: text is normalized, split into
 * tokens, and each query token is compared with the beginnings of an entry's tokens, one edit
 * allowed. Most steps have a table of cases run by a parameterized test. Matching is checked
 * twice, directly with matchesTokens() and through FuzzyIndex, and both must give the same answer.
 * The index takes raw text with add() and addAll(), or ready tokens with addTokens(), and returns
 * the ids of the matching entries in insertion order.
 */
#include "services/search/fuzzy_search.h"

#include <gtest/gtest.h>

#include <limits>

#include <ostream>

using namespace Qt::StringLiterals;
using namespace ondrel::services;

namespace {

// Converted to UTF-8 so that a failed comparison prints readable text.
std::string str(const QString &text) { return text.toStdString(); }
// The bar keeps token borders visible: {"ac", "dc"} becomes "ac|dc" and cannot pass for "acdc".
std::string str(const QStringList &list) { return list.join(u'|').toStdString(); }

// Normalizing comes first, so tokens are already folded: "Beyoncé Halo" gives "beyonce" and
// "halo".
QStringList tokensOf(const QString &text) { return tokenize(normalizeText(text)); }

// ---- normalizeText ----

struct NormalizeCase
{
    const char *name;
    QString input;
    QString expected;
};
// GoogleTest finds PrintTo() by argument-dependent lookup, so it must stay in the namespace of its
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const NormalizeCase &c, std::ostream *os) { *os << c.name; }

class NormalizeTextTest : public ::testing::TestWithParam<NormalizeCase>
{};

TEST_P(NormalizeTextTest, FoldsDiacriticsAndCase)
{
    EXPECT_EQ(str(normalizeText(GetParam().input)), str(GetParam().expected));
}

// Only marks that Unicode can split off are removed: "Łódź" becomes "łodz", because the stroke of
// ł is not a combining mark. Punctuation such as the dash stays, since separating words is left to
// tokenize().
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeTextTest,
    ::testing::Values(NormalizeCase{"Beyonce", u"Beyoncé"_s, u"beyonce"_s},
                      NormalizeCase{"AlreadyDecomposed", u"Beyonce\u0301"_s, u"beyonce"_s},
                      NormalizeCase{"PlainAscii", u"AC/DC – Live (1992)"_s, u"ac/dc – live (1992)"_s},
                      NormalizeCase{"LatinAccents", u"Motörhead Ñandú Ça Ångström Łódź"_s,
                                    u"motorhead nandu ca angstrom łodz"_s},
                      NormalizeCase{"StackedVietnamese", u"Tiếng Việt"_s, u"tieng viet"_s},
                      NormalizeCase{"DottedCapitalI", u"İstanbul"_s, u"istanbul"_s},
                      NormalizeCase{"CyrillicShortIAndIo", u"Ёлка ЙОГУРТ"_s, u"елка иогурт"_s},
                      NormalizeCase{"UkrainianYi", u"Україна Її"_s, u"украіна іі"_s},
                      NormalizeCase{"GreekTonos", u"Άλφα Ωμέγα ΐ"_s, u"αλφα ωμεγα ι"_s},
                      NormalizeCase{"GreekPolytonic", u"Ἀθῆναι ᾯ"_s, u"αθηναι ω"_s},
                      // Devanagari vowel signs, viramas and anusvaras are spelling, not accents.
                      NormalizeCase{"HindiKeepsItsMarks", u"नमस्ते दुनिया"_s, u"नमस्ते दुनिया"_s},
                      // A precomposed nukta letter and the letter followed by a nukta come out the same.
                      NormalizeCase{"HindiNuktaDecomposed", u"\u095B\u093F\u0902\u0926\u0917\u0940"_s,
                                    u"\u091C\u093C\u093F\u0902\u0926\u0917\u0940"_s},
                      // A joiner after a virama only picks the shape of the conjunct.
                      NormalizeCase{"HindiJoinerAfterVirama", u"\u0915\u094D\u200C\u0937"_s, u"\u0915\u094D\u0937"_s},
                      NormalizeCase{"LatinJoinerStays", u"a\u200Db"_s, u"a\u200Db"_s}));

// ---- tokenize ----

struct TokenizeCase
{
    const char *name;
    QString input;
    QStringList expected;
};
void PrintTo(const TokenizeCase &c, std::ostream *os) { *os << c.name; }

class TokenizeTest : public ::testing::TestWithParam<TokenizeCase>
{};

TEST_P(TokenizeTest, SplitsIntoWords) { EXPECT_EQ(str(tokenize(GetParam().input)), str(GetParam().expected)); }

// Whatever is neither a letter, a digit nor a mark following a letter separates words, and text
// without words gives an empty list. A letter stored as a surrogate pair must stay in one piece,
// and Chinese text is not segmented, so a run without spaces is one token.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenizeTest,
    ::testing::Values(
        TokenizeCase{"PunctuationAndSymbols", u"ac/dc – live (1992)"_s, {u"ac"_s, u"dc"_s, u"live"_s, u"1992"_s}},
        TokenizeCase{"OnlySpaces", u"    "_s, {}}, TokenizeCase{"Empty", QString(), {}},
        TokenizeCase{"OnlySymbols", u"♥ -- !!! ★"_s, {}},
        TokenizeCase{"Cyrillic", u"группа крови"_s, {u"группа"_s, u"крови"_s}},
        TokenizeCase{"ChineseRunIsOneWord", u"月亮代表我的心 邓丽君"_s, {u"月亮代表我的心"_s, u"邓丽君"_s}},
        TokenizeCase{"LetterOutsideBmp", u"𝒜b c"_s, {u"𝒜b"_s, u"c"_s}},
        TokenizeCase{"HindiWordsStayWhole", u"तुम ही हो"_s, {u"तुम"_s, u"ही"_s, u"हो"_s}},
        TokenizeCase{"HindiConjunctAndPunctuation", u"नमस्ते, दुनिया!"_s, {u"नमस्ते"_s, u"दुनिया"_s}},
        TokenizeCase{"MarkWithoutLetterSeparates", u"\u093F abc"_s, {u"abc"_s}}));

// ---- withinDistance1 and isOneInsertAway ----

struct PairCase
{
    // The order matters outside withinDistance1(): `a` is the shorter text for isOneInsertAway()
    // and the query token for fuzzyPrefixMatch(), where `b` is the entry's token.
    QString a;
    QString b;
    bool expected;
};
void PrintTo(const PairCase &c, std::ostream *os) { *os << str(c.a) << " / " << str(c.b); }

class WithinDistance1Test : public ::testing::TestWithParam<PairCase>
{};

TEST_P(WithinDistance1Test, AnswersBothWaysRound)
{
    // Both orders are asked because the lengths may differ either way: "abc" to "ab" is a removal,
    // "ab" to "abc" an insertion.
    EXPECT_EQ(withinDistance1(GetParam().a, GetParam().b), GetParam().expected);
    EXPECT_EQ(withinDistance1(GetParam().b, GetParam().a), GetParam().expected);
}

// Swapped neighbours are two edits, not one: "abc" and "bac" differ in two places, and no single
// insertion or removal joins them.
INSTANTIATE_TEST_SUITE_P(Cases, WithinDistance1Test,
                         ::testing::Values(PairCase{u"abc"_s, u"abc"_s, true}, PairCase{u""_s, u""_s, true},
                                           PairCase{u"abc"_s, u"abd"_s, true}, PairCase{u"abc"_s, u"bac"_s, false},
                                           PairCase{u"abc"_s, u"ab"_s, true}, PairCase{u"abc"_s, u"xabc"_s, true},
                                           PairCase{u"abc"_s, u"axc"_s, true}, PairCase{u""_s, u"a"_s, true},
                                           PairCase{u"abc"_s, u"abcde"_s, false},
                                           PairCase{u"abcd"_s, u"xbcy"_s, false}));

class IsOneInsertAwayTest : public ::testing::TestWithParam<PairCase>
{};

// Asked one way only: in each case `b` is exactly one code unit longer than `a`.
TEST_P(IsOneInsertAwayTest, WalksBothTexts)
{
    EXPECT_EQ(isOneInsertAway(GetParam().a, GetParam().b), GetParam().expected);
}

// For "baet" and "beatl", b meets b, then skipping the e of "beatl" lines up the two a's, but the
// next pair is e against t. That would take a second edit, so the answer is false.
INSTANTIATE_TEST_SUITE_P(Cases, IsOneInsertAwayTest,
                         ::testing::Values(PairCase{u"abc"_s, u"xabc"_s, true}, PairCase{u"abc"_s, u"abxc"_s, true},
                                           PairCase{u"abc"_s, u"abcx"_s, true}, PairCase{u""_s, u"x"_s, true},
                                           PairCase{u"baet"_s, u"beatl"_s, false},
                                           PairCase{u"abc"_s, u"xbcd"_s, false}));

// ---- fuzzyPrefixMatch ----

class FuzzyPrefixMatchTest : public ::testing::TestWithParam<PairCase>
{};

TEST_P(FuzzyPrefixMatchTest, AllowsOneEditInTheBeginning)
{
    EXPECT_EQ(fuzzyPrefixMatch(GetParam().a, GetParam().b), GetParam().expected);
}

// The entry token may run on past the query token. "batles" matches because one insertion gives
// "beatles", and "xb" because it is one substitution from "ab", the start of "abba". "нчь" fails:
// inserting о gives "ночь", which still differs from "ночн" in its last letter. A single code unit
// matches any token, being one substitution from its first.
INSTANTIATE_TEST_SUITE_P(
    Cases, FuzzyPrefixMatchTest,
    ::testing::Values(PairCase{u"beat"_s, u"beatles"_s, true},       // plain prefix
                      PairCase{u"beatles"_s, u"beatles"_s, true},    // whole token
                      PairCase{u"baet"_s, u"beatles"_s, false},      // two substitutions, no single insertion
                      PairCase{u"batles"_s, u"beatles"_s, true},     // one code unit dropped
                      PairCase{u"beatlles"_s, u"beatles"_s, true},   // entry shorter, one insertion apart
                      PairCase{u"beatlless"_s, u"beatles"_s, false}, // entry shorter by two
                      PairCase{u"bxat"_s, u"beatles"_s, true},       // one substitution
                      PairCase{u"q"_s, u"zebra"_s, true},            // one code unit matches anything
                      PairCase{u"q"_s, u"z"_s, true}, PairCase{u"xb"_s, u"abba"_s, true},
                      PairCase{u"xy"_s, u"abba"_s, false}, PairCase{u"bx"_s, u"a"_s, false},
                      PairCase{u"ab"_s, u"b"_s, true}, PairCase{u"ночь"_s, u"ночные"_s, true},
                      PairCase{u"нчь"_s, u"ночные"_s, false}));

// ---- matchesTokens, entry by entry and through the index ----

struct MatchCase
{
    const char *name;
    QStringList query;
    QStringList entry;
    bool expected;
};
void PrintTo(const MatchCase &c, std::ostream *os) { *os << c.name; }

class MatchesTokensTest : public ::testing::TestWithParam<MatchCase>
{};

TEST_P(MatchesTokensTest, NeedsEveryQueryToken)
{
    EXPECT_EQ(matchesTokens(GetParam().query, GetParam().entry), GetParam().expected);

    // The same case goes through an index holding one entry, so the result is either its id 7 or
    // nothing. This keeps the index in step with matchesTokens().
    FuzzyIndex index;
    index.addTokens(7, GetParam().entry);
    EXPECT_EQ(index.matchingIds(GetParam().query), GetParam().expected ? QList<qint64>{7} : QList<qint64>{});
}

// The tokens that the tokenizer cases expect from "ac/dc – live (1992)".
const QStringList acdcLive{u"ac"_s, u"dc"_s, u"live"_s, u"1992"_s};

// Each query token needs a match, but two of them may share one: "liv" and "live" both find
// "live". The edit allowance applies per token, so "lve" and "1982" pass together. A query without
// tokens matches every entry, even an empty one, while "a" fails on an entry that has no token to
// compare with.
INSTANTIATE_TEST_SUITE_P(Cases, MatchesTokensTest,
                         ::testing::Values(MatchCase{"AnyOrder", {u"live"_s, u"dc"_s}, acdcLive, true},
                                           MatchCase{"OneTokenMissing", {u"live"_s, u"rock"_s}, acdcLive, false},
                                           MatchCase{"SameEntryTokenTwice", {u"liv"_s, u"live"_s}, acdcLive, true},
                                           MatchCase{"TypoInEachToken", {u"lve"_s, u"1982"_s}, acdcLive, true},
                                           MatchCase{"NoQueryTokens", {}, acdcLive, true},
                                           MatchCase{"NoQueryTokensNoEntryTokens", {}, {}, true},
                                           MatchCase{"EntryWithoutTokens", {u"a"_s}, {}, false}));

// Entries of a small mixed library and what each query finds, through normalizeText and tokenize
// as the search does it. The Hindi rows: a title is found by its own words, not by unrelated ones.
const QList<QString> library{
    u"Beyoncé Halo"_s,          // 0
    u"AC/DC – Live (1992)"_s,   // 1
    u"Кино Группа крови"_s,     // 2
    u"तुम ही हो अरिजीत सिंह"_s,   // 3
    u"कभी कभी मेरे दिल में"_s,      // 4
    u"ज़िंदगी ना मिलेगी दोबारा"_s, // 5
    u"Ἀθῆναι"_s,                // 6
    u"月亮代表我的心 邓丽君"_s, // 7
};

struct LibraryCase
{
    QString query;
    // Positions in `library`, ascending, which is also the order in which the entries are indexed.
    QList<qint64> expected;
};
void PrintTo(const LibraryCase &c, std::ostream *os) { *os << str(c.query); }

class LibrarySearchTest : public ::testing::TestWithParam<LibraryCase>
{};

TEST_P(LibrarySearchTest, FindsTheEntriesOfItsWords)
{
    const QStringList query = tokensOf(GetParam().query);
    QList<qint64> byEntry;
    FuzzyIndex index;
    // Each entry is judged directly and indexed under its position, so both results can be
    // compared with the same expected list.
    for (int i = 0; i < library.size(); ++i) {
        index.add(i, library[i]);
        if (matchesTokens(query, tokensOf(library[i])))
            byEntry.append(i);
    }
    EXPECT_EQ(byEntry, GetParam().expected);
    EXPECT_EQ(index.matchingIds(GetParam().query), GetParam().expected);
}

// "кровь" finds "крови" by one substitution. "तुम दिल" finds nothing because its words occur in
// different entries, and one entry must hold them all. " -- " has no tokens and therefore returns
// the whole library.
INSTANTIATE_TEST_SUITE_P(
    Cases, LibrarySearchTest,
    ::testing::Values(LibraryCase{u"beyonce"_s, {0}}, LibraryCase{u"BEYONCÉ ha"_s, {0}}, LibraryCase{u"live dc"_s, {1}},
                      LibraryCase{u"live rock"_s, {}}, LibraryCase{u"кровь"_s, {2}}, LibraryCase{u"группа кино"_s, {2}},
                      LibraryCase{u"αθηνα"_s, {6}}, LibraryCase{u"月亮"_s, {7}}, LibraryCase{u"तुम"_s, {3}},
                      LibraryCase{u"तुम ही"_s, {3}}, LibraryCase{u"अरिजीत"_s, {3}}, LibraryCase{u"दिल में"_s, {4}},
                      LibraryCase{u"कभी मेरे"_s, {4}}, LibraryCase{u"ज़िंदगी"_s, {5}}, // typed with a separate nukta
                      LibraryCase{u"प्यार"_s, {}}, LibraryCase{u"दुनिया"_s, {}}, LibraryCase{u"तुम दिल"_s, {}},
                      LibraryCase{u" -- "_s, {0, 1, 2, 3, 4, 5, 6, 7}}));

TEST(FuzzyIndexTest, KeepsInsertionOrderAndCountsEachTokenOnce)
{
    FuzzyIndex index;
    index.add(30, u"Love Love Me Do"_s);
    index.add(10, u"Lové Story"_s);
    index.add(20, u"Yesterday"_s);
    EXPECT_EQ(index.size(), 3);
    // The five are love, me, do, story and yesterday: the repeated "Love" and the accented "Lové"
    // add nothing.
    EXPECT_EQ(index.distinctTokenCount(), 5);
    // 30 comes before 10 because results follow insertion, not the size of the id.
    EXPECT_EQ(index.matchingIds(u"lov"_s), (QList<qint64>{30, 10}));

    index.clear();
    EXPECT_TRUE(index.isEmpty());
    EXPECT_EQ(index.matchingIds(u"lov"_s), QList<qint64>{});
}

TEST(FuzzyIndexTest, KeepsIdsBeyond32Bits)
{
    // Cut to 32 bits this id would collide with that of "Alpha", and the search for "bravo" would
    // return 1.
    constexpr qint64 kLarge = (qint64(1) << 32) + 1; // 1 once cut to 32 bits
    FuzzyIndex index;
    index.add(1, u"Alpha"_s);
    index.add(kLarge, u"Bravo"_s);
    index.add(std::numeric_limits<qint64>::max(), u"Bravo Charlie"_s);
    EXPECT_EQ(index.matchingIds(u"bravo"_s), (QList<qint64>{kLarge, std::numeric_limits<qint64>::max()}));
}

// A title of a million words, most of them distinct, as a crafted tag or a peer could deliver:
// the index is built in time linear in its words (this test would not finish otherwise).
TEST(FuzzyIndexTest, AnEntryOfAMillionWordsIsIndexedOnce)
{
    constexpr int kDistinct = 1'000'000;
    QString text;
    text.reserve(kDistinct * 6 + 100);
    for (int i = 0; i < kDistinct; ++i) {
        // Letters only, so that every word is one token: the base-26 digits of i, then "x".
        int n = i;
        // The loop body runs at least once, so 0 gives "a" and the first word is "ax". Digits come
        // lowest first: 26 gives "ab" and the word "abx". Each number has its own digits, so all
        // the words differ.
        do {
            text += QChar(u'a' + n % 26);
            n /= 26;
        } while (n > 0);
        text += u"x "_s;
    }
    text += u"again axx again"_s; // repeats count once
    FuzzyIndex index;
    index.add(5, text);
    index.add(6, u"Otherwise"_s);
    // The two extra tokens are "again" and "otherwise"; "axx" is already there as the word for
    // 598.
    EXPECT_EQ(index.distinctTokenCount(), kDistinct + 2);
    EXPECT_EQ(index.matchingIds(u"again"_s), QList<qint64>{5});
    // The word for 456975, whose four base-26 digits are all 25.
    EXPECT_EQ(index.matchingIds(u"zzzzx"_s), QList<qint64>{5});
    EXPECT_EQ(index.matchingIds(u"otherwise"_s), QList<qint64>{6});
}

TEST(FuzzyIndexTest, TakesMoreQueryTokensThanOneMaskHolds)
{
    QStringList entry;
    for (char16_t c = u'a'; c <= u'z'; ++c)
        entry.append(QString(QChar(c)) + u"word"_s);
    FuzzyIndex index;
    index.addTokens(1, entry);
    // The second entry lacks "aword" but still matches below, through the allowed edit.
    index.addTokens(2, entry.mid(1));
    QStringList query = entry + entry;                          // 52 tokens: two groups of query tokens
    EXPECT_EQ(index.matchingIds(query), (QList<qint64>{1, 2})); // "aword" is one substitution from "bword"
    // Four substitutions away from "zword", the nearest token, so it matches nothing. Being last,
    // it falls into the second group, and a miss there must reject entries that passed the first.
    query.append(u"zzzzz"_s);
    EXPECT_EQ(index.matchingIds(query), QList<qint64>{});
}

} // namespace

// The bulk build splits large batches across threads; the merged index must answer exactly
// as one built entry by entry.
TEST(FuzzyIndexBulk, ParallelBuildEqualsSequentialBuild)
{
    QStringList texts;
    const QStringList words{u"love"_s, u"night"_s, u"Beyoncé"_s, u"девочка"_s,
                            u"दिल"_s,  u"rain"_s,  u"blue"_s,    u"Ζωή"_s};
    // The two words of a text always differ, as 6i + 3 is odd and never a multiple of 8. The first
    // text is "love девочка 0". Just 8 words and 97 numbers recur through the whole batch, so
    // parts built separately share tokens that the merge has to unite.
    for (int i = 0; i < 9000; ++i)
        texts << words[i % words.size()] + u" "_s + words[(i * 7 + 3) % words.size()] + u" "_s
                     + QString::number(i % 97);
    ondrel::services::FuzzyIndex sequential;
    // Ids are three times the position, so a build that confused the two would give different
    // results.
    for (int i = 0; i < texts.size(); ++i)
        sequential.add(i * 3, texts[i]);
    ondrel::services::FuzzyIndex bulk;
    // The callback gets a position and supplies id and text, so its factor must equal the one used
    // for the sequential index.
    bulk.addAll(texts.size(), [&texts](qsizetype i) {
        return ondrel::services::FuzzyIndex::Item{qint64(i) * 3, texts[i]};
    });
    EXPECT_EQ(bulk.size(), sequential.size());
    EXPECT_EQ(bulk.distinctTokenCount(), sequential.distinctTokenCount());
    // The queries cover a prefix, a typo with a folded accent, a word with a number, other scripts
    // and, with "zwh", a search that finds nothing. The lists are compared whole, so the order of
    // the ids must agree too.
    for (const QString &q : {u"lov"_s, u"beyonce nigt"_s, u"дев 42"_s, u"दिल"_s, u"zwh"_s, u"blue rain 9"_s})
        EXPECT_EQ(bulk.matchingIds(QStringView(q)), sequential.matchingIds(QStringView(q))) << q.toStdString();
}
