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
    // Keys the map above leaves unused.
    PlayFirstResult, // the first track of the results, else the first playlist
    LeaveSelection,  // the track or playlist selection ends
    DeleteSelected,  // the question that deletes the selected tracks
    VolumeUp,
    VolumeDown,
    ToggleKeyHelp, // the list of keys shows or hides
    HideKeyHelp,
};

struct HomeKeyAction
{
    HomeKeyCommand command = HomeKeyCommand::None;
    bool consumed = false;
    bool blursSearch = false; // the search field loses the focus before the command runs

    bool operator==(const HomeKeyAction &) const = default;
};

// What else of the screen a key depends on.
struct HomeKeyScene
{
    bool popupOpen = false;         // a menu, sheet or dialog is open (a tooltip does not count)
    bool trackSelection = false;    // track selection mode
    bool playlistSelection = false; // playlist selection mode
    bool keyHelpShown = false;

    bool operator==(const HomeKeyScene &) const = default;
};

// The home screen's key map for one key-down. Key repeats are never consumed.
//
// The Control/Meta map is fixed; the keys it leaves unused act as follows. F1 shows or hides
// the list of keys (anywhere but in another editable field); Escape hides that list, and,
// with nothing editable focused and nothing open, leaves selection mode. Enter in the search
// field plays the first result. With nothing editable focused and nothing open: Up and Down
// move the focus, Enter plays the focused row, Delete asks to delete the selected tracks,
// Alt+Up and Alt+Down change the volume.
HomeKeyAction resolveHomeKey(const KeyInput &key, TextFocus focus, const HomeKeyScene &scene = {});

// One UTF-16 code unit above 31, not 127, and not white space.
bool isPrintableCharacter(const QString &text);

} // namespace ondrel::screens
