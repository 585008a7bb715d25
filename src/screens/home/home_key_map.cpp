/*
 * Decides which command a key-down stands for, from nothing but the key, the text focus and the
 * scene. The tests run in order of precedence: repeats, F1, Escape, another editable field, plain
 * keys, and last the keys with the command modifier. An empty result means no command and a key
 * that is not consumed.
 */
#include "home_key_map.h"

namespace ondrel::screens {

bool isPrintableCharacter(const QString &text)
{
    // The size counts UTF-16 units, so empty text and a character stored as a surrogate pair (size
    // 2) are both refused.
    if (text.size() != 1)
        return false;
    const char16_t unit = text.at(0).unicode();
    // A space is 32 and passes the range test, but trimmed() leaves nothing of it; "a" is 97 and
    // passes both.
    return unit > 31 && unit != 127 && !text.trimmed().isEmpty();
}

namespace {

// Plain keys that the fixed map leaves unused, with nothing editable focused and nothing open.
HomeKeyAction resolveUnusedPlainKey(const KeyInput &key, const HomeKeyScene &scene)
{
    using C = HomeKeyCommand;
    // An open popup or the list of keys keeps these keys for itself.
    if (scene.popupOpen || scene.keyHelpShown)
        return {};
    switch (key.key) {
    case PhysicalKey::Up:
        return {key.alt ? C::VolumeUp : C::MoveUp, true, false};
    case PhysicalKey::Down:
        return {key.alt ? C::VolumeDown : C::MoveDown, true, false};
    case PhysicalKey::Enter:
        return key.alt ? HomeKeyAction{} : HomeKeyAction{C::PlayFocused, true, false};
    case PhysicalKey::Delete:
        // A playlist selection does not count here: Delete without selected tracks is not
        // consumed.
        return scene.trackSelection ? HomeKeyAction{C::DeleteSelected, true, false} : HomeKeyAction{};
    default:
        return {};
    }
}

} // namespace

HomeKeyAction resolveHomeKey(const KeyInput &key, TextFocus focus, const HomeKeyScene &scene)
{
    using C = HomeKeyCommand;
    // A held key acts once, on its first key-down.
    if (key.isRepeat)
        return {};
    if (key.key == PhysicalKey::F1 && focus != TextFocus::OtherEditor)
        return {C::ToggleKeyHelp, true, false};
    if (key.key == PhysicalKey::Escape) {
        // One press undoes one thing. With the key list shown, the search field focused and tracks
        // selected, the first Escape hides the list, the second leaves the field and the third
        // ends the selection, if no popup is open.
        if (scene.keyHelpShown)
            return {C::HideKeyHelp, true, false};
        if (focus == TextFocus::SearchField)
            return {C::BlurSearch, true, true};
        if (focus == TextFocus::None && !scene.popupOpen && (scene.trackSelection || scene.playlistSelection))
            return {C::LeaveSelection, true, false};
        return {};
    }
    // This comes before the command keys, so that another editor also keeps combinations such as
    // command with F.
    if (focus == TextFocus::OtherEditor)
        return {};
    if (!key.command) {
        if (focus == TextFocus::SearchField) {
            // In the search field plain keys are typing, so Enter without Alt is the one taken.
            if (key.key == PhysicalKey::Enter && !key.alt && !scene.popupOpen)
                return {C::PlayFirstResult, true, false};
            return {};
        }
        // Space is recognised by its key, because isPrintableCharacter() refuses its text.
        if (key.key == PhysicalKey::Space)
            return {C::TogglePlayPause, true, false};
        if (isPrintableCharacter(key.text))
            return {C::InsertText, true, false};
        // Just TextFocus::None gets this far, which is why the results from here blur nothing.
        return resolveUnusedPlainKey(key, scene);
    }
    switch (key.key) {
    case PhysicalKey::Space:
        return {C::PlayFocused, true, false};
    case PhysicalKey::R:
        return {C::ToggleRepeat, true, false};
    case PhysicalKey::F:
        return {C::FocusSearch, true, false};
    case PhysicalKey::J:
    case PhysicalKey::Down:
        // The moves ask for the search field to be left first, so that the focus goes on from the
        // text to the rows.
        return {C::MoveDown, true, true};
    case PhysicalKey::K:
    case PhysicalKey::Up:
        return {C::MoveUp, true, true};
    case PhysicalKey::H:
    case PhysicalKey::Left:
        return {C::ColumnLeft, true, true};
    case PhysicalKey::L:
    case PhysicalKey::Right:
        return {C::ColumnRight, true, true};
    default:
        return {};
    }
}

} // namespace ondrel::screens
