#pragma once

#include "screens/home/key_input.h"
#include "screens/home/key_scan_codes.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QKeyEvent;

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

    // Whether a Qt Quick popup among the objects of `root` (a window, or an item such as its
    // content item) is visible: a menu, sheet, drawer or dialog; tooltips do not count.
    static bool quickPopupOpen(QObject *root);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Handler m_handler;
    FocusProbe m_focus;
    KeyCodeSet m_codes;
};

} // namespace ondrel::screens
