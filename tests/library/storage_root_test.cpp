#include "services/library/storage_root.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::platform::PathRules;
using ondrel::services::StorageRoot;

namespace {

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
    EXPECT_EQ(root.resolveOrKeep(c.path), c.resolved.value_or(c.path));
    EXPECT_EQ(root.sharedFolderFor(c.path), c.sharedFolder);
    if (c.sharedFolder)
        EXPECT_EQ(*c.sharedFolder + c.path, c.resolved);
}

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
