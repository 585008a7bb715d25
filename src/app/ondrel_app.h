#pragma once

#include "models/window_geometry.h"
#include "platform/app_lifecycle.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

class QQmlApplicationEngine;
class QQuickWindow;
class QTranslator;

namespace ondrel::state {
class ProviderContainer;
enum class AppLifecycleState;
} // namespace ondrel::state

namespace ondrel::app {

// The root of the user interface. Creating it creates, in this order, the controllers
// that must run from the first frame, then loads the window and hands every new language
// to the engine (the toolkit's own texts follow the message table).
class OndrelApp : public QObject
{
    Q_OBJECT
public:
    explicit OndrelApp(state::ProviderContainer &container, QObject *parent = nullptr);
    ~OndrelApp() override;

    // Gives `engine` this root's container, then loads Main.qml into it; returns the window,
    // still hidden, or null on failure.
    QQuickWindow *load(QQmlApplicationEngine &engine);

    // The window settings, in order: leave full screen, maximised or minimised; 1100 x 720;
    // centred on its screen; at least 900 x 600; title "Ondrel"; then show and focus.
    static void applyWindowSettings(QQuickWindow &window);
    // The same with the size, place and maximised state the user left the window in
    // ("window.json", fitted to the screens attached now); remembers them again when the
    // window closes.
    void showWindow(QQuickWindow &window);
    // Brings the window to the front (out of the task bar when minimised) and gives it the focus.
    static void raiseWindow(QQuickWindow &window);

private:
    static void applyWindowSettings(QQuickWindow &window, const std::optional<models::WindowGeometry> &saved);
    // Hands the application's and the window's lifecycle to the sync round.
    void followLifecycle(QQuickWindow &window);
    static state::AppLifecycleState syncLifecycleState(platform::AppLifecycle::State state);
    // The system's media controls' Raise brings `window` to the front; Quit closes it.
    void answerMediaControls(QQuickWindow &window);
    void installToolkitTranslations(const QString &languageCode);

    // How long after the last change of the library's contents freed memory is given back.
    static constexpr std::chrono::milliseconds kReleaseMemoryDelay{3000};

    state::ProviderContainer &m_container;
    QTimer m_releaseMemory;
    QQmlApplicationEngine *m_engine = nullptr;
    QTranslator *m_translator = nullptr;
    platform::AppLifecycle *m_lifecycle = nullptr;
};

} // namespace ondrel::app
