#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>

namespace ondrel::state {

// Ids in the order they were first selected, each at most once.
using SelectedIds = QList<qint64>;

// The items chosen for a bulk action. Invariant: isSelecting == !selectedIds.isEmpty().
struct SelectionState
{
    bool isSelecting = false;
    SelectedIds selectedIds;

    bool contains(qint64 id) const { return selectedIds.contains(id); }
    bool operator==(const SelectionState &) const = default;
};

// Owns one selection of the home screen: the tracks (trackSelectionProvider) or the playlists
// (playlistSelectionProvider). Every operation keeps the invariant and emits stateChanged only
// when the state differs. Long-lived; UI thread only.
class SelectionController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const SelectionState &state() const { return m_state; }

    void clear();
    // A new start replaces the selection.
    void startSelection(qint64 id);
    // Removes the id when selected, else appends it; the last one toggled off ends selection mode.
    void toggle(qint64 id);
    // Duplicates are dropped; the first occurrence keeps its place.
    void setSelection(const SelectedIds &ids);

Q_SIGNALS:
    void stateChanged(const ondrel::state::SelectionState &next, const ondrel::state::SelectionState &previous);

private:
    void emitState(SelectedIds ids);

    SelectionState m_state;
};

} // namespace ondrel::state

Q_DECLARE_METATYPE(ondrel::state::SelectionState)
