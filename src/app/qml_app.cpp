#include "qml_app.h"

#include "app/app_context.h"
#include "app/routes.h"
#include "platform/folder_picker.h"
#include "state/providers.h"

#include <QQmlEngine>

namespace ondrel::app {

QmlApp::QmlApp(Router &router, QObject *folderPicker, QObject *parent)
    : QObject(parent), m_router(router), m_folderPicker(folderPicker)
{
}

QmlApp *QmlApp::create(QQmlEngine *, QJSEngine *)
{
    state::ProviderContainer &c = AppContext::container();
    auto *dialogPicker = dynamic_cast<platform::DialogFolderPicker *>(&c.read(state::folderPickerProvider));
    auto *instance = new QmlApp(c.read(routerProvider), dialogPicker);
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::JavaScriptOwnership);
    return instance;
}

} // namespace ondrel::app
