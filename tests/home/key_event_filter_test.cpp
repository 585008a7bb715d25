/*
 * Checks how native key events become the KeyInput values the home screen acts on. One part tests
 * the mapping from platform key codes to PhysicalKey in both directions. Another sends Qt key
 * events through a KeyEventFilter installed on a window and collects what reaches its handler. The
 * last checks how the focused object is classed as the search field or not.
 */
#include "screens/home/key_event_filter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QObject>
#include <QWindow>
#include <gtest/gtest.h>

using namespace ondrel::screens;
using namespace Qt::StringLiterals;

namespace {

// XKB and Windows cases fill scanCode and macOS cases fill virtualKey, with the other left at 0.
// qtKey is what the layout produced, which may disagree with the position.
struct NativeCase
{
    KeyCodeSet set;
    quint32 scanCode, virtualKey;
    int qtKey;
    PhysicalKey expected;
};

TEST(PhysicalKeyFromNative, LettersByPositionArrowsAlsoByQtKey)
{
    // For letters only the position counts: XKB code 44 is J even when the layout gives O, while
    // code 38 giving J is Other. Events with no native code can still be recognised by the Qt key
    // for named keys such as Escape or Delete, but not for letters.
    const QList<NativeCase> cases{
        // A French AZERTY or Russian layout: the key at J produces another key code, the scan code stays.
        {KeyCodeSet::XkbKeycode, 44, 0, Qt::Key_O, PhysicalKey::J},
        {KeyCodeSet::XkbKeycode, 27, 0, 0x41a, PhysicalKey::R},
        {KeyCodeSet::XkbKeycode, 38, 0, Qt::Key_J, PhysicalKey::Other}, // J typed on the A key
        {KeyCodeSet::XkbKeycode, 116, 0, Qt::Key_Down, PhysicalKey::Down},
        {KeyCodeSet::WindowsScanCode, 0x26, 0, Qt::Key_L, PhysicalKey::L},
        {KeyCodeSet::WindowsScanCode, 0x14B, 0, Qt::Key_Left, PhysicalKey::Left},
        {KeyCodeSet::WindowsScanCode, 0x48, 0, Qt::Key_Up, PhysicalKey::Up}, // numpad 8, Num Lock off
        {KeyCodeSet::MacVirtualKey, 0, 0x28, Qt::Key_K, PhysicalKey::K},
        {KeyCodeSet::MacVirtualKey, 0, 0x31, Qt::Key_Space, PhysicalKey::Space},
        {KeyCodeSet::XkbKeycode, 0, 0, Qt::Key_Escape, PhysicalKey::Escape}, // synthetic
        {KeyCodeSet::XkbKeycode, 0, 0, Qt::Key_J, PhysicalKey::Other},       // synthetic letter: no position
        {KeyCodeSet::XkbKeycode, 36, 0, Qt::Key_Return, PhysicalKey::Enter},
        {KeyCodeSet::XkbKeycode, 104, 0, Qt::Key_Enter, PhysicalKey::Enter}, // the keypad's
        {KeyCodeSet::XkbKeycode, 119, 0, Qt::Key_Delete, PhysicalKey::Delete},
        {KeyCodeSet::XkbKeycode, 67, 0, Qt::Key_F1, PhysicalKey::F1},
        {KeyCodeSet::WindowsScanCode, 0x11C, 0, Qt::Key_Enter, PhysicalKey::Enter},
        {KeyCodeSet::MacVirtualKey, 0, 0x7A, Qt::Key_F1, PhysicalKey::F1},
        {KeyCodeSet::XkbKeycode, 0, 0, Qt::Key_Delete, PhysicalKey::Delete}, // synthetic
    };
    for (const NativeCase &c : cases)
        EXPECT_EQ(physicalKeyFromNative(c.set, c.scanCode, c.virtualKey, c.qtKey), c.expected)
            << c.scanCode << "/" << c.virtualKey;
    for (KeyCodeSet set : {KeyCodeSet::WindowsScanCode, KeyCodeSet::XkbKeycode, KeyCodeSet::MacVirtualKey}) {
        for (PhysicalKey k :
             {PhysicalKey::R, PhysicalKey::F, PhysicalKey::J, PhysicalKey::K, PhysicalKey::H, PhysicalKey::L,
              PhysicalKey::Up, PhysicalKey::Escape, PhysicalKey::Enter, PhysicalKey::Delete, PhysicalKey::F1}) {
            // Round trip: the code that nativeCodeFor gives must lead back to the same key. The Qt
            // key is passed as 0, so the code alone has to decide, and it goes into the argument
            // its platform uses.
            const quint32 code = nativeCodeFor(set, k);
            const bool mac = set == KeyCodeSet::MacVirtualKey;
            EXPECT_EQ(physicalKeyFromNative(set, mac ? 0 : code, mac ? code : 0, 0), k);
        }
    }
}

class KeyEventFilterTest : public ::testing::Test
{
protected:
    void SetUp() override { window.installEventFilter(&filter); }

    // True only if the filter stopped the event, the event is accepted and the handler said it
    // consumed the key. consumedLast is written only by the handler, so it keeps its value when a
    // key never gets there.
    bool press(quint32 scanCode, int qtKey, const QString &text, Qt::KeyboardModifiers mods = {}, bool repeat = false,
               QEvent::Type type = QEvent::KeyPress)
    {
        QKeyEvent event(type, qtKey, mods, scanCode, 0, 0, text, repeat);
        return QCoreApplication::sendEvent(&window, &event) && event.isAccepted() && consumedLast;
    }

    QList<KeyInput> seen;
    TextFocus focus = TextFocus::None;
    bool consume = true;
    bool consumedLast = false;
    // The handler and the focus query read the fields above at the time of each event, so a test
    // can change focus or consume between two presses.
    KeyEventFilter filter{[this](const KeyInput &k, TextFocus f) {
                              seen << k;
                              EXPECT_EQ(f, focus);
                              consumedLast = consume;
                              return consume;
                          },
                          [this] { return focus; }, KeyCodeSet::XkbKeycode};
    // Declared after the filter and so destroyed before it; the filter stays valid as long as the
    // window can receive events.
    QWindow window;
};

TEST_F(KeyEventFilterTest, TurnsKeyPressesIntoKeyInputs)
{
    EXPECT_TRUE(press(44, Qt::Key_O, u"\x0f"_s, Qt::ControlModifier)); // Ctrl + the J key on a French layout
    focus = TextFocus::SearchField;
    // Meta sets the same command flag as Ctrl, as the second expected input shows.
    press(65, Qt::Key_Space, u" "_s, Qt::MetaModifier);
    press(38, Qt::Key_Q, u"q"_s, Qt::ShiftModifier);
    press(111, Qt::Key_Up, {}, Qt::AltModifier);
    // All four presses reach the handler, the one with Alt included; the filter does not decide
    // which keys mean something.
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0], (KeyInput{PhysicalKey::J, u"\x0f"_s, true, false}));
    EXPECT_EQ(seen[1], (KeyInput{PhysicalKey::Space, u" "_s, true, false}));
    EXPECT_EQ(seen[2], (KeyInput{PhysicalKey::Other, u"q"_s, false, false})) << "Shift is not a command modifier";
}

TEST_F(KeyEventFilterTest, RepeatsAndReleasesPassUnseen)
{
    // An auto-repeat and a release of a key that would otherwise arrive as J with the command
    // flag. Holding a key down must not fire its command again and again.
    press(44, Qt::Key_J, u"j"_s, Qt::ControlModifier, true);
    press(44, Qt::Key_J, u"j"_s, Qt::ControlModifier, false, QEvent::KeyRelease);
    EXPECT_TRUE(seen.isEmpty());
}

TEST(QuickTextFocus, FindsTheFieldThatHasTheFocus)
{
    QObject search, other, plainItem;
    // The first argument is the object that has the focus, the second the search field. No focus
    // at all and a focused object that takes no text both count as None, so plain keys keep
    // working there.
    EXPECT_EQ(KeyEventFilter::quickTextFocus(nullptr, &search), TextFocus::None);
    EXPECT_EQ(KeyEventFilter::quickTextFocus(&search, &search), TextFocus::SearchField);
    EXPECT_EQ(KeyEventFilter::quickTextFocus(&plainItem, &search), TextFocus::None);
}

} // namespace
