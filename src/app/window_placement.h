#pragma once

#include "models/window_geometry.h"

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

namespace ondrel::app {

// Where the window opens: its normal geometry, whether it is then maximised, and the screen
// (an index into the screens it was placed on) that holds it.
struct WindowPlacement
{
    static constexpr QSize kDefaultSize{1100, 720};
    static constexpr QSize kMinimumSize{900, 600};

    QRect geometry;
    bool maximized = false;
    int screen = 0;

    bool operator==(const WindowPlacement &) const = default;

    // The rule, in logical pixels. `screens` are the available areas (without task bars) of
    // the attached screens, the primary one first.
    // - Nothing saved: the default size, centred on the primary screen.
    // - Saved: the screen that shows the largest part of the saved geometry keeps the window,
    //   which is shrunk to fit its area when larger (never below the minimum size unless the
    //   screen itself is smaller) and moved just enough to lie wholly inside it.
    // - A saved geometry that no screen shows (its monitor is gone) opens centred on the
    //   primary screen, with its size fitted the same way.
    // - A maximised window is placed at its normal geometry and maximised there.
    // Without any screen the saved (or default) geometry is taken as it is.
    static WindowPlacement place(const std::optional<models::WindowGeometry> &saved, const QList<QRect> &screens);
};

} // namespace ondrel::app
