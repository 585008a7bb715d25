#include "window_placement.h"

#include <algorithm>

namespace ondrel::app {

namespace {

qint64 area(const QRect &rect) { return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height(); }

// The size fitted to the area: at most the area, at least the minimum size (or the area when
// that is smaller).
QSize fitted(QSize size, const QRect &area)
{
    const int width = std::min(std::max(size.width(), WindowPlacement::kMinimumSize.width()), area.width());
    const int height = std::min(std::max(size.height(), WindowPlacement::kMinimumSize.height()), area.height());
    return QSize(width, height);
}

QRect centred(QSize size, const QRect &area)
{
    return QRect(QPoint(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2),
                 size);
}

} // namespace

WindowPlacement WindowPlacement::place(const std::optional<models::WindowGeometry> &saved, const QList<QRect> &screens)
{
    const bool usable = saved && saved->normal.isValid();
    if (screens.isEmpty())
        return {usable ? saved->normal : QRect(QPoint(0, 0), kDefaultSize), usable && saved->maximized, 0};
    if (!usable)
        return {centred(fitted(kDefaultSize, screens.first()), screens.first()), false, 0};

    int best = -1;
    qint64 bestShown = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const qint64 shown = area(screens[i].intersected(saved->normal));
        if (shown > bestShown) {
            best = i;
            bestShown = shown;
        }
    }
    if (best < 0) // its monitor is gone
        return {centred(fitted(saved->normal.size(), screens.first()), screens.first()), saved->maximized, 0};

    const QRect &screen = screens[best];
    const QSize size = fitted(saved->normal.size(), screen);
    const int x = std::clamp(saved->normal.x(), screen.x(), screen.x() + screen.width() - size.width());
    const int y = std::clamp(saved->normal.y(), screen.y(), screen.y() + screen.height() - size.height());
    return {QRect(QPoint(x, y), size), saved->maximized, best};
}

} // namespace ondrel::app
