/*
 * Combines the last known application state and window visibility into one lifecycle state. Each
 * input is stored by its own slot, which then calls update() to work out the result from both. The
 * order in which the two signals arrive therefore does not matter.
 */
#include "platform/app_lifecycle.h"

#include <QGuiApplication>

namespace ondrel::platform {

AppLifecycle::AppLifecycle(QObject *parent) : QObject(parent) {}

void AppLifecycle::watchApplication(QGuiApplication &application)
{
    connect(&application, &QGuiApplication::applicationStateChanged, this, &AppLifecycle::setApplicationState);
}

void AppLifecycle::watchWindow(QWindow &window)
{
    connect(&window, &QWindow::visibilityChanged, this, &AppLifecycle::setWindowVisibility);
    // Without this, a window destroyed while minimised would leave the state stuck at hidden.
    connect(&window, &QObject::destroyed, this, [this] {
        m_windowHidden = false;
        update();
    });
}

AppLifecycle::State AppLifecycle::fromApplicationState(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return State::resumed;
    case Qt::ApplicationInactive:
        return State::inactive;
    case Qt::ApplicationHidden:
        return State::hidden;
    case Qt::ApplicationSuspended:
        return State::paused;
    }
    return State::inactive;
}

void AppLifecycle::setApplicationState(Qt::ApplicationState state)
{
    m_applicationState = state;
    update();
}

void AppLifecycle::setWindowVisibility(QWindow::Visibility visibility)
{
    m_windowHidden = visibility == QWindow::Minimized || visibility == QWindow::Hidden;
    update();
}

void AppLifecycle::update()
{
    State next = fromApplicationState(m_applicationState);
    // A suspended application stays paused even when its window is hidden.
    if (m_windowHidden && next != State::paused)
        next = State::hidden;
    if (next == m_state)
        return;
    // Stored before the signal, so that a handler calling state() already reads the new value.
    m_state = next;
    Q_EMIT stateChanged(m_state);
}

} // namespace ondrel::platform
