#pragma once

#include "app/routes.h"

#include <QObject>
#include <QUrl>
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
    Q_PROPERTY(QUrl startFolder READ startFolder CONSTANT)
public:
    QmlApp(Router &router, QObject *folderPicker, QObject *parent = nullptr);
    static QmlApp *create(QQmlEngine *, QJSEngine *);

    Router *router() const { return &m_router; }
    // The DialogFolderPicker when the picker is the dialog kind (null in tests that script it).
    QObject *folderPicker() const { return m_folderPicker; }
    // Where the folder dialog opens: the user's music folder, else the home folder.
    static QUrl startFolder();

private:
    Router &m_router;
    QObject *m_folderPicker;
};

} // namespace ondrel::app
