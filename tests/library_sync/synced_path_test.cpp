/*
 * The tests pin down how paths and hashes received from other devices are turned into something
 * this device can use. normalizeRelative() is lenient: it rewrites a foreign path into a relative
 * one and cuts off whatever climbs out. resolveTarget() is strict: it joins a path to the storage
 * root and gives no value when the result would leave the storage or touch its .ondrel folder. The
 * path rules are passed in as an object, so Windows behaviour is checked as pure text on a POSIX
 * system. Links need a real folder, which SyncedPathOnDisk builds for the last group of tests.
 */
#include "platform/path_rules.h"
#include "services/library/storage_root.h"
#include "services/library/synced_path.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;
using ondrel::platform::PathRules;
using ondrel::services::StorageRoot;
using ondrel::services::SyncedPath;

namespace {

struct NormalizeCase
{
    const char *name;
    bool windows;
    // No value means that no storage root is known; then only the drive, share or leading
    // separators can be stripped.
    std::optional<QString> root;
    QString path;
    QString expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of NormalizeCase. Failures then show the case name instead of raw bytes.
void PrintTo(const NormalizeCase &c, std::ostream *os) { *os << c.name; }

class NormalizeRelative : public ::testing::TestWithParam<NormalizeCase>
{};

TEST_P(NormalizeRelative, MakesPathsOfOtherDevicesRelativeToTheStorage)
{
    const NormalizeCase &c = GetParam();
    const PathRules &rules = c.windows ? PathRules::windows() : PathRules::posix();
    EXPECT_EQ(SyncedPath::normalizeRelative(c.path, c.root, rules), c.expected);
}

const std::optional<QString> kWinRoot = u"C:\\Music"_s;
const std::optional<QString> kPosixRoot = u"/music"_s;

INSTANTIATE_TEST_SUITE_P(
    Table, NormalizeRelative,
    ::testing::Values(
        // The storage C:\Music on Windows.
        NormalizeCase{"inside the root", true, kWinRoot, u"C:\\Music\\Rock\\a.mp3"_s, u"Rock\\a.mp3"_s},
        NormalizeCase{"another drive", true, kWinRoot, u"D:\\Other\\b.mp3"_s, u"Other\\b.mp3"_s},
        NormalizeCase{"network share", true, kWinRoot, u"\\\\server\\share\\x\\c.mp3"_s, u"x\\c.mp3"_s},
        NormalizeCase{"leading parents", true, kWinRoot, u"..\\..\\d.mp3"_s, u"d.mp3"_s},
        NormalizeCase{"leading dot", true, kWinRoot, u".\\e.mp3"_s, u"e.mp3"_s},
        NormalizeCase{"forward slashes", true, kWinRoot, u"C:/Music/Rock/f.mp3"_s, u"Rock\\f.mp3"_s},
        NormalizeCase{"other case of the root", true, kWinRoot, u"c:\\MUSIC\\g.mp3"_s, u"g.mp3"_s},
        NormalizeCase{"blanks around", true, kWinRoot, u"  Rock\\h.mp3 \t"_s, u"Rock\\h.mp3"_s},
        NormalizeCase{"climbing through a folder", true, kWinRoot, u"Rock\\..\\..\\..\\.bashrc.mp3"_s,
                      u".bashrc.mp3"_s},
        NormalizeCase{"a bare drive", true, kWinRoot, u"D:\\"_s, u""_s},
        NormalizeCase{"a lone parent", true, kWinRoot, u".."_s, u""_s},
        NormalizeCase{"without a root", true, std::nullopt, u"C:\\Music\\i.mp3"_s, u"Music\\i.mp3"_s},
        NormalizeCase{"document provider kept", true, kWinRoot, u" content://media/1 "_s, u"content://media/1"_s},
        NormalizeCase{"empty", true, kWinRoot, u"   "_s, u""_s},
        // POSIX storages.
        NormalizeCase{"posix inside", false, kPosixRoot, u"/music/Rock/a.mp3"_s, u"Rock/a.mp3"_s},
        NormalizeCase{"posix elsewhere", false, kPosixRoot, u"/other/b.mp3"_s, u"other/b.mp3"_s},
        NormalizeCase{"posix parents", false, kPosixRoot, u"../../d.mp3"_s, u"d.mp3"_s},
        NormalizeCase{"posix dot", false, kPosixRoot, u"./e.mp3"_s, u"e.mp3"_s},
        NormalizeCase{"posix climbing", false, kPosixRoot, u"Rock/../../../.bashrc.mp3"_s, u".bashrc.mp3"_s},
        NormalizeCase{"posix backslash parents", false, kPosixRoot, u"..\\..\\w.mp3"_s, u"w.mp3"_s},
        NormalizeCase{"posix doubled slash", false, kPosixRoot, u"//x.mp3"_s, u"x.mp3"_s},
        NormalizeCase{"posix document-provider root", false, u"content://tree/1"_s, u"/music/a.mp3"_s,
                      u"music/a.mp3"_s},
        NormalizeCase{"posix the root itself", false, kPosixRoot, u"/"_s, u""_s}));

// The function takes no path rules, so drives and shares are recognized on every platform. Just
// one prefix is removed: after "C:" the following separators go too, but what remains is not read
// again as a share. That is why C:\\srv\share\x.mp3 keeps srv\share. Separators further inside the
// path stay as they are.
TEST(SyncedPath, StripAbsoluteRootRemovesDriveShareAndSeparators)
{
    const QList<std::pair<QString, QString>> cases{{u"C:\\a\\b.mp3"_s, u"a\\b.mp3"_s},
                                                   {u"c:/a.mp3"_s, u"a.mp3"_s},
                                                   {u"\\\\srv\\sh\\a.mp3"_s, u"a.mp3"_s},
                                                   {u"//srv/sh/"_s, u""_s},
                                                   {u"///a.mp3"_s, u"a.mp3"_s},
                                                   {u"/a/b.mp3"_s, u"a/b.mp3"_s},
                                                   {u"a/b.mp3"_s, u"a/b.mp3"_s},
                                                   {u"C:\\\\\\server\\x"_s, u"server\\x"_s},
                                                   {u"C:\\\\srv\\share\\x.mp3"_s, u"srv\\share\\x.mp3"_s}};
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(SyncedPath::stripAbsoluteRoot(input), expected) << input.toStdString();
}

TEST(SyncedPath, NormalizeSha256AcceptsOnlySixtyFourHexDigits)
{
    const QString hash = u"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"_s;
    EXPECT_EQ(SyncedPath::normalizeSha256(u"  "_s + hash.toUpper() + u"\n"_s), hash);
    EXPECT_EQ(SyncedPath::normalizeSha256(hash), hash);
    // The last value still has 64 characters, 32 + 1 + 31, with a blank in the middle. It shows
    // that trimming applies to the ends only and that checking the length is not enough.
    for (const QString &bad :
         {hash.left(63), hash + u"0"_s, hash.left(63) + u"g"_s, QString(), hash.left(32) + u" "_s + hash.mid(33)})
        EXPECT_EQ(SyncedPath::normalizeSha256(bad), std::nullopt) << bad.toStdString();
}

TEST(SyncedPath, WindowsTargetsStayInsideTheStorageAndOutOfItsMetadata)
{
    const StorageRoot root(u"C:\\Music"_s, PathRules::windows());
    EXPECT_EQ(SyncedPath::resolveTarget(u"Rock\\a.mp3"_s, root), u"C:\\Music\\Rock\\a.mp3"_s);
    EXPECT_EQ(SyncedPath::resolveTarget(u"Rock/b.mp3"_s, root), u"C:\\Music\\Rock\\b.mp3"_s);
    EXPECT_EQ(SyncedPath::resolveTarget(u"C:\\Music\\c.mp3"_s, root), u"C:\\Music\\c.mp3"_s);
    // Only a .ondrel folder directly below the root is reserved; one deeper down is an ordinary
    // folder.
    EXPECT_EQ(SyncedPath::resolveTarget(u"Rock\\.ondrel\\d.mp3"_s, root), u"C:\\Music\\Rock\\.ondrel\\d.mp3"_s);
    // C:x.mp3 is relative to the current folder of the drive, and \x.mp3 to the root of the
    // current drive, so neither is a path below the storage. Windows ignores case and trailing
    // dots and blanks in names, so ".ONDREL" and ".ondrel. " both mean the metadata folder. "."
    // names the storage itself, which is no target for a file.
    for (const QString &refused :
         {u"Rock\\..\\..\\..\\x.mp3"_s, u"..\\x.mp3"_s, u"D:\\x.mp3"_s, u"C:x.mp3"_s, u"\\x.mp3"_s,
          u"\\\\srv\\share\\x.mp3"_s, u".ondrel\\db\\library.sqlite"_s, u".ONDREL\\x"_s, u".ondrel. \\x"_s,
          u".ondrel"_s, u"."_s, u""_s, u"content://media/1"_s})
        EXPECT_EQ(SyncedPath::resolveTarget(refused, root), std::nullopt) << refused.toStdString();
    // Without a root that is a real folder path there is nothing to join to, so even a harmless
    // name gets no target.
    for (const StorageRoot &none :
         {StorageRoot(std::nullopt, PathRules::windows()), StorageRoot(u""_s, PathRules::windows()),
          StorageRoot(u"content://tree/1"_s, PathRules::windows())})
        EXPECT_EQ(SyncedPath::resolveTarget(u"a.mp3"_s, none), std::nullopt);
}

// A real storage folder with links in it: lexical checks are not enough once the folder
// holds links made by another program (or by a hostile event that named one).
class SyncedPathOnDisk : public ::testing::Test
{
protected:
    // Has to be declared before storage and outside: members are initialized in this order, and
    // both call temp.file().
    ondrel::test::TempDir temp;
    QString storage = temp.file(u"music"_s);
    QString outside = temp.file(u"outside"_s);

    SyncedPathOnDisk()
    {
        // The folders come first, since symlink() does not create the missing parents of a link.
        QDir().mkpath(storage + u"/Rock"_s);
        QDir().mkpath(storage + u"/.ondrel/db"_s);
        QDir().mkpath(outside);
        temp.write(u"outside/.bashrc"_s, "secret");
        temp.write(u"music/Rock/a.mp3"_s, "audio");
        link(outside, u"music/out"_s);
        link(storage + u"/Rock"_s, u"music/in"_s);
        link(storage + u"/.ondrel"_s, u"music/meta"_s);
        // Nothing is ever created at nowhere/x, so this link exists while its destination does
        // not.
        link(temp.file(u"nowhere/x"_s), u"music/dangling"_s);
        link(outside + u"/.bashrc"_s, u"music/Rock/b.mp3"_s);
        link(storage + u"/Rock/a.mp3"_s, u"music/Rock/c.mp3"_s);
        // The system reads a relative destination from the folder that holds the link, here music,
        // so this one also ends in the outside folder.
        link(u"../outside"_s, u"music/relative-out"_s);
        link(storage, u"linked-music"_s);
    }

    // ASSERT_EQ returns from the enclosing function and therefore needs one that returns void; it
    // could not stand directly in the constructor.
    void link(const QString &destination, const QString &at)
    {
        ASSERT_EQ(::symlink(destination.toUtf8().constData(), temp.file(at).toUtf8().constData()), 0);
    }

    std::optional<QString> target(const QString &relative, const QString &folder)
    {
        return SyncedPath::resolveTarget(relative, StorageRoot(folder, PathRules::posix()));
    }
};

// The returned path keeps the links as written: in/x.mp3 resolves to storage/in/x.mp3, not to
// storage/Rock/x.mp3. Links are followed only to judge where the path leads.
TEST_F(SyncedPathOnDisk, AcceptsPathsThatStayInsideAlsoThroughLinksThatStayInside)
{
    EXPECT_EQ(target(u"Rock/a.mp3"_s, storage), storage + u"/Rock/a.mp3"_s);
    EXPECT_EQ(target(u"Rock/new.mp3"_s, storage), storage + u"/Rock/new.mp3"_s);
    // Neither folder exists yet; a download may have to create them, so missing components are no
    // reason to refuse.
    EXPECT_EQ(target(u"New/Folder/x.mp3"_s, storage), storage + u"/New/Folder/x.mp3"_s);
    EXPECT_EQ(target(u"in/x.mp3"_s, storage), storage + u"/in/x.mp3"_s);
    EXPECT_EQ(target(u"Rock/c.mp3"_s, storage), storage + u"/Rock/c.mp3"_s);
    EXPECT_EQ(target(storage + u"/Rock/a.mp3"_s, storage), storage + u"/Rock/a.mp3"_s);
    // A storage folder that is itself a link: links inside it are judged against where it leads.
    const QString linked = temp.file(u"linked-music"_s);
    EXPECT_EQ(target(u"in/x.mp3"_s, linked), linked + u"/in/x.mp3"_s);
    EXPECT_EQ(target(u"Rock/a.mp3"_s, linked), linked + u"/Rock/a.mp3"_s);
}

// Here climbing is refused, not cut down as normalizeRelative() does. The links cover a folder
// outside, the metadata reached under the harmless name "meta", a destination that does not exist,
// and a file link as the last component. Under POSIX rules, too, other spellings of .ondrel are
// refused.
TEST_F(SyncedPathOnDisk, RefusesPathsThatLeaveTheStorageOrReachItsMetadata)
{
    for (const QString &refused :
         {u"Rock/../../../.bashrc.mp3"_s, u"../outside/x.mp3"_s, u"/etc/passwd"_s, outside + u"/.bashrc"_s,
          u"out/x.mp3"_s, u"out/.bashrc"_s, u"relative-out/x.mp3"_s, u"meta/db/library.sqlite"_s,
          u".ondrel/db/library.sqlite"_s, u".ondrel"_s, u".ONDREL/db/library.sqlite"_s, u".Ondrel. /x.mp3"_s,
          u"dangling"_s, u"dangling/x.mp3"_s, u"Rock/b.mp3"_s, u"in/../out/x.mp3"_s, u""_s, u"."_s,
          u"content://media/1"_s})
        EXPECT_EQ(target(refused, storage), std::nullopt) << refused.toStdString();
    // Entering through a linked storage folder must not loosen the check: "out" still leads away
    // from the real folder.
    EXPECT_EQ(target(u"out/x.mp3"_s, temp.file(u"linked-music"_s)), std::nullopt);
    EXPECT_EQ(SyncedPath::resolveTarget(u"a.mp3"_s, StorageRoot(std::nullopt, PathRules::posix())), std::nullopt);
}

// A folder that does not exist, such as one on a detached drive, has no links to follow. Paths
// below it still resolve, and climbing out is still refused.
TEST_F(SyncedPathOnDisk, AMissingStorageFolderIsJudgedByItsPathAlone)
{
    const QString missing = temp.file(u"detached"_s);
    EXPECT_EQ(target(u"Rock/a.mp3"_s, missing), missing + u"/Rock/a.mp3"_s);
    EXPECT_EQ(target(u"../x.mp3"_s, missing), std::nullopt);
}

} // namespace
