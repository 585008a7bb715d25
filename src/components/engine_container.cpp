#include "engine_container.h"

#include <QQmlEngine>

namespace ondrel::components {

EngineContainer::EngineContainer(state::ProviderContainer &container, QQmlEngine &engine)
    : QObject(&engine), m_container(container)
{}

void EngineContainer::attach(QQmlEngine &engine, state::ProviderContainer &container)
{
    delete engine.findChild<EngineContainer *>(QString(), Qt::FindDirectChildrenOnly);
    new EngineContainer(container, engine);
}

state::ProviderContainer &EngineContainer::of(QQmlEngine *engine)
{
    if (!engine)
        qFatal("A view-model that needs the provider container was made outside a QML engine");
    const auto *holder = engine->findChild<EngineContainer *>(QString(), Qt::FindDirectChildrenOnly);
    if (!holder)
        qFatal("QML was loaded into an engine without a provider container (EngineContainer::attach)");
    return holder->m_container;
}

state::ProviderContainer &EngineContainer::of(const QObject *qmlObject) { return of(qmlEngine(qmlObject)); }

} // namespace ondrel::components
