/*
 * Saves a window geometry as JSON and reads it back, giving no geometry when the document lacks a
 * usable position or size. The table tests call the static decoder on bytes alone, and the others
 * go through the store and real files. As with the other settings, an unreadable file found by a
 * load is kept aside by the following save.
 */
#include "platform/app_paths.h"
#include "services/settings/settings_folder.h"
#include "services/settings/window_settings_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::models::WindowGeometry;
using ondrel::services::WindowSettingsStore;

namespace {

class WindowSettingsStoreTest : public ::testing::Test
{
protected:
    // Built in this order, since each of the next three members takes the one before it.
    ondrel::test::TempDir tmp;
    ondrel::platform::FixedAppPaths paths{tmp.file(u"support"_s), tmp.file(u"tmp"_s)};
    ondrel::services::SettingsFolder folder{paths};
    WindowSettingsStore store{folder};
    const QString file = u"support/ondrel/window.json"_s;
};

TEST_F(WindowSettingsStoreTest, WritesTheDocumentAndReadsItBack)
{
    EXPECT_EQ(store.load(), std::nullopt);
    // A negative x is valid: it occurs with a screen to the left of the main one.
    const WindowGeometry geometry{QRect(-1640, 32, 1000, 650), true};
    store.save(geometry);
    EXPECT_EQ(tmp.read(file), QByteArray(R"({
  "x": -1640,
  "y": 32,
  "width": 1000,
  "height": 650,
  "maximized": true
})"));
    EXPECT_EQ(store.load(), geometry);
}

struct ReadCase
{
    const char *name;
    const char *json;
    // Empty when the document as a whole is rejected and the window has to use its defaults.
    std::optional<WindowGeometry> expected;
};

class WindowSettingsReadTest : public ::testing::TestWithParam<ReadCase>
{};

TEST_P(WindowSettingsReadTest, ReadsOnlyAUsableGeometry)
{
    EXPECT_EQ(WindowSettingsStore::decode(QByteArray(GetParam().json)), GetParam().expected);
}

// Position and size have to be whole numbers that fit an int, so 5.5 is not rounded and
// 9000000000, above 2147483647, is refused. A zero width is refused too. A missing or non-boolean
// "maximized" merely reads as false, and unknown members are ignored.
INSTANTIATE_TEST_SUITE_P(
    Documents, WindowSettingsReadTest,
    ::testing::Values(
        ReadCase{"Complete", R"({"x": 5, "y": 6, "width": 900, "height": 600, "maximized": false, "more": 1})",
                 WindowGeometry{QRect(5, 6, 900, 600), false}},
        ReadCase{"MaximizedMissing", R"({"x": 5, "y": 6, "width": 900, "height": 600})",
                 WindowGeometry{QRect(5, 6, 900, 600), false}},
        ReadCase{"MaximizedNotABoolean", R"({"x": 5, "y": 6, "width": 900, "height": 600, "maximized": 1})",
                 WindowGeometry{QRect(5, 6, 900, 600), false}},
        ReadCase{"NoSize", R"({"x": 5, "y": 6, "maximized": true})", std::nullopt},
        ReadCase{"ZeroWidth", R"({"x": 5, "y": 6, "width": 0, "height": 600})", std::nullopt},
        ReadCase{"FractionalX", R"({"x": 5.5, "y": 6, "width": 900, "height": 600})", std::nullopt},
        ReadCase{"BeyondAnInteger", R"({"x": 5, "y": 6, "width": 9000000000, "height": 600})", std::nullopt},
        ReadCase{"NotAnObject", "[5, 6, 900, 600]", std::nullopt}, ReadCase{"NotJson", "{\"x\": 5,", std::nullopt}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

TEST_F(WindowSettingsStoreTest, AFileThatCannotBeReadIsKeptBeforeItIsReplaced)
{
    // The text breaks off inside the object and ends in a control byte. The copy has to hold the
    // same bytes.
    tmp.write(file, "{\"x\": 5, \x01");
    EXPECT_EQ(store.load(), std::nullopt) << "the window opens with its defaults";
    store.save(WindowGeometry{QRect(1, 2, 900, 600), false});
    EXPECT_EQ(tmp.read(file + u".unreadable"_s), "{\"x\": 5, \x01");
    EXPECT_EQ(store.load(), (WindowGeometry{QRect(1, 2, 900, 600), false}));
}

} // namespace
