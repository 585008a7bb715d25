#pragma once

#include "app/routes.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace ondrel::app {

class Router;

// The application's shared objects for QML: the router and the folder picker's dialog side.
class QmlApp : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(ondrel::app::Router *router READ router CONSTANT)
    Q_PROPERTY(QObject *folderPicker READ folderPicker CONSTANT)
public:
    QmlApp(Router &router, QObject *folderPicker, QObject *parent = nullptr);
    static QmlApp *create(QQmlEngine *, QJSEngine *);

    Router *router() const { return &m_router; }
    // The DialogFolderPicker when the picker is the dialog kind (null in tests that script it).
    QObject *folderPicker() const { return m_folderPicker; }

private:
    Router &m_router;
    QObject *m_folderPicker;
};

} // namespace ondrel::app
