/*
 * Changes the playlist selection along one path: each command works out a new id set and emitState
 * stores it, signalling only a real change with the new and old state.
 */
#include "playlist_selection_controller.h"

namespace ondrel::state {

void PlaylistSelectionController::emitState(SelectedIds ids)
{
    // Braces evaluate left to right, so the flag is computed before `ids` is moved from.
    PlaylistSelectionState next{!ids.isEmpty(), std::move(ids)};
    if (next == m_state)
        return;
    const PlaylistSelectionState previous = std::exchange(m_state, std::move(next));
    Q_EMIT stateChanged(m_state, previous);
}

void PlaylistSelectionController::clear() { emitState({}); }
void PlaylistSelectionController::startSelection(qint64 playlistId) { emitState({playlistId}); }
void PlaylistSelectionController::toggle(qint64 playlistId)
{
    emitState(TrackSelectionController::toggled(m_state.selectedIds, playlistId));
}

} // namespace ondrel::state
