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
public:
    QmlApp(Router &router, QObject *folderPicker, QObject *parent = nullptr);
    static QmlApp *create(QQmlEngine *, QJSEngine *);

    Router *router() const { return &m_router; }
    // The application's own folder dialog's picker (DialogFolderPicker): its requests open the
    // dialog of the main window.
    QObject *folderPicker() const { return m_folderPicker; }
    // A local path as a URL (for QtQuick.Dialogs).
    Q_INVOKABLE static QUrl folderUrl(const QString &path);

private:
    Router &m_router;
    QObject *m_folderPicker;
};

} // namespace ondrel::app
