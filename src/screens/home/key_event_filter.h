#pragma once

#include "screens/home/key_input.h"
#include "screens/home/key_scan_codes.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QKeyEvent;
class QQuickItem;

namespace ondrel::screens {

// The window-wide key handler: installed on a window, it sees every key-down before the
// focused control, turns it into a KeyInput (physical key from the native code, so bindings
// stay on their keys under any layout) and asks the handler whether it is consumed.
// Key-ups and repeats are reported as repeats / ignored and never consumed. UI thread only.
class KeyEventFilter : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<bool(const KeyInput &, TextFocus)>;
    using FocusProbe = std::function<TextFocus()>;

    KeyEventFilter(Handler handler, FocusProbe focus, KeyCodeSet codes = nativeKeyCodeSet(), QObject *parent = nullptr);

    KeyInput toKeyInput(const QKeyEvent &event) const;

    // Where a Qt Quick window's active focus sits: in `searchField`, in another TextInput or
    // TextEdit (or an item inside one), or in nothing editable.
    static TextFocus quickTextFocus(QObject *activeFocusItem, QObject *searchField);

    // Whether a Qt Quick popup declared in an item at or below `root` (usually the window's
    // content item) is open and modal or focused: a menu, sheet, drawer or dialog; tooltips
    // and hover panels (the volume slider) do not count.
    static bool quickPopupOpen(const QQuickItem *root);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Handler m_handler;
    FocusProbe m_focus;
    KeyCodeSet m_codes;
};

} // namespace ondrel::screens
