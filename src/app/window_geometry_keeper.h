#pragma once

#include "models/window_geometry.h"

#include <QObject>
#include <QRect>

#include <functional>

class QWindow;

namespace ondrel::app {

// Follows a window's normal geometry (its place and size while neither maximised, minimised
// nor full screen) and hands it, with the maximised state, to `save` when the window closes.
//
// Window systems report the geometry of a maximised window before or after its new state: a
// geometry that arrives just before the window turns out maximised is taken back (the one
// before it is kept). UI thread; lives as long as the window or shorter.
class WindowGeometryKeeper : public QObject
{
    Q_OBJECT
public:
    using Save = std::function<void(const models::WindowGeometry &)>;

    WindowGeometryKeeper(QWindow &window, Save save, QObject *parent = nullptr);

    // What would be saved now.
    models::WindowGeometry geometry() const;

private:
    void onGeometryChanged();
    void onStateChanged();
    bool isNormal() const;

    QWindow &m_window;
    Save m_save;
    QRect m_normal;
    QRect m_beforeNormal; // the normal geometry before m_normal
};

} // namespace ondrel::app
