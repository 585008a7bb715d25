#pragma once

#include <QObject>

class QQmlEngine;

namespace ondrel::state {
class ProviderContainer;
}

namespace ondrel::components {

// The provider container of one QML engine: the application attaches it when it builds the
// engine, before any QML is loaded, and the QML singletons and the view-models that QML
// creates take their dependencies from the container of the engine that made them (in their
// singleton factory, or in QQmlParserStatus::classBegin()). Each engine holds its own, so two
// engines in one process may use two containers. The container must outlive the engine.
// UI thread only.
class EngineContainer : public QObject
{
    Q_OBJECT
public:
    // Makes `container` the one of `engine` (replacing an earlier one).
    static void attach(QQmlEngine &engine, state::ProviderContainer &container);
    // The container of `engine`, or of the engine that created `qmlObject`. A missing engine or
    // container is a wiring error and aborts with a message.
    static state::ProviderContainer &of(QQmlEngine *engine);
    static state::ProviderContainer &of(const QObject *qmlObject);

private:
    EngineContainer(state::ProviderContainer &container, QQmlEngine &engine);
    state::ProviderContainer &m_container;
};

} // namespace ondrel::components
