#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>

namespace ondrel::state {

// Ids in the order they were first selected, each at most once.
using SelectedIds = QList<qint64>;

// The tracks chosen for a bulk action. Invariant: isSelecting == !selectedIds.isEmpty().
struct TrackSelectionState
{
    bool isSelecting = false;
    SelectedIds selectedIds;

    bool contains(qint64 id) const { return selectedIds.contains(id); }
    bool operator==(const TrackSelectionState &) const = default;
};

// Owns the track selection of the home screen. Every operation keeps the invariant and emits
// stateChanged only when the state differs. Long-lived; UI thread only.
class TrackSelectionController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const TrackSelectionState &state() const { return m_state; }

    void clear();
    void startSelection(qint64 trackId);
    // Removes the id when selected, else appends it; the last one toggled off ends selection mode.
    void toggle(qint64 trackId);
    // Duplicates are dropped; the first occurrence keeps its place.
    void setSelection(const SelectedIds &ids);

    // Shared by both selection controllers.
    static SelectedIds toggled(const SelectedIds &ids, qint64 id);
    static SelectedIds deduplicated(const SelectedIds &ids);

Q_SIGNALS:
    void stateChanged(const ondrel::state::TrackSelectionState &next,
                      const ondrel::state::TrackSelectionState &previous);

private:
    void emitState(SelectedIds ids);

    TrackSelectionState m_state;
};

} // namespace ondrel::state

Q_DECLARE_METATYPE(ondrel::state::TrackSelectionState)
