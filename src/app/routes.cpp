#include "routes.h"

#include "config/log_categories.h"
#include "state/providers.h"
#include "state/storage_controller.h"

#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace ondrel::app {

namespace {

QString pathOf(const QString &location) { return QUrl(location).path(); }

bool manageRequested(const QString &location) { return QUrlQuery(QUrl(location)).queryItemValue(u"manage"_s) == u"1"; }

} // namespace

int RouteStackModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_locations.size());
}

QVariant RouteStackModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QString &location = m_locations.at(index.row());
    switch (Role(role)) {
    case Role::Location:
        return location;
    case Role::ScreenUrl:
        return Router::screenUrl(location);
    case Role::IsTop:
        return index.row() == m_locations.size() - 1;
    }
    return {};
}

QHash<int, QByteArray> RouteStackModel::roleNames() const
{
    return {{int(Role::Location), "location"}, {int(Role::ScreenUrl), "screenUrl"}, {int(Role::IsTop), "isTop"}};
}

void RouteStackModel::setLocations(const QStringList &locations)
{
    // Keep the common bottom of the stack; replace what lies above it.
    qsizetype common = 0;
    while (common < m_locations.size() && common < locations.size() && m_locations[common] == locations[common])
        ++common;
    if (common < m_locations.size()) {
        beginRemoveRows({}, int(common), int(m_locations.size() - 1));
        m_locations.resize(common);
        endRemoveRows();
    }
    if (common < locations.size()) {
        beginInsertRows({}, int(common), int(locations.size() - 1));
        m_locations = locations;
        endInsertRows();
    }
    if (!m_locations.isEmpty()) {
        const QModelIndex first = index(0);
        const QModelIndex last = index(int(m_locations.size() - 1));
        Q_EMIT dataChanged(first, last, {int(Role::IsTop)});
    }
}

Router::Router(state::StorageController &storages, QObject *parent) : QObject(parent), m_storages(storages)
{
    const bool selected = m_storages.state().selected.has_value();
    setStack({selected ? u"/home"_s : u"/storage"_s});
    connect(&m_storages, &state::StorageController::stateChanged, this, &Router::refresh);
}

QString Router::location() const { return m_stack.locations().isEmpty() ? QString() : m_stack.locations().last(); }

QString Router::path() const { return pathOf(location()); }

bool Router::isKnownPath(const QString &path)
{
    return path == u"/storage" || path == u"/home" || path == u"/auth" || path == u"/sync";
}

QUrl Router::screenUrl(const QString &location)
{
    const QString path = pathOf(location);
    if (path == u"/storage")
        return QUrl(u"qrc:/Ondrel/screens/StoragePickerScreen.qml"_s);
    if (path == u"/home")
        return QUrl(u"qrc:/Ondrel/screens/HomeScreen.qml"_s);
    if (path == u"/auth" || path == u"/sync")
        return QUrl(u"qrc:/Ondrel/screens/SyncSettingsScreen.qml"_s);
    return {};
}

std::optional<QString> Router::redirect(const QString &location, bool hasSelectedStorage)
{
    const QString path = pathOf(location);
    if (hasSelectedStorage) {
        if (path == u"/storage" && !manageRequested(location))
            return u"/home"_s;
        return std::nullopt;
    }
    if (path == u"/storage" || path == u"/auth" || path == u"/sync")
        return std::nullopt;
    return u"/storage"_s;
}

QString Router::resolve(const QString &location) const
{
    QString target = location;
    // A redirect can lead to another redirect; the table settles within two steps.
    for (int i = 0; i < 3; ++i) {
        const auto next = redirect(target, m_storages.state().selected.has_value());
        if (!next || *next == target)
            break;
        target = *next;
    }
    return target;
}

void Router::setStack(const QStringList &stack)
{
    const QString before = location();
    m_stack.setLocations(stack);
    if (location() != before)
        Q_EMIT locationChanged();
}

void Router::go(const QString &location)
{
    if (!isKnownPath(pathOf(location))) {
        qCWarning(lcApp).noquote() << "No screen for location" << location;
        return;
    }
    setStack({resolve(location)});
}

void Router::push(const QString &location)
{
    if (!isKnownPath(pathOf(location))) {
        qCWarning(lcApp).noquote() << "No screen for location" << location;
        return;
    }
    const QString target = resolve(location);
    if (target != location) {
        setStack({target});
        return;
    }
    QStringList stack = m_stack.locations();
    stack.push_back(target);
    setStack(stack);
}

void Router::pop()
{
    QStringList stack = m_stack.locations();
    if (stack.size() <= 1)
        return;
    stack.pop_back();
    setStack(stack);
    refresh();
}

void Router::back()
{
    if (m_stack.locations().size() > 1)
        pop();
    else
        go(u"/home"_s);
}

void Router::refresh()
{
    const QString current = location();
    const QString target = resolve(current);
    if (target != current)
        setStack({target});
}

const state::Provider<Router> routerProvider{
    "routerProvider",
    [](state::ProviderContainer &c) { return std::make_shared<Router>(c.read(state::storageControllerProvider)); }};

} // namespace ondrel::app
