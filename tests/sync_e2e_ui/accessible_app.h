#pragma once

// Another process's window as a screen reader sees it: its accessibility tree, read over the
// AT-SPI bus of the session (the bus that org.a11y.Bus hands out, started on demand). A test
// finds controls by role and visible text, as a user does, and reads their place on the screen
// to click them with xdotool; nothing in the player is there for tests only. The process must
// run with accessibility on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 for a Qt program).
// Blocking D-Bus calls; the test's thread only.
#include <QDBusConnection>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace ondrel::test {

struct AccessibleNode
{
    QString service; // the process's name on the accessibility bus
    QString path;
    QString role; // AT-SPI's role name: "push button", "check box", "text", "label", "list item", ...
    QString name;
    QString description; // a Qt Quick text field's placeholder
};

class AccessibleApp
{
public:
    AccessibleApp();
    ~AccessibleApp();
    AccessibleApp(const AccessibleApp &) = delete;
    AccessibleApp &operator=(const AccessibleApp &) = delete;

    // Whether the process `pid` shows its tree on the accessibility bus (false until it has
    // registered; poll it).
    bool attach(qint64 pid);

    // Every node that is shown, in the tree's order (parents before their children).
    QList<AccessibleNode> shown() const;
    // The first shown node of `role` (any role when empty) whose name (or, for a text field
    // without one, its placeholder) is `text`.
    std::optional<AccessibleNode> find(const QString &role, const QString &text) const;
    // Whether a shown node of any role has `text` as its name.
    bool showsText(const QString &text) const;
    // The text a text field holds.
    QString text(const AccessibleNode &node) const;
    // The node's rectangle in screen coordinates (an empty one when it is gone).
    QRect extents(const AccessibleNode &node) const;
    // The rectangle of the application's first window.
    QRect windowExtents() const;

    // A short listing of the shown tree, for failure messages.
    QString dump() const;

private:
    void walk(const QString &service, const QString &path, QList<AccessibleNode> &out, int depth) const;

    QDBusConnection m_bus;
    QString m_service;
};

} // namespace ondrel::test
