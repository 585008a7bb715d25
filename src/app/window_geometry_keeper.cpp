#include "window_geometry_keeper.h"

#include <QEvent>
#include <QWindow>

namespace ondrel::app {

namespace {

// Calls `onClose` when the window receives its close event (before it is hidden).
class CloseWatcher : public QObject
{
public:
    CloseWatcher(std::function<void()> onClose, QObject *parent) : QObject(parent), m_onClose(std::move(onClose)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            m_onClose();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onClose;
};

} // namespace

WindowGeometryKeeper::WindowGeometryKeeper(QWindow &window, Save save, QObject *parent)
    : QObject(parent), m_window(window), m_save(std::move(save)), m_normal(window.geometry()), m_beforeNormal(m_normal)
{
    connect(&window, &QWindow::xChanged, this, &WindowGeometryKeeper::onGeometryChanged);
    connect(&window, &QWindow::yChanged, this, &WindowGeometryKeeper::onGeometryChanged);
    connect(&window, &QWindow::widthChanged, this, &WindowGeometryKeeper::onGeometryChanged);
    connect(&window, &QWindow::heightChanged, this, &WindowGeometryKeeper::onGeometryChanged);
    connect(&window, &QWindow::windowStateChanged, this, &WindowGeometryKeeper::onStateChanged);
    window.installEventFilter(new CloseWatcher([this] { m_save(geometry()); }, this));
}

bool WindowGeometryKeeper::isNormal() const
{
    return (m_window.windowStates() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) == 0;
}

void WindowGeometryKeeper::onGeometryChanged()
{
    if (!isNormal())
        return;
    const QRect now = m_window.geometry();
    if (now == m_normal || !now.isValid())
        return;
    m_beforeNormal = m_normal;
    m_normal = now;
}

void WindowGeometryKeeper::onStateChanged()
{
    // Maximised after its new geometry was reported: that geometry was never a normal one.
    if (m_window.windowStates() & Qt::WindowMaximized && m_normal == m_window.geometry())
        m_normal = m_beforeNormal;
}

models::WindowGeometry WindowGeometryKeeper::geometry() const
{
    // A normal window is where it is now (the window system may not have reported it yet).
    if (isNormal() && m_window.geometry().isValid())
        return {m_window.geometry(), false};
    return {m_normal, bool(m_window.windowStates() & Qt::WindowMaximized)};
}

} // namespace ondrel::app
