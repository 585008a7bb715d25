#include "screens/home/home_key_map.h"

#include <gtest/gtest.h>

using namespace ondrel::screens;
using namespace Qt::StringLiterals;
using C = HomeKeyCommand;
using P = PhysicalKey;
using F = TextFocus;

namespace {

struct KeyCase
{
    const char *name;
    KeyInput key;
    TextFocus focus;
    HomeKeyAction expected;
};

KeyInput plain(P key, QString text = {}) { return {key, std::move(text), false, false}; }
KeyInput cmd(P key, QString text = {}) { return {key, std::move(text), true, false}; }

class HomeKeyMapTest : public ::testing::TestWithParam<KeyCase>
{};

TEST_P(HomeKeyMapTest, Resolves)
{
    const KeyCase &c = GetParam();
    EXPECT_EQ(resolveHomeKey(c.key, c.focus), c.expected) << c.name;
}

const HomeKeyAction kPass{};

INSTANTIATE_TEST_SUITE_P(
    Rules, HomeKeyMapTest,
    ::testing::Values(
        KeyCase{"escape blurs the search field", plain(P::Escape), F::SearchField, {C::BlurSearch, true, true}},
        KeyCase{"escape with a modifier too", cmd(P::Escape), F::SearchField, {C::BlurSearch, true, true}},
        KeyCase{"escape elsewhere passes", plain(P::Escape), F::None, kPass},
        KeyCase{"escape in a dialog field passes", plain(P::Escape), F::OtherEditor, kPass},
        KeyCase{"dialog field gets letters", plain(P::Other, u"a"_s), F::OtherEditor, kPass},
        KeyCase{"dialog field gets space", plain(P::Space, u" "_s), F::OtherEditor, kPass},
        KeyCase{"dialog field gets Ctrl+Space", cmd(P::Space), F::OtherEditor, kPass},
        KeyCase{"dialog field gets Ctrl+J", cmd(P::J), F::OtherEditor, kPass},
        KeyCase{"search field types letters", plain(P::Other, u"a"_s), F::SearchField, kPass},
        KeyCase{"search field types a space", plain(P::Space, u" "_s), F::SearchField, kPass},
        KeyCase{"space toggles play/pause", plain(P::Space, u" "_s), F::None, {C::TogglePlayPause, true, false}},
        KeyCase{"ctrl+space plays the focused row", cmd(P::Space), F::None, {C::PlayFocused, true, false}},
        KeyCase{"ctrl+space also from the search field", cmd(P::Space), F::SearchField, {C::PlayFocused, true, false}},
        KeyCase{"a letter starts a search", plain(P::Other, u"a"_s), F::None, {C::InsertText, true, false}},
        KeyCase{"the letter on the J key too", plain(P::J, u"j"_s), F::None, {C::InsertText, true, false}},
        KeyCase{"a non-Latin letter too", plain(P::Other, u"ж"_s), F::None, {C::InsertText, true, false}},
        KeyCase{"a digit too", plain(P::Other, u"7"_s), F::None, {C::InsertText, true, false}},
        KeyCase{"tab is not printable", plain(P::Other, u"\t"_s), F::None, kPass},
        KeyCase{"no text (F5) passes", plain(P::Other), F::None, kPass},
        KeyCase{"unmodified arrow passes", plain(P::Down), F::None, kPass},
        KeyCase{"ctrl+R toggles repeat", cmd(P::R), F::None, {C::ToggleRepeat, true, false}},
        KeyCase{"ctrl+R from the search field", cmd(P::R), F::SearchField, {C::ToggleRepeat, true, false}},
        KeyCase{"ctrl+F focuses search", cmd(P::F), F::None, {C::FocusSearch, true, false}},
        KeyCase{"ctrl+J moves down", cmd(P::J), F::None, {C::MoveDown, true, true}},
        KeyCase{"ctrl+Down moves down", cmd(P::Down), F::SearchField, {C::MoveDown, true, true}},
        KeyCase{"ctrl+K moves up", cmd(P::K), F::None, {C::MoveUp, true, true}},
        KeyCase{"ctrl+Up moves up", cmd(P::Up), F::None, {C::MoveUp, true, true}},
        KeyCase{"ctrl+H goes left", cmd(P::H), F::None, {C::ColumnLeft, true, true}},
        KeyCase{"ctrl+Left goes left", cmd(P::Left), F::None, {C::ColumnLeft, true, true}},
        KeyCase{"ctrl+L goes right", cmd(P::L), F::None, {C::ColumnRight, true, true}},
        KeyCase{"ctrl+Right goes right", cmd(P::Right), F::SearchField, {C::ColumnRight, true, true}},
        KeyCase{"other ctrl keys pass (ctrl+C copies)", cmd(P::Other, u"\x03"_s), F::None, kPass},
        KeyCase{"a held key does not repeat", KeyInput{P::J, {}, true, true}, F::None, kPass},
        KeyCase{"a held space does not repeat", KeyInput{P::Space, u" "_s, false, true}, F::None, kPass}));

TEST(IsPrintableCharacter, OneVisibleCodeUnit)
{
    EXPECT_TRUE(isPrintableCharacter(u"a"_s));
    EXPECT_TRUE(isPrintableCharacter(u"~"_s));
    EXPECT_FALSE(isPrintableCharacter(u" "_s));
    EXPECT_FALSE(isPrintableCharacter(u"\u00a0"_s)) << "no-break space is white space";
    EXPECT_FALSE(isPrintableCharacter(u"\x7f"_s));
    EXPECT_FALSE(isPrintableCharacter(u"ab"_s));
    EXPECT_FALSE(isPrintableCharacter(u"😀"_s)) << "two code units";
    EXPECT_FALSE(isPrintableCharacter(QString()));
}

} // namespace
