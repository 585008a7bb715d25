/*
 * Turns each selection request into a new id list and passes it to emitState, which derives the
 * mode flag, stores the state and signals a real change.
 */
#include "track_selection_controller.h"

#include <QSet>

namespace ondrel::state {

SelectedIds TrackSelectionController::toggled(const SelectedIds &ids, qint64 id)
{
    SelectedIds next = ids;
    // removeAll returns how many entries it removed, and zero means the id was absent: from {3,
    // 5}, toggling 5 gives {3} and toggling 7 gives {3, 5, 7}.
    if (next.removeAll(id) == 0)
        next.append(id);
    return next;
}

SelectedIds TrackSelectionController::deduplicated(const SelectedIds &ids)
{
    SelectedIds out;
    out.reserve(ids.size());
    QSet<qint64> seen;
    seen.reserve(ids.size());
    for (qint64 id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            out.append(id);
        }
    }
    return out;
}

void TrackSelectionController::emitState(SelectedIds ids)
{
    // Braced initialisers are evaluated left to right, so isEmpty() reads ids before the move
    // empties it.
    TrackSelectionState next{!ids.isEmpty(), std::move(ids)};
    if (next == m_state)
        return;
    const TrackSelectionState previous = std::exchange(m_state, std::move(next));
    Q_EMIT stateChanged(m_state, previous);
}

void TrackSelectionController::clear() { emitState({}); }
void TrackSelectionController::startSelection(qint64 trackId) { emitState({trackId}); }
void TrackSelectionController::toggle(qint64 trackId) { emitState(toggled(m_state.selectedIds, trackId)); }
void TrackSelectionController::setSelection(const SelectedIds &ids) { emitState(deduplicated(ids)); }

} // namespace ondrel::state
