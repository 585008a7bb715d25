#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

class QGuiApplication;

namespace ondrel::platform {

// The application's lifecycle as the rest of the player sees it, mapped from Qt's application
// state (active: resumed, inactive: inactive, hidden: hidden, suspended: paused) and the main
// window's visibility (minimised or hidden counts as hidden, whatever the application state).
// Emits stateChanged only when the mapped state differs; starts as resumed.
//
// The inputs are plain slots, so tests drive it without a window or an application state.
// UI thread.
class AppLifecycle : public QObject
{
    Q_OBJECT
public:
    enum class State { resumed, inactive, hidden, paused };
    Q_ENUM(State)

    explicit AppLifecycle(QObject *parent = nullptr);

    State state() const { return m_state; }

    // Follows the application's state changes.
    void watchApplication(QGuiApplication &application);
    // Follows the window's visibility changes (the window must outlive the watch or be
    // destroyed first; a destroyed window stops counting).
    void watchWindow(QWindow &window);

    void setApplicationState(Qt::ApplicationState state);
    void setWindowVisibility(QWindow::Visibility visibility);

    static State fromApplicationState(Qt::ApplicationState state);

Q_SIGNALS:
    void stateChanged(ondrel::platform::AppLifecycle::State state);

private:
    void update();

    State m_state = State::resumed;
    Qt::ApplicationState m_applicationState = Qt::ApplicationActive;
    bool m_windowHidden = false;
};

} // namespace ondrel::platform
