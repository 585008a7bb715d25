#pragma once

#include <QRect>

namespace ondrel::models {

// How the user left the window: its normal (not maximised) geometry in logical pixels of the
// virtual desktop, and whether it was maximised over that.
struct WindowGeometry
{
    QRect normal;
    bool maximized = false;

    bool operator==(const WindowGeometry &) const = default;
};

} // namespace ondrel::models
