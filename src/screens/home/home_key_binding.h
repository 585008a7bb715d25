#pragma once

#include "screens/home/home_view_model.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace ondrel::screens {
class KeyEventFilter;
} // namespace ondrel::screens

namespace ondrel::components {

// Puts the home screen's key handler on its window: while `active` and the item is in a
// window, every key-down of that window goes to HomeViewModel::handleKeyEvent before the
// focused control sees it, with the text focus told apart (the search field, another editable
// field such as a dialog's, or nothing editable). Removed when inactive, when the item leaves
// the window, and when it is destroyed. UI thread only.
class HomeKeyBinding : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ondrel::screens::HomeViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    Q_PROPERTY(QQuickItem *searchField READ searchField WRITE setSearchField NOTIFY searchFieldChanged)
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool installed READ isInstalled NOTIFY installedChanged)
public:
    explicit HomeKeyBinding(QQuickItem *parent = nullptr);
    ~HomeKeyBinding() override;

    screens::HomeViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(screens::HomeViewModel *viewModel);
    QQuickItem *searchField() const { return m_searchField; }
    void setSearchField(QQuickItem *field);
    bool isActive() const { return m_active; }
    void setActive(bool active);
    bool isInstalled() const { return m_installedOn != nullptr; }

Q_SIGNALS:
    void viewModelChanged();
    void searchFieldChanged();
    void activeChanged();
    void installedChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    void update();
    void update(QQuickWindow *window);

    QPointer<screens::HomeViewModel> m_viewModel;
    QPointer<QQuickItem> m_searchField;
    bool m_active = true;
    QPointer<QQuickWindow> m_installedOn;
    std::unique_ptr<screens::KeyEventFilter> m_filter;
};

} // namespace ondrel::components
