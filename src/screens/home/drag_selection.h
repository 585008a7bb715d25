#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace ondrel::platform {
class Clock;
class Timer;
} // namespace ondrel::platform
namespace ondrel::state {
class SelectionController;
} // namespace ondrel::state

namespace ondrel::screens {

class TrackListModel;

// Range selection in the track column by long-press and drag, with automatic scrolling while
// the pointer is near the column's top or bottom edge. The view reports its geometry (global
// top, height, scroll offset and range, the measured row height) and the long-press gesture;
// this object selects and asks the view to jump to new offsets. Positions are vertical, in
// global logical pixels. UI thread only.
class DragSelection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the home screen's view-model")
    Q_PROPERTY(bool isDragSelecting READ isDragSelecting NOTIFY draggingChanged)
public:
    static constexpr double kEdgeZone = 56;
    static constexpr double kMinSpeed = 2;    // pixels per tick at the zone's inner border
    static constexpr double kExtraSpeed = 16; // added at the outer edge
    static constexpr std::chrono::milliseconds kTick{16};

    DragSelection(TrackListModel &rows, state::SelectionController &tracks, state::SelectionController &playlists,
                  platform::Clock &clock, QObject *parent = nullptr);
    ~DragSelection() override;

    Q_INVOKABLE void setViewport(double globalTop, double height);
    Q_INVOKABLE void setScroll(double offset, double maxOffset);
    // The first positive extent sticks.
    Q_INVOKABLE void setItemExtent(double extent);
    std::optional<double> itemExtent() const { return m_extent; }
    double scrollOffset() const { return m_offset; }

    Q_INVOKABLE void pressStarted(double globalY);
    Q_INVOKABLE void pressMoved(double globalY);
    Q_INVOKABLE void pressEnded();

    bool isDragSelecting() const { return m_dragging; }
    double autoScrollVelocity() const { return m_velocity; }

    // The built row under a point: -1 without a known extent, rows or size.
    int indexFromGlobal(double globalY, int lastIndex) const;
    // Pixels per tick for a point `y` inside a box of `height`: negative upwards, 0 outside
    // the edge zones.
    static double velocityAt(double y, double height);
    // The offset that brings a row to the top, within the scroll range (0 without an extent).
    Q_INVOKABLE double offsetForRow(int row) const;

Q_SIGNALS:
    void draggingChanged();
    // The view jumps to this offset at once.
    void scrollRequested(double offset);

private:
    void applyDragSelection(int index);
    void updateAutoScroll(double globalY);
    void onTick();
    int lastIndex() const;

    TrackListModel &m_rows;
    state::SelectionController &m_tracks;
    state::SelectionController &m_playlists;
    platform::Clock &m_clock;
    std::unique_ptr<platform::Timer> m_timer;

    double m_top = 0, m_height = 0, m_offset = 0, m_maxOffset = 0;
    std::optional<double> m_extent;
    bool m_dragging = false;
    int m_anchor = -1, m_current = -1;
    QList<qint64> m_base;
    std::optional<double> m_lastY;
    double m_velocity = 0;
};

} // namespace ondrel::screens
