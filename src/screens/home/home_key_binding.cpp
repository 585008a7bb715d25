/*
 * Keeps one event filter on the window that holds this item and moves or removes it as the window,
 * the view-model or the active flag changes. Those changes end in update(), which compares the
 * wanted window with m_installedOn and acts on a difference. The filter calls back into this
 * object for the text focus and for the handling of a key.
 */
#include "home_key_binding.h"

#include "screens/home/home_view_model.h"
#include "screens/home/key_event_filter.h"

#include <QQuickWindow>

namespace ondrel::components {

HomeKeyBinding::HomeKeyBinding(QQuickItem *parent) : QQuickItem(parent)
{
    // Both callbacks read the members when a key arrives, so a new view-model or search field
    // needs no new filter. Without a view-model the key counts as not handled.
    m_filter = std::make_unique<screens::KeyEventFilter>(
        [this](const screens::KeyInput &key, screens::TextFocus focus) {
            return m_viewModel
                   && m_viewModel->handleKeyEvent(
                       key, focus,
                       screens::KeyEventFilter::quickPopupOpen(window() ? window()->contentItem() : nullptr));
        },
        [this] {
            QQuickWindow *w = window();
            return screens::KeyEventFilter::quickTextFocus(w ? w->activeFocusItem() : nullptr, m_searchField.data());
        });
}

HomeKeyBinding::~HomeKeyBinding()
{
    // A window destroyed earlier has already reset this QPointer to null, so no dead window is
    // touched.
    if (m_installedOn)
        m_installedOn->removeEventFilter(m_filter.get());
}

void HomeKeyBinding::setViewModel(screens::HomeViewModel *viewModel)
{
    if (m_viewModel == viewModel)
        return;
    m_viewModel = viewModel;
    Q_EMIT viewModelChanged();
    update();
}

void HomeKeyBinding::setSearchField(QQuickItem *field)
{
    if (m_searchField == field)
        return;
    m_searchField = field;
    Q_EMIT searchFieldChanged();
}

void HomeKeyBinding::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
    update();
}

void HomeKeyBinding::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    // data.window is the window being entered, or null when the item leaves its window, which
    // takes the filter off.
    if (change == ItemSceneChange)
        update(data.window);
}

void HomeKeyBinding::update() { update(window()); }

void HomeKeyBinding::update(QQuickWindow *window)
{
    QQuickWindow *target = m_active && m_viewModel ? window : nullptr;
    // An unchanged target keeps the filter where it is and emits no installedChanged().
    if (target == m_installedOn)
        return;
    if (m_installedOn)
        m_installedOn->removeEventFilter(m_filter.get());
    m_installedOn = target;
    if (target)
        target->installEventFilter(m_filter.get());
    Q_EMIT installedChanged();
}

} // namespace ondrel::components
