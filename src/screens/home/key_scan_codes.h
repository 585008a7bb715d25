#pragma once

#include "screens/home/key_input.h"

#include <QtGlobal>

namespace ondrel::screens {

// How a platform numbers its physical keys in QKeyEvent::nativeScanCode() (Windows, Linux)
// or nativeVirtualKey() (macOS, where the scan code is always 0).
enum class KeyCodeSet {
    WindowsScanCode, // set-1 scan codes; extended keys carry 0x100 (Qt keeps the extended bit)
    XkbKeycode,      // X11 and Wayland: evdev code + 8
    MacVirtualKey,   // kVK_* constants
};

// The code set of the platform this build runs on.
KeyCodeSet nativeKeyCodeSet();

// The physical key for native codes. Letters are taken only from the native code so that
// they stay on their keys under any layout; Escape, Space, the arrows, Enter, Delete and F1 do
// not move between layouts and also come from `qtKey` (synthetic events, numpad keys).
PhysicalKey physicalKeyFromNative(KeyCodeSet set, quint32 nativeScanCode, quint32 nativeVirtualKey, int qtKey);

// The native code of a key in a code set (for tests and synthetic events); 0 for Other.
quint32 nativeCodeFor(KeyCodeSet set, PhysicalKey key);

} // namespace ondrel::screens
