/*
 * Checks path operations under Windows and POSIX rules. Each row of kCases names a style, an
 * operation and its arguments; apply() turns the row into one call on the rules that rulesFor()
 * picks and brings the result to text, so a single parameterised test serves the whole table. A
 * second test needs no expected texts: it ties relative(), join(), equals() and isWithin() to each
 * other over pairs of paths. The style is chosen per row and not by the platform that runs the
 * tests.
 */
#include "platform/path_rules.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;
using ondrel::platform::PathRules;

namespace {

using Style = PathRules::Style;
constexpr Style W = Style::Windows;
constexpr Style P = Style::Posix;

// The order counts: opName() uses the value as an index into its list, from Normalize at 0 to
// Split at 11. A new operation needs its name at the same position there and a case in apply().
enum class Op { Normalize, Root, Absolute, Join, Relative, Within, Equals, Base, Stem, Ext, Dir, Split };

// One call and its expected result; booleans as "true"/"false", split() joined with '|'.
struct Case
{
    // Operations on a single path leave b empty. For Relative, a is the path and b the folder it
    // is seen from; for Within it is the other way round, the folder in a and the path in b.
    Style style;
    Op op;
    QString a;
    QString b;
    QString expected;
};

const char *opName(Op op)
{
    static const char *const names[] = {"normalize", "rootPrefix", "isAbsolute",
                                        "join",      "relative",   "isWithin",
                                        "equals",    "basename",   "basenameWithoutExtension",
                                        "extension", "dirname",    "split"};
    return names[static_cast<int>(op)];
}

// GoogleTest finds this function through the namespace of Case, so the two must stay together. It
// shows a failing row as a call, such as windows.join("C:\Music", "D:x"), where the default would
// be a dump of the object's bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << (c.style == W ? "windows." : "posix.") << opName(c.op) << "(\"" << c.a.toStdString() << "\", \""
        << c.b.toStdString() << "\")";
}

QString boolText(bool value) { return value ? u"true"_s : u"false"_s; }

QString apply(const PathRules &rules, Op op, const QString &a, const QString &b)
{
    // There is no default label, so a compiler that warns about unhandled enum values can point
    // out an operation that was added to Op but not here.
    switch (op) {
    case Op::Normalize:
        return rules.normalize(a);
    case Op::Root:
        return rules.rootPrefix(a);
    case Op::Absolute:
        return boolText(rules.isAbsolute(a));
    case Op::Join:
        return rules.join(a, b);
    case Op::Relative:
        return rules.relative(a, b);
    case Op::Within:
        return boolText(rules.isWithin(a, b));
    case Op::Equals:
        return boolText(rules.equals(a, b));
    case Op::Base:
        return rules.basename(a);
    case Op::Stem:
        return rules.basenameWithoutExtension(a);
    case Op::Ext:
        return rules.extension(a);
    case Op::Dir:
        return rules.dirname(a);
    case Op::Split:
        return rules.split(a).join(u'|');
    }
    // Not reached for the values of Op; it gives the function a result after the switch.
    return {};
}

// What is not W counts as POSIX, here and in PrintTo(), so a third style would need a change in
// both.
const PathRules &rulesFor(Style style) { return style == W ? PathRules::windows() : PathRules::posix(); }

class PathRulesTest : public ::testing::TestWithParam<Case>
{};

TEST_P(PathRulesTest, GivesExpectedResult)
{
    const Case &c = GetParam();
    // Both sides become std::string, which GoogleTest prints as readable text when they differ.
    EXPECT_EQ(apply(rulesFor(c.style), c.op, c.a, c.b).toStdString(), c.expected.toStdString());
}

// Edges to know before a change: relative() gives back the normalised path itself when the roots
// differ, as for D:\Other\b.mp3 seen from C:\Music. isWithin() goes by whole components, so
// C:\Musical\x is not below C:\Music, and a folder is not within itself. A .. directly below a
// root is dropped (C:\..\a gives C:\a) but kept after a bare drive, so C:a\..\..\b becomes C:..\b.
// join() does not normalise, and a second path with a root of its own replaces the first.
const Case kCases[] = {
    // Windows: how the library stores track paths below a storage folder.
    {W, Op::Relative, u"C:\\Music\\a.mp3"_s, u"C:\\Music"_s, u"a.mp3"_s},
    {W, Op::Relative, u"C:\\Music\\Rock\\a.mp3"_s, u"C:\\Music"_s, u"Rock\\a.mp3"_s},
    {W, Op::Relative, u"D:\\Other\\b.mp3"_s, u"C:\\Music"_s, u"D:\\Other\\b.mp3"_s},
    {W, Op::Relative, u"c:/music/Rock/a.mp3"_s, u"C:\\Music\\Jazz"_s, u"..\\Rock\\a.mp3"_s},
    {W, Op::Relative, u"C:\\Music"_s, u"c:\\MUSIC\\"_s, u"."_s},
    {W, Op::Relative, u"\\\\srv\\sh\\a"_s, u"\\\\srv\\other"_s, u"\\\\srv\\sh\\a"_s},
    {W, Op::Relative, u"C:/Music/a.mp3"_s, u"x"_s, u"C:\\Music\\a.mp3"_s},
    {W, Op::Relative, u"C:\\a"_s, u"C:a"_s, u"C:\\a"_s},
    {W, Op::Within, u"C:\\Music"_s, u"C:\\Music\\Rock\\a.mp3"_s, u"true"_s},
    {W, Op::Within, u"C:\\Music"_s, u"c:\\music\\x.mp3"_s, u"true"_s},
    {W, Op::Within, u"C:\\Music"_s, u"C:\\Musical\\x"_s, u"false"_s},
    {W, Op::Within, u"C:\\Music"_s, u"C:\\Music\\"_s, u"false"_s},
    {W, Op::Within, u"C:\\Music"_s, u"C:\\Music\\..\\Other\\a"_s, u"false"_s},
    {W, Op::Within, u"C:\\Music"_s, u"D:\\Music\\a"_s, u"false"_s},
    {W, Op::Within, u"\\\\srv\\sh"_s, u"//SRV/sh/a"_s, u"true"_s},
    {W, Op::Equals, u"C:\\Music\\A.mp3"_s, u"c:/music/./a.MP3"_s, u"true"_s},
    {W, Op::Equals, u"C:\\a"_s, u"C:a"_s, u"false"_s},
    {W, Op::Normalize, u"C:/Music//Rock/./../a.mp3"_s, {}, u"C:\\Music\\a.mp3"_s},
    {W, Op::Normalize, u"\\\\server\\share\\x\\..\\c.mp3"_s, {}, u"\\\\server\\share\\c.mp3"_s},
    {W, Op::Normalize, u"//srv/sh/x/"_s, {}, u"\\\\srv\\sh\\x"_s},
    {W, Op::Normalize, u"\\\\srv\\sh\\..\\.."_s, {}, u"\\\\srv\\sh\\"_s},
    {W, Op::Normalize, u"..\\..\\d.mp3"_s, {}, u"..\\..\\d.mp3"_s},
    {W, Op::Normalize, u".\\e.mp3"_s, {}, u"e.mp3"_s},
    {W, Op::Normalize, u"a\\.."_s, {}, u"."_s},
    {W, Op::Normalize, u""_s, {}, u"."_s},
    {W, Op::Normalize, u"C:\\..\\a"_s, {}, u"C:\\a"_s},
    {W, Op::Normalize, u"c:\\"_s, {}, u"c:\\"_s},
    {W, Op::Normalize, u"/x/../../y"_s, {}, u"\\y"_s},
    {W, Op::Normalize, u"///x"_s, {}, u"\\x"_s},
    {W, Op::Normalize, u"C:a\\..\\..\\b"_s, {}, u"C:..\\b"_s},
    {W, Op::Root, u"C:/x"_s, {}, u"C:\\"_s},
    {W, Op::Root, u"C:x"_s, {}, u"C:"_s},
    {W, Op::Root, u"/\\srv/sh"_s, {}, u"\\\\srv\\sh\\"_s},
    {W, Op::Root, u"\\x"_s, {}, u"\\"_s},
    {W, Op::Root, u"1:\\x"_s, {}, u""_s},
    {W, Op::Absolute, u"C:"_s, {}, u"true"_s},
    {W, Op::Absolute, u"Music\\a"_s, {}, u"false"_s},
    {W, Op::Join, u"C:\\Music"_s, u"Rock\\a.mp3"_s, u"C:\\Music\\Rock\\a.mp3"_s},
    {W, Op::Join, u"C:\\Music\\"_s, u"..\\a.mp3"_s, u"C:\\Music\\..\\a.mp3"_s},
    {W, Op::Join, u"C:\\Music"_s, u"D:x"_s, u"D:x"_s},
    {W, Op::Join, u"C:"_s, u"a"_s, u"C:a"_s},
    {W, Op::Join, u""_s, u"a"_s, u"a"_s},
    {W, Op::Join, u"C:\\Music"_s, u""_s, u"C:\\Music"_s},
    {W, Op::Base, u"C:\\Music\\"_s, {}, u"Music"_s},
    {W, Op::Base, u"C:\\"_s, {}, u""_s},
    {W, Op::Base, u"C:a.mp3"_s, {}, u"a.mp3"_s},
    {W, Op::Ext, u"x\\Song.MP3"_s, {}, u".MP3"_s},
    {W, Op::Ext, u"dir.d\\file"_s, {}, u""_s},
    {W, Op::Stem, u"x/Song.MP3"_s, {}, u"Song"_s},
    {W, Op::Dir, u"C:\\a.mp3"_s, {}, u"C:\\"_s},
    {W, Op::Dir, u"C:/Music/Rock/"_s, {}, u"C:\\Music"_s},
    {W, Op::Dir, u"\\\\srv\\sh\\a"_s, {}, u"\\\\srv\\sh\\"_s},
    {W, Op::Dir, u"C:a"_s, {}, u"C:"_s},
    {W, Op::Split, u"C:/Music//Rock\\"_s, {}, u"C:\\|Music|Rock"_s},
    {W, Op::Split, u"\\\\srv\\sh\\x"_s, {}, u"\\\\srv\\sh\\|x"_s},

    // POSIX: the same questions, case-sensitive, and a backslash is a plain character.
    {P, Op::Relative, u"/Music/a.mp3"_s, u"/Music"_s, u"a.mp3"_s},
    {P, Op::Relative, u"/Music/Rock/a.mp3"_s, u"/Music"_s, u"Rock/a.mp3"_s},
    {P, Op::Relative, u"/music/a"_s, u"/Music"_s, u"../music/a"_s},
    {P, Op::Relative, u"/Music"_s, u"/Music/"_s, u"."_s},
    {P, Op::Relative, u"a"_s, u"/Music"_s, u"a"_s},
    {P, Op::Relative, u"../a"_s, u"b"_s, u"../../a"_s},
    {P, Op::Relative, u"a"_s, u"../b"_s, u"a"_s},
    {P, Op::Within, u"/Music"_s, u"/Music/Rock/a.mp3"_s, u"true"_s},
    {P, Op::Within, u"/Music"_s, u"/music/x.mp3"_s, u"false"_s},
    {P, Op::Within, u"/Music"_s, u"/Musical/x"_s, u"false"_s},
    {P, Op::Within, u"/Music/"_s, u"/Music"_s, u"false"_s},
    {P, Op::Within, u"."_s, u".."_s, u"false"_s},
    {P, Op::Within, u".."_s, u"../a"_s, u"true"_s},
    {P, Op::Equals, u"/a/./b/"_s, u"//a/b"_s, u"true"_s},
    {P, Op::Equals, u"/a/B"_s, u"/a/b"_s, u"false"_s},
    {P, Op::Normalize, u"/Music//Rock/./../a.mp3"_s, {}, u"/Music/a.mp3"_s},
    {P, Op::Normalize, u"../../d.mp3"_s, {}, u"../../d.mp3"_s},
    {P, Op::Normalize, u"./e.mp3"_s, {}, u"e.mp3"_s},
    {P, Op::Normalize, u"/a/../../b"_s, {}, u"/b"_s},
    {P, Op::Normalize, u"a/../.."_s, {}, u".."_s},
    {P, Op::Normalize, u"a\\..\\b"_s, {}, u"a\\..\\b"_s},
    {P, Op::Normalize, u"C:\\x\\..\\"_s, {}, u"C:\\x\\..\\"_s},
    {P, Op::Normalize, u"/"_s, {}, u"/"_s},
    {P, Op::Root, u"\\x"_s, {}, u""_s},
    {P, Op::Root, u"C:/x"_s, {}, u""_s},
    {P, Op::Join, u"/Music"_s, u"Rock/a.mp3"_s, u"/Music/Rock/a.mp3"_s},
    {P, Op::Join, u"/Music"_s, u"/x"_s, u"/x"_s},
    {P, Op::Join, u"/Music"_s, u"\\x"_s, u"/Music/\\x"_s},
    {P, Op::Base, u"/Music/"_s, {}, u"Music"_s},
    {P, Op::Base, u"a\\b.mp3"_s, {}, u"a\\b.mp3"_s},
    {P, Op::Base, u"/"_s, {}, u""_s},
    {P, Op::Ext, u"x/Song.MP3"_s, {}, u".MP3"_s},
    {P, Op::Ext, u"/x/.hidden"_s, {}, u""_s},
    {P, Op::Ext, u".."_s, {}, u""_s},
    {P, Op::Ext, u"a."_s, {}, u"."_s},
    {P, Op::Ext, u"a.tar.gz"_s, {}, u".gz"_s},
    {P, Op::Stem, u".hidden"_s, {}, u".hidden"_s},
    {P, Op::Stem, u"a."_s, {}, u"a"_s},
    {P, Op::Dir, u"/a.mp3"_s, {}, u"/"_s},
    {P, Op::Dir, u"a\\b"_s, {}, u"."_s},
    {P, Op::Dir, u"/"_s, {}, u"/"_s},
    {P, Op::Split, u"/a//b/"_s, {}, u"/|a|b"_s},
};

// Rows are known by their position in test names, as in Table/PathRulesTest.GivesExpectedResult/0,
// so a row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, PathRulesTest, ::testing::ValuesIn(kCases));

// join(from, relative(path, from)) must lead back to path, and relative() must agree with
// isWithin() about which paths lie below `from`.
TEST(PathRulesRoundTrip, RelativeThenJoinLeadsBack)
{
    // The pairs include paths below `from`, beside it, equal to it and on another drive, so both
    // outcomes of the isWithin() check turn up.
    const struct
    {
        Style style;
        QString path;
        QString from;
    } pairs[] = {
        {W, u"C:\\Music\\Rock\\a.mp3"_s, u"c:\\music"_s},
        {W, u"C:\\Jazz\\x.flac"_s, u"C:\\Music\\Rock"_s},
        {W, u"D:\\x"_s, u"C:\\Music"_s},
        {W, u"\\\\srv\\sh\\a\\b"_s, u"//SRV/SH"_s},
        {W, u"C:x\\y"_s, u"C:z"_s},
        {W, u"..\\a"_s, u"b\\c"_s},
        {W, u"C:\\Music"_s, u"C:\\Music\\"_s},
        {P, u"/Music/Rock/a.mp3"_s, u"/Music"_s},
        {P, u"/a"_s, u"/b/c"_s},
        {P, u"/abs/x"_s, u"y"_s},
        {P, u"a\\b/c"_s, u"a\\b"_s},
        {P, u"../../x"_s, u"../y"_s},
    };
    for (const auto &p : pairs) {
        const PathRules &rules = rulesFor(p.style);
        // Mind the order: relative() takes the path first, join() and isWithin() take the folder
        // first.
        const QString rel = rules.relative(p.path, p.from);
        // A failure then names the pair and the result in between, for example "..\a from b\c ->
        // ..\..\..\a".
        SCOPED_TRACE((p.path + u" from "_s + p.from + u" -> "_s + rel).toStdString());
        // Compared with equals() because join() keeps the spelling of `from` and any .. steps. For
        // the first pair it gives c:\music\Rock\a.mp3, which differs from the path in case only.
        EXPECT_TRUE(rules.equals(rules.join(p.from, rel), p.path));
        // A path lies below `from` when the way to it has no root, is not "." and does not begin
        // by going up. C:\Jazz\x.flac from C:\Music\Rock gives ..\..\Jazz\x.flac, whose first part
        // is "..", so it is not below. The whole first part is compared, since a plain file name
        // may also begin with two dots.
        const bool below = !rules.isAbsolute(rel) && rel != u"." && rules.split(rel).constFirst() != u"..";
        EXPECT_EQ(rules.isWithin(p.from, p.path), below);
    }
}

} // namespace
