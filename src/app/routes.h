#pragma once

#include "models/storage_info.h"
#include "state/provider_container.h"

#include <QAbstractListModel>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace ondrel::state {
class StorageController;
}

namespace ondrel::app {

// The stack of shown locations, bottom first; QML shows one screen per row and only the
// top one is visible. Rows are inserted and removed one at a time, so screens below the
// top keep their state.
class RouteStackModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the router")
public:
    enum class Role { Location = Qt::UserRole + 1, ScreenUrl, IsTop };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QStringList &locations() const { return m_locations; }
    void setLocations(const QStringList &locations);

private:
    QStringList m_locations;
};

// Navigation between the screens: "/storage" (picker; "manage=1" lets it show while a
// storage is selected), "/home", and "/auth" and "/sync" (the same settings screen).
// go() replaces the stack, push() stacks a screen above the current one. Every navigation
// and every new registry state passes through the redirect. UI thread only.
class Router : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(QString path READ path NOTIFY locationChanged)
    Q_PROPERTY(ondrel::app::RouteStackModel *stack READ stackModel CONSTANT)
public:
    explicit Router(state::StorageController &storages, QObject *parent = nullptr);

    QString location() const;
    QString path() const;
    QStringList locations() const { return m_stack.locations(); }
    RouteStackModel *stackModel() { return &m_stack; }

    Q_INVOKABLE void go(const QString &location);
    Q_INVOKABLE void push(const QString &location);
    Q_INVOKABLE void pop();
    // Leaves a pushed screen: pop() when something lies below, otherwise go("/home").
    Q_INVOKABLE void back();

    // Where a navigation to `location` ends up: nullopt to stay, else the location to go to.
    static std::optional<QString> redirect(const QString &location, bool hasSelectedStorage);
    static bool isKnownPath(const QString &path);
    // The QML screen file for a location's path.
    static QUrl screenUrl(const QString &location);

Q_SIGNALS:
    void locationChanged();

private:
    QString resolve(const QString &location) const;
    void setStack(const QStringList &stack);
    void refresh();

    state::StorageController &m_storages;
    RouteStackModel m_stack;
};

extern const state::Provider<Router> routerProvider;

} // namespace ondrel::app
