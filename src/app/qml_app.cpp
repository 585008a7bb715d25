#include "qml_app.h"

#include "app/routes.h"
#include "components/engine_container.h"
#include "platform/folder_picker.h"
#include "state/providers.h"

#include <QDir>
#include <QQmlEngine>
#include <QStandardPaths>

namespace ondrel::app {

QmlApp::QmlApp(Router &router, QObject *folderPicker, QObject *parent)
    : QObject(parent), m_router(router), m_folderPicker(folderPicker)
{}

QUrl QmlApp::startFolder()
{
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return QUrl::fromLocalFile(QDir(music).exists() ? music : QDir::homePath());
}

QmlApp *QmlApp::create(QQmlEngine *engine, QJSEngine *)
{
    state::ProviderContainer &c = components::EngineContainer::of(engine);
    auto *dialogPicker = dynamic_cast<platform::DialogFolderPicker *>(&c.read(state::folderPickerProvider));
    Router &router = c.read(routerProvider);
    QQmlEngine::setObjectOwnership(&router, QQmlEngine::CppOwnership);
    auto *instance = new QmlApp(router, dialogPicker);
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::JavaScriptOwnership);
    return instance;
}

} // namespace ondrel::app
