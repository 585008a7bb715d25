/*
 * Runs two tables of stored paths through StorageRoot, under POSIX or Windows path rules. The
 * first table checks plain resolving, the fallback that keeps the path, and the folder that can be
 * put in front of a path as text. The second checks resolving that refuses what leaves a folder.
 * Rows share no state: the test body builds a new root from each row, so a row can be added or
 * moved freely.
 */
#include "services/library/storage_root.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::platform::PathRules;
using ondrel::services::StorageRoot;

namespace {

// An empty resolved means that no absolute path can be given. An empty sharedFolder means only
// that joining the texts is not offered; the path may still resolve, as in the DotSegments row.
struct Case
{
    const char *name;
    const PathRules *rules;
    std::optional<QString> root;
    QString path;
    std::optional<QString> resolved;
    std::optional<QString> sharedFolder;
};

class StorageRootTest : public ::testing::TestWithParam<Case>
{};

TEST_P(StorageRootTest, ResolvesAStoredPathByThePathRules)
{
    const Case &c = GetParam();
    const StorageRoot root(c.root, *c.rules);
    EXPECT_EQ(root.resolve(c.path), c.resolved);
    // Where resolve gives nothing, the caller gets its own text back: in the NoStorage row "a.mp3"
    // stays "a.mp3".
    EXPECT_EQ(root.resolveOrKeep(c.path), c.resolved.value_or(c.path));
    EXPECT_EQ(root.sharedFolderFor(c.path), c.sharedFolder);
    // The shared folder carries its trailing separator, so plain joining must equal the full
    // resolve: "/music/" + "a/b.mp3" is "/music/a/b.mp3". With "./a/../b.mp3" the joined text
    // would still hold the dots and differ from "/music/b.mp3", which is why that row expects no
    // shared folder.
    if (c.sharedFolder)
        EXPECT_EQ(*c.sharedFolder + c.path, c.resolved);
}

// Resolving alone does not contain a path: in ClimbsOut "../b.mp3" below "/music" becomes "/b.mp3"
// and is returned. A document provider path passes through as it is, but nothing can be resolved
// below a storage that is one itself. The Windows rows turn slashes into backslashes and keep the
// drive letter's case.
INSTANTIATE_TEST_SUITE_P(
    Cases, StorageRootTest,
    ::testing::Values(
        Case{"PlainRelative", &PathRules::posix(), u"/music"_s, u"a/b.mp3"_s, u"/music/a/b.mp3"_s, u"/music/"_s},
        Case{"RootNormalisedOnce", &PathRules::posix(), u"/music//x/../"_s, u"b.mp3"_s, u"/music/b.mp3"_s,
             u"/music/"_s},
        Case{"DotSegments", &PathRules::posix(), u"/music"_s, u"./a/../b.mp3"_s, u"/music/b.mp3"_s, std::nullopt},
        Case{"ClimbsOut", &PathRules::posix(), u"/music"_s, u"../b.mp3"_s, u"/b.mp3"_s, std::nullopt},
        Case{"AbsoluteNormalised", &PathRules::posix(), u"/music"_s, u"/abs/./i.jpg"_s, u"/abs/i.jpg"_s, std::nullopt},
        Case{"Empty", &PathRules::posix(), u"/music"_s, QString(), std::nullopt, std::nullopt},
        Case{"DocumentProviderPath", &PathRules::posix(), u"/music"_s, u"content://x/j.jpg"_s, u"content://x/j.jpg"_s,
             std::nullopt},
        Case{"BelowADocumentProviderStorage", &PathRules::posix(), u"content://tree/music"_s, u"a.mp3"_s, std::nullopt,
             std::nullopt},
        Case{"NoStorage", &PathRules::posix(), std::nullopt, u"a.mp3"_s, std::nullopt, std::nullopt},
        Case{"WindowsRelative", &PathRules::windows(), u"D:\\Music"_s, u".ondrel/covers\\a.jpg"_s,
             u"D:\\Music\\.ondrel\\covers\\a.jpg"_s, std::nullopt},
        Case{"WindowsDriveAbsolute", &PathRules::windows(), u"D:\\Music"_s, u"c:/Covers/./a.jpg"_s,
             u"c:\\Covers\\a.jpg"_s, std::nullopt}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace

namespace {

// The containment rule: a stored path is written or deleted through only when it resolves
// strictly inside the folder (the storage, or its covers folder).
struct InsideCase
{
    const char *name;
    const PathRules *rules;
    std::optional<QString> root;
    QString folder; // empty: the storage folder
    QString path;
    // Empty when the path must be refused; otherwise the full normalised path, not one relative to
    // the folder.
    std::optional<QString> inside;
};

class StorageRootInsideTest : public ::testing::TestWithParam<InsideCase>
{};

TEST_P(StorageRootInsideTest, ResolvesOnlyPathsInsideTheFolder)
{
    const InsideCase &c = GetParam();
    // The path is still taken from the storage root, not from the folder: CoverInside has to spell
    // out ".ondrel/covers/a.jpg" although the folder is already ".ondrel/covers".
    EXPECT_EQ(StorageRoot(c.root, *c.rules).resolveInside(c.path, c.folder), c.inside);
}

// Containment is judged after the dots are resolved and by whole path segments. "../music2/a.mp3"
// becomes "/music2/a.mp3", which starts with the text "/music" but lies beside it.
// ".ondrel/covers/../../../x.jpg" becomes "/x.jpg". A folder outside the storage admits nothing,
// even a file right inside that folder. Windows compares without regard to case, yet the result
// keeps the case of the path that was asked for.
INSTANTIATE_TEST_SUITE_P(
    Cases, StorageRootInsideTest,
    ::testing::Values(
        InsideCase{"Relative", &PathRules::posix(), u"/music"_s, QString(), u"a/b.mp3"_s, u"/music/a/b.mp3"_s},
        InsideCase{"DotsThatStayInside", &PathRules::posix(), u"/music"_s, QString(), u"a/../b.mp3"_s,
                   u"/music/b.mp3"_s},
        InsideCase{"ClimbsOut", &PathRules::posix(), u"/music"_s, QString(), u"a/../../etc/passwd"_s, std::nullopt},
        InsideCase{"SiblingWithTheSamePrefix", &PathRules::posix(), u"/music"_s, QString(), u"../music2/a.mp3"_s,
                   std::nullopt},
        InsideCase{"AbsoluteInside", &PathRules::posix(), u"/music"_s, QString(), u"/music/a.mp3"_s, u"/music/a.mp3"_s},
        InsideCase{"AbsoluteOutside", &PathRules::posix(), u"/music"_s, QString(), u"/home/u/notes.txt"_s,
                   std::nullopt},
        InsideCase{"TheFolderItself", &PathRules::posix(), u"/music"_s, QString(), u"."_s, std::nullopt},
        InsideCase{"CoverInside", &PathRules::posix(), u"/music"_s, u".ondrel/covers"_s, u".ondrel/covers/a.jpg"_s,
                   u"/music/.ondrel/covers/a.jpg"_s},
        InsideCase{"CoverOutsideTheCoversFolder", &PathRules::posix(), u"/music"_s, u".ondrel/covers"_s,
                   u".ondrel/db/library.sqlite"_s, std::nullopt},
        InsideCase{"CoverClimbingOut", &PathRules::posix(), u"/music"_s, u"/music/.ondrel/covers"_s,
                   u".ondrel/covers/../../../x.jpg"_s, std::nullopt},
        InsideCase{"FolderOutsideTheStorage", &PathRules::posix(), u"/music"_s, u"/elsewhere"_s, u"/elsewhere/a.jpg"_s,
                   std::nullopt},
        InsideCase{"DocumentProviderPath", &PathRules::posix(), u"/music"_s, QString(), u"content://x/a.mp3"_s,
                   std::nullopt},
        InsideCase{"BelowADocumentProviderStorage", &PathRules::posix(), u"content://tree/music"_s, QString(),
                   u"a.mp3"_s, std::nullopt},
        InsideCase{"NoStorage", &PathRules::posix(), std::nullopt, QString(), u"a.mp3"_s, std::nullopt},
        InsideCase{"WindowsInsideAnyCase", &PathRules::windows(), u"D:\\Music"_s, u".ondrel\\covers"_s,
                   u"d:/music/.ondrel/COVERS/a.jpg"_s, u"d:\\music\\.ondrel\\COVERS\\a.jpg"_s},
        InsideCase{"WindowsClimbsOut", &PathRules::windows(), u"D:\\Music"_s, QString(), u"..\\Windows\\x.dll"_s,
                   std::nullopt},
        InsideCase{"WindowsOtherDrive", &PathRules::windows(), u"D:\\Music"_s, QString(), u"C:\\Music\\a.mp3"_s,
                   std::nullopt},
        InsideCase{"WindowsUncOutside", &PathRules::windows(), u"D:\\Music"_s, QString(), u"\\\\server\\share\\a.mp3"_s,
                   std::nullopt}),
    [](const ::testing::TestParamInfo<InsideCase> &info) { return std::string(info.param.name); });

} // namespace
