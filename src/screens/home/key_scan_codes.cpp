/*
 * Translates native key codes into physical keys and back, using one table with a column per code
 * set. A lookup tries the native code first and turns to Qt's logical key only when no row
 * matches. That second step knows no letters, so a letter shortcut depends on the key's position
 * alone.
 */
#include "key_scan_codes.h"

#include <Qt>

#include <array>
#include <utility>

namespace ondrel::screens {

namespace {

// One position on the keyboard with its code in each set. A key found at two positions, such as
// Enter, takes two rows.
struct KeyCodes
{
    PhysicalKey key;
    quint32 windows;
    quint32 xkb;
    quint32 mac;
};

// Physical positions: Windows set-1 scan codes (with Qt's extended bit 0x100 for the arrows),
// evdev + 8, and macOS kVK_* codes.
constexpr std::array<KeyCodes, 16> kCodes{{
    {PhysicalKey::Escape, 0x01, 9, 0x35},
    {PhysicalKey::Space, 0x39, 65, 0x31},
    {PhysicalKey::R, 0x13, 27, 0x0F},
    {PhysicalKey::F, 0x21, 41, 0x03},
    {PhysicalKey::J, 0x24, 44, 0x26},
    {PhysicalKey::K, 0x25, 45, 0x28},
    {PhysicalKey::H, 0x23, 43, 0x04},
    {PhysicalKey::L, 0x26, 46, 0x25},
    {PhysicalKey::Up, 0x148, 111, 0x7E},
    {PhysicalKey::Down, 0x150, 116, 0x7D},
    {PhysicalKey::Left, 0x14B, 113, 0x7B},
    {PhysicalKey::Right, 0x14D, 114, 0x7C},
    {PhysicalKey::Enter, 0x1C, 36, 0x24},
    {PhysicalKey::Enter, 0x11C, 104, 0x4C}, // the keypad's Enter
    {PhysicalKey::Delete, 0x153, 119, 0x75},
    {PhysicalKey::F1, 0x3B, 67, 0x7A},
}};

quint32 codeIn(KeyCodeSet set, const KeyCodes &c)
{
    switch (set) {
    case KeyCodeSet::WindowsScanCode:
        return c.windows;
    case KeyCodeSet::XkbKeycode:
        return c.xkb;
    case KeyCodeSet::MacVirtualKey:
        return c.mac;
    }
    return 0;
}

// Letters end up as Other here, because their Qt key follows the layout and would move a shortcut
// to another position.
PhysicalKey fromQtKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Escape:
        return PhysicalKey::Escape;
    case Qt::Key_Space:
        return PhysicalKey::Space;
    case Qt::Key_Up:
        return PhysicalKey::Up;
    case Qt::Key_Down:
        return PhysicalKey::Down;
    case Qt::Key_Left:
        return PhysicalKey::Left;
    case Qt::Key_Right:
        return PhysicalKey::Right;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return PhysicalKey::Enter;
    case Qt::Key_Delete:
        return PhysicalKey::Delete;
    case Qt::Key_F1:
        return PhysicalKey::F1;
    default:
        return PhysicalKey::Other;
    }
}

} // namespace

KeyCodeSet nativeKeyCodeSet()
{
#if defined(Q_OS_WIN)
    return KeyCodeSet::WindowsScanCode;
#elif defined(Q_OS_MACOS)
    return KeyCodeSet::MacVirtualKey;
#else
    return KeyCodeSet::XkbKeycode;
#endif
}

PhysicalKey physicalKeyFromNative(KeyCodeSet set, quint32 nativeScanCode, quint32 nativeVirtualKey, int qtKey)
{
    const quint32 code = set == KeyCodeSet::MacVirtualKey ? nativeVirtualKey : nativeScanCode;
    // No row holds code 0, so the search is skipped and qtKey alone decides.
    if (code != 0) {
        for (const KeyCodes &c : kCodes) {
            if (codeIn(set, c) == code)
                return c.key;
        }
    }
    // Also numpad arrows (Num Lock off), which have codes of their own.
    return fromQtKey(qtKey);
}

quint32 nativeCodeFor(KeyCodeSet set, PhysicalKey key)
{
    // The first matching row wins: Enter in the XKB set gives 36, the main key, not the keypad's
    // 104.
    for (const KeyCodes &c : kCodes) {
        if (c.key == key)
            return codeIn(set, c);
    }
    return 0;
}

} // namespace ondrel::screens
