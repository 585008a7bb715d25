/*
 * Selects a run of rows while a press is dragged over them and scrolls the list near its top and
 * bottom edges. pressStarted() fixes an anchor row and a snapshot of the selected ids; a move to
 * another row rebuilds the selection from the snapshot plus the range between anchor and current
 * row. Near an edge a timer drives onTick(), which shifts the offset, requests the scroll and
 * looks up the row under the last point again. Viewport, scroll and item extent must be set
 * beforehand, since the row lookup rests on them.
 */
#include "drag_selection.h"

#include "platform/clock.h"
#include "screens/home/track_list_model.h"
#include "state/selection_controller.h"

#include <cmath>

namespace ondrel::screens {

DragSelection::DragSelection(TrackListModel &rows, state::SelectionController &tracks,
                             state::SelectionController &playlists, platform::Clock &clock, QObject *parent)
    : QObject(parent), m_rows(rows), m_tracks(tracks), m_playlists(playlists), m_clock(clock)
{}

DragSelection::~DragSelection() = default;

void DragSelection::setViewport(double globalTop, double height)
{
    m_top = globalTop;
    m_height = height;
}

void DragSelection::setScroll(double offset, double maxOffset)
{
    m_offset = offset;
    // Content shorter than the viewport may give a negative maximum, which would turn the bounds
    // of the later std::clamp calls around.
    m_maxOffset = std::max(0.0, maxOffset);
}

void DragSelection::setItemExtent(double extent)
{
    // The first positive extent is kept; later ones are ignored.
    if (!m_extent && extent > 0)
        m_extent = extent;
}

int DragSelection::lastIndex() const { return m_rows.rowCount() - 1; }

int DragSelection::indexFromGlobal(double globalY, int lastIndex) const
{
    if (!m_extent || lastIndex < 0 || m_height <= 0)
        return -1;
    // The 0.01 keeps the bottom edge on the last visible row: with height 400, extent 50 and
    // offset 0, a point at 400 becomes 399.99 and gives row 7, not row 8 below the view.
    const double y = std::clamp(globalY - m_top, 0.0, std::max(0.0, m_height - 0.01));
    const int index = int(std::floor((y + m_offset) / *m_extent));
    return std::clamp(index, 0, lastIndex);
}

double DragSelection::velocityAt(double y, double height)
{
    // The result is an offset change per tick, negative for upwards. Speed grows from kMinSpeed at
    // the zone's inner rim to kMinSpeed + kExtraSpeed at the edge, and stays there beyond it.
    if (y < kEdgeZone)
        return -(kMinSpeed + kExtraSpeed * std::clamp((kEdgeZone - y) / kEdgeZone, 0.0, 1.0));
    if (y > height - kEdgeZone)
        return kMinSpeed + kExtraSpeed * std::clamp((y - (height - kEdgeZone)) / kEdgeZone, 0.0, 1.0);
    return 0;
}

double DragSelection::offsetForRow(int row) const
{
    if (!m_extent || row < 0)
        return 0;
    return std::clamp(*m_extent * row, 0.0, m_maxOffset);
}

void DragSelection::pressStarted(double globalY)
{
    if (!m_extent)
        return;
    const int index = indexFromGlobal(globalY, lastIndex());
    if (index < 0)
        return;
    m_dragging = true;
    m_anchor = m_current = index;
    if (!m_tracks.state().isSelecting) {
        m_playlists.clear();
        m_tracks.startSelection(m_rows.tracks().at(index).id);
    }
    // Taken once per drag, so rows selected earlier survive when the range shrinks again.
    m_base = m_tracks.state().selectedIds;
    applyDragSelection(index);
    m_lastY = globalY;
    updateAutoScroll(globalY);
    Q_EMIT draggingChanged();
}

void DragSelection::pressMoved(double globalY)
{
    if (!m_dragging || !m_extent)
        return;
    const int index = indexFromGlobal(globalY, lastIndex());
    if (index < 0 || index == m_current)
        return;
    m_current = index;
    applyDragSelection(index);
    m_lastY = globalY;
    updateAutoScroll(globalY);
}

void DragSelection::pressEnded()
{
    const bool was = m_dragging;
    m_dragging = false;
    m_anchor = m_current = -1;
    m_base.clear();
    m_lastY.reset();
    m_velocity = 0;
    if (m_timer)
        m_timer->stop();
    if (was)
        Q_EMIT draggingChanged();
}

void DragSelection::applyDragSelection(int index)
{
    QList<qint64> ids = m_base;
    const QList<models::Track> &tracks = m_rows.tracks();
    // The range works both ways: anchor 5 and index 2 add rows 2 to 5. The size check covers a
    // list that became shorter during the drag.
    for (int i = std::min(m_anchor, index); i <= std::max(m_anchor, index) && i < tracks.size(); ++i)
        ids.append(tracks[i].id);
    m_tracks.setSelection(ids);
}

void DragSelection::updateAutoScroll(double globalY)
{
    m_velocity = velocityAt(globalY - m_top, m_height);
    if (m_velocity == 0) {
        if (m_timer)
            m_timer->stop();
        return;
    }
    if (!m_timer) {
        m_timer = m_clock.createTimer();
        connect(m_timer.get(), &platform::Timer::timeout, this, &DragSelection::onTick);
    }
    // A running timer is not restarted, so pointer moves do not put off the next tick.
    if (!m_timer->isActive())
        m_timer->start(kTick);
}

void DragSelection::onTick()
{
    if (!m_dragging || m_velocity == 0) {
        m_timer->stop();
        return;
    }
    const double next = std::clamp(m_offset + m_velocity, 0.0, m_maxOffset);
    // At either end of the scroll range the clamp returns the old offset, and there is nothing to
    // request.
    if (next == m_offset)
        return;
    // Stored before the signal, so the row lookup below uses the new offset even if the view
    // reports its scroll later.
    m_offset = next;
    Q_EMIT scrollRequested(next);
    if (!m_lastY)
        return;
    // The range follows the scrolling: the same point now lies over another row.
    const int index = indexFromGlobal(*m_lastY, lastIndex());
    if (index >= 0 && index != m_current) {
        m_current = index;
        applyDragSelection(index);
    }
}

} // namespace ondrel::screens
