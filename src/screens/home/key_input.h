#pragma once

#include <QString>

namespace ondrel::screens {

// The keys the home screen binds, by physical position (the US-layout name of the key).
enum class PhysicalKey { Other, Escape, Space, R, F, J, K, H, L, Up, Down, Left, Right, Enter, Delete, F1 };

// Which text field has the keyboard focus when a key arrives.
enum class TextFocus {
    None,        // nothing editable
    SearchField, // the home screen's search field
    OtherEditor, // any other editable text (a dialog's field)
};

// One key-down, as the key handler sees it: independent of Qt's input events so the key map
// can be tested with plain values. `command` is true when Control or Meta is held, `alt` when
// Alt (Option) is.
struct KeyInput
{
    PhysicalKey key = PhysicalKey::Other;
    QString text; // the character(s) the key produced under the current layout
    bool command = false;
    bool isRepeat = false;
    bool alt = false;

    bool operator==(const KeyInput &) const = default;
};

} // namespace ondrel::screens
