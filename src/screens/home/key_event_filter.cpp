/*
 * Turns fresh key presses on the watched object into KeyInput values and lets the handler decide
 * whether they travel on to the focused control. The text focus is probed at the moment of the
 * press, not stored. The static helpers recognise Qt Quick editors and popups by class name, which
 * avoids including Qt's private headers.
 */
#include "key_event_filter.h"

#include <QKeyEvent>
#include <QQuickItem>

#include <algorithm>

namespace ondrel::screens {

KeyEventFilter::KeyEventFilter(Handler handler, FocusProbe focus, KeyCodeSet codes, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_focus(std::move(focus)), m_codes(codes)
{}

KeyInput KeyEventFilter::toKeyInput(const QKeyEvent &event) const
{
    KeyInput key;
    key.key = physicalKeyFromNative(m_codes, event.nativeScanCode(), event.nativeVirtualKey(), event.key());
    key.text = event.text();
    // On macOS Qt reports Command as ControlModifier and Control as MetaModifier, so either one
    // sets command there.
    key.command = event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    key.isRepeat = event.isAutoRepeat();
    key.alt = event.modifiers() & Qt::AltModifier;
    return key;
}

TextFocus KeyEventFilter::quickTextFocus(QObject *activeFocusItem, QObject *searchField)
{
    if (!activeFocusItem)
        return TextFocus::None;
    if (searchField && activeFocusItem == searchField)
        return TextFocus::SearchField;
    // Climbs the QObject parents, so focus on an object inside an editor still counts; the nearest
    // editor decides.
    for (QObject *o = activeFocusItem; o; o = o->parent()) {
        if (o->inherits("QQuickTextInput") || o->inherits("QQuickTextEdit"))
            return o == searchField ? TextFocus::SearchField : TextFocus::OtherEditor;
    }
    return TextFocus::None;
}

bool KeyEventFilter::quickPopupOpen(const QQuickItem *root)
{
    // Popups are not items: they are the QObject children of the item that declares them
    // (screens made by a Loader lie outside the window's QObject tree, so the items are walked).
    if (!root)
        return false;
    const QObjectList &objects = root->children();
    const bool open = std::any_of(objects.begin(), objects.end(), [](const QObject *o) {
        return o->inherits("QQuickPopup") && o->property("visible").toBool()
               && (o->property("modal").toBool() || o->property("focus").toBool());
    });
    if (open)
        return true;
    // Repeats the check on the QObject children of each child item, stopping at the first hit.
    const QList<QQuickItem *> items = root->childItems();
    return std::any_of(items.begin(), items.end(), [](const QQuickItem *item) { return quickPopupOpen(item); });
}

bool KeyEventFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto *keyEvent = static_cast<QKeyEvent *>(event);
    if (keyEvent->isAutoRepeat())
        return false;
    // True stops the event here. The probe may be empty, but the handler may not: calling an empty
    // std::function throws.
    return m_handler(toKeyInput(*keyEvent), m_focus ? m_focus() : TextFocus::None);
}

} // namespace ondrel::screens
