#include "app_context.h"

#include <QtGlobal>

namespace ondrel::app {

namespace {
state::ProviderContainer *g_container = nullptr;
}

void AppContext::setContainer(state::ProviderContainer *container) { g_container = container; }

state::ProviderContainer &AppContext::container()
{
    if (!g_container)
        qFatal("The QML layer was loaded before AppContext::setContainer()");
    return *g_container;
}

} // namespace ondrel::app
