/*
 * Checks the keyboard map of the home screen and the help list that describes it. A table of cases
 * feeds a key, the text focus and the state of the screen to the resolver and compares the whole
 * action it returns. The help list is then run through the same resolver, so a chord shown to the
 * user cannot drift from what the key does. The remaining tests compare the translated help rows
 * with the English ones and pin down which text counts as a printable character.
 */
#include "l10n/app_localizations.h"
#include "screens/home/home_key_map.h"
#include "screens/home/key_help.h"

#include <set>

#include <gtest/gtest.h>

using namespace ondrel::screens;
using namespace Qt::StringLiterals;
using C = HomeKeyCommand;
using P = PhysicalKey;
using F = TextFocus;

namespace {

// One row of the tables: a key press in a given situation and the action it must resolve to.
struct KeyCase
{
    // Added to the failure message, since all rows share a single test body.
    const char *name;
    KeyInput key;
    TextFocus focus;
    // Holds the command, whether the key is consumed, and a second flag. That flag is set for
    // blurring the search field and for the Ctrl moves, but not for the plain arrows, so Ctrl+Down
    // and Down differ although both give MoveDown.
    HomeKeyAction expected;
    // Comes last with a default, so cases on the bare home screen can leave it out.
    HomeKeyScene scene = {};
};

// The two flags after the text are Ctrl and key repeat; a fifth one, Alt, keeps its default here.
// Cases that need another mix, such as a held key or Ctrl with Alt, build the KeyInput themselves.
KeyInput plain(P key, QString text = {}) { return {key, std::move(text), false, false}; }
KeyInput cmd(P key, QString text = {}) { return {key, std::move(text), true, false}; }
KeyInput alt(P key) { return {key, {}, false, false, true}; }

// The flags are, in order: a popup is open, tracks are selected, playlists are selected, the key
// help is shown.
const HomeKeyScene kPopup{true, false, false, false};
const HomeKeyScene kTracksSelected{false, true, false, false};
const HomeKeyScene kPlaylistsSelected{false, false, true, false};
// Both flags are set to show that the popup wins: Escape and Delete pass, and the track selection
// is left alone.
const HomeKeyScene kTracksSelectedInDialog{true, true, false, false};
// The key help also counts as a popup, which is why the arrows do nothing under it. Its own flag
// has to be looked at before the popup flag, or Escape and F1 would pass instead of hiding the
// help.
const HomeKeyScene kHelp{true, false, false, true};

class HomeKeyMapTest : public ::testing::TestWithParam<KeyCase>
{};

TEST_P(HomeKeyMapTest, Resolves)
{
    const KeyCase &c = GetParam();
    // Compares the complete action, so a right command with a wrong flag fails too.
    EXPECT_EQ(resolveHomeKey(c.key, c.focus, c.scene), c.expected) << c.name;
}

// An action left at its defaults: the key is not taken and stays with whatever has the focus.
const HomeKeyAction kPass{};

// The focus decides first: a dialog field keeps even Ctrl+J and Ctrl+Space, while the search field
// gives up the Ctrl commands but keeps letters and spaces. Ctrl then separates commands from
// typing, so the J key with the text "j" starts a search and Ctrl+J moves down. Space is matched
// before printable text and toggles playback. A held key passes whatever its modifiers, so keeping
// Space down does not flip between play and pause.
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
        KeyCase{"unmodified Left passes", plain(P::Left), F::None, kPass},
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

// The keys the fixed map leaves unused: where they act, and where they must not.
INSTANTIATE_TEST_SUITE_P(
    UnusedKeys, HomeKeyMapTest,
    ::testing::Values(
        KeyCase{"Down moves the focus", plain(P::Down), F::None, {C::MoveDown, true, false}},
        KeyCase{"Up moves the focus", plain(P::Up), F::None, {C::MoveUp, true, false}},
        KeyCase{"Down in the search field is the field's", plain(P::Down), F::SearchField, kPass},
        KeyCase{"Up in a dialog field is the field's", plain(P::Up), F::OtherEditor, kPass},
        KeyCase{"Down in an open menu or sheet is the popup's", plain(P::Down), F::None, kPass, kPopup},
        KeyCase{"Enter plays the focused row", plain(P::Enter, u"\r"_s), F::None, {C::PlayFocused, true, false}},
        KeyCase{"Enter in the search field plays the first result",
                plain(P::Enter, u"\r"_s),
                F::SearchField,
                {C::PlayFirstResult, true, false}},
        KeyCase{"Enter in a dialog field is the dialog's", plain(P::Enter, u"\r"_s), F::OtherEditor, kPass},
        KeyCase{"Enter in an open dialog is the dialog's", plain(P::Enter, u"\r"_s), F::None, kPass, kPopup},
        KeyCase{"ctrl+Enter is not taken", cmd(P::Enter), F::None, kPass},
        KeyCase{"Escape leaves track selection",
                plain(P::Escape),
                F::None,
                {C::LeaveSelection, true, false},
                kTracksSelected},
        KeyCase{"Escape leaves playlist selection",
                plain(P::Escape),
                F::None,
                {C::LeaveSelection, true, false},
                kPlaylistsSelected},
        KeyCase{"Escape in the search field only blurs it",
                plain(P::Escape),
                F::SearchField,
                {C::BlurSearch, true, true},
                kTracksSelected},
        KeyCase{"Escape closes a dialog, the selection stays", plain(P::Escape), F::None, kPass,
                kTracksSelectedInDialog},
        KeyCase{"Escape in a dialog field stays there", plain(P::Escape), F::OtherEditor, kPass, kTracksSelected},
        KeyCase{"Delete asks to delete the selected tracks",
                plain(P::Delete, u"\x7f"_s),
                F::None,
                {C::DeleteSelected, true, false},
                kTracksSelected},
        KeyCase{"Delete without selected tracks passes", plain(P::Delete, u"\x7f"_s), F::None, kPass,
                kPlaylistsSelected},
        KeyCase{"Delete in the search field deletes a character", plain(P::Delete, u"\x7f"_s), F::SearchField, kPass,
                kTracksSelected},
        KeyCase{"Delete with a dialog open passes", plain(P::Delete, u"\x7f"_s), F::None, kPass,
                kTracksSelectedInDialog},
        KeyCase{"Alt+Up raises the volume", alt(P::Up), F::None, {C::VolumeUp, true, false}},
        KeyCase{"Alt+Down lowers the volume", alt(P::Down), F::None, {C::VolumeDown, true, false}},
        KeyCase{"Alt+Down in the search field passes", alt(P::Down), F::SearchField, kPass},
        KeyCase{"ctrl+Alt+Down keeps the fixed meaning",
                KeyInput{P::Down, {}, true, false, true},
                F::None,
                {C::MoveDown, true, true}},
        KeyCase{"F1 shows the keys", plain(P::F1), F::None, {C::ToggleKeyHelp, true, false}},
        KeyCase{"F1 also from the search field", plain(P::F1), F::SearchField, {C::ToggleKeyHelp, true, false}},
        KeyCase{"F1 hides the keys", plain(P::F1), F::None, {C::ToggleKeyHelp, true, false}, kHelp},
        KeyCase{"F1 in a dialog field passes", plain(P::F1), F::OtherEditor, kPass},
        KeyCase{"Escape hides the keys", plain(P::Escape), F::None, {C::HideKeyHelp, true, false}, kHelp},
        KeyCase{"arrows do nothing under the keys", plain(P::Down), F::None, kPass, kHelp},
        KeyCase{"a held Enter does not repeat", KeyInput{P::Enter, u"\r"_s, false, true}, F::None, kPass},
        KeyCase{"a held Alt+Up does not repeat", KeyInput{P::Up, {}, false, true, true}, F::None, kPass}));

// The list of keys (F1) is checked against the map: every chord it shows runs the command it
// claims, and every command of the map is on the list.
TEST(KeyHelp, ListsEveryCommandWithTheKeysThatRunIt)
{
    // Gathers the commands named by the list. A set, because several chords may run one command,
    // as Enter and Ctrl+Space both play the focused row.
    std::set<HomeKeyCommand> listed;
    for (const KeyHelpEntry &entry : keyHelpEntries()) {
        for (const KeyHelpChord &chord : entry.chords) {
            // Each chord brings the focus and scene it is meant for, since a key such as Escape
            // has different meanings in different situations.
            const HomeKeyAction action = resolveHomeKey(chord.key, chord.focus, chord.scene);
            EXPECT_EQ(action.command, chord.command) << int(chord.key.key);
            EXPECT_TRUE(action.consumed) << int(chord.key.key);
            listed.insert(chord.command);
        }
    }
    // Walks the enum by number, so it relies on None standing directly before the first command,
    // on values without gaps and on HideKeyHelp being the last one. A command added after
    // HideKeyHelp needs a new upper bound here.
    for (int c = int(C::None) + 1; c <= int(C::HideKeyHelp); ++c)
        EXPECT_TRUE(listed.count(HomeKeyCommand(c))) << "command " << c << " is not on the list";
}

TEST(KeyHelp, EveryLanguageHasEveryLine)
{
    const auto en = ondrel::l10n::lookupAppLocalizations(u"en"_s);
    const QList<KeyHelpRow> english = keyHelpRows(*en);
    // One row per entry. This stops the test before the fixed positions below are read from a list
    // of another length.
    ASSERT_EQ(english.size(), keyHelpEntries().size());
    EXPECT_EQ(english.first(), (KeyHelpRow{u"Space"_s, u"Play or pause"_s}));
    EXPECT_EQ(english.at(1).keys, u"Enter / Ctrl+Space"_s);
    // One row can cover two commands: moving up and moving down share this line, with the plain
    // arrows ahead of the Ctrl chords.
    EXPECT_EQ(english.at(3).keys, u"↑ / ↓ / Ctrl+K / Ctrl+J / Ctrl+↑ / Ctrl+↓"_s);
    for (const QString &code : ondrel::l10n::supportedLanguageCodes()) {
        const auto texts = ondrel::l10n::lookupAppLocalizations(code);
        const QList<KeyHelpRow> rows = keyHelpRows(*texts);
        // Has to be an assertion that ends the test, because the loop below indexes both lists
        // with the same i.
        ASSERT_EQ(rows.size(), english.size()) << code.toStdString();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            EXPECT_FALSE(rows[i].keys.isEmpty()) << code.toStdString() << " " << i;
            EXPECT_FALSE(rows[i].action.isEmpty()) << code.toStdString() << " " << i;
            // An action text equal to the English one is taken as untranslated, so a translation
            // that happens to match the English word fails as well. The key names are only
            // required not to be empty.
            if (code != u"en") {
                EXPECT_NE(rows[i].action, english[i].action) << code.toStdString() << " " << i;
            }
        }
    }
}

TEST(IsPrintableCharacter, OneVisibleCodeUnit)
{
    EXPECT_TRUE(isPrintableCharacter(u"a"_s));
    EXPECT_TRUE(isPrintableCharacter(u"~"_s));
    // The space bar has its own command in the map, so a space must not count as text that starts
    // a search.
    EXPECT_FALSE(isPrintableCharacter(u" "_s));
    EXPECT_FALSE(isPrintableCharacter(u"\u00a0"_s)) << "no-break space is white space";
    // The Delete key delivers this control character as its text; "~" above is the last visible
    // ASCII character before it.
    EXPECT_FALSE(isPrintableCharacter(u"\x7f"_s));
    EXPECT_FALSE(isPrintableCharacter(u"ab"_s));
    EXPECT_FALSE(isPrintableCharacter(u"😀"_s)) << "two code units";
    // Keys without text, such as F5, arrive with an empty string.
    EXPECT_FALSE(isPrintableCharacter(QString()));
}

} // namespace
