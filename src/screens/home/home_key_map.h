#pragma once

#include "screens/home/key_input.h"

namespace ondrel::screens {

// What the home screen does for a key.
enum class HomeKeyCommand {
    None,
    BlurSearch, // the search field loses the focus, nothing else
    TogglePlayPause,
    PlayFocused, // the focused track, or the focused playlist from its first track
    InsertText,  // focus the search field and append the key's text
    ToggleRepeat,
    FocusSearch, // focus the search field and select its text
    MoveDown,
    MoveUp,
    ColumnLeft,
    ColumnRight,
};

struct HomeKeyAction
{
    HomeKeyCommand command = HomeKeyCommand::None;
    bool consumed = false;
    bool blursSearch = false; // the search field loses the focus before the command runs

    bool operator==(const HomeKeyAction &) const = default;
};

// The home screen's key map for one key-down. Key repeats are never consumed.
HomeKeyAction resolveHomeKey(const KeyInput &key, TextFocus focus);

// One UTF-16 code unit above 31, not 127, and not white space.
bool isPrintableCharacter(const QString &text);

} // namespace ondrel::screens
