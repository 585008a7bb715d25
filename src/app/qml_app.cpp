#include "qml_app.h"

#include "app/routes.h"
#include "components/engine_container.h"
#include "platform/folder_picker.h"
#include "state/providers.h"

#include <QDir>
#include <QQmlEngine>

namespace ondrel::app {

QmlApp::QmlApp(Router &router, QObject *folderPicker, QObject *parent)
    : QObject(parent), m_router(router), m_folderPicker(folderPicker)
{}

QUrl QmlApp::folderUrl(const QString &path) { return QUrl::fromLocalFile(path); }

QmlApp *QmlApp::create(QQmlEngine *engine, QJSEngine *)
{
    state::ProviderContainer &c = components::EngineContainer::of(engine);
    platform::DialogFolderPicker *dialogPicker = &c.read(state::dialogFolderPickerProvider);
    Router &router = c.read(routerProvider);
    QQmlEngine::setObjectOwnership(&router, QQmlEngine::CppOwnership);
    auto *instance = new QmlApp(router, dialogPicker);
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::JavaScriptOwnership);
    return instance;
}

} // namespace ondrel::app
