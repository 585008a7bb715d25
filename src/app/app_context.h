#pragma once

namespace ondrel::state {
class ProviderContainer;
}

namespace ondrel::app {

// The container that QML singletons and view-models created from QML read their
// dependencies from. Set once by main() (or a screen test) before QML is loaded.
class AppContext
{
public:
    static void setContainer(state::ProviderContainer *container);
    static state::ProviderContainer &container(); // aborts when not set: a wiring error
};

} // namespace ondrel::app
