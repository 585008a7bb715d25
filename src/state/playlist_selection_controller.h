#pragma once

#include "state/track_selection_controller.h"

#include <QMetaType>
#include <QObject>

namespace ondrel::state {

// The playlists chosen for a bulk action. Invariant: isSelecting == !selectedIds.isEmpty().
struct PlaylistSelectionState
{
    bool isSelecting = false;
    SelectedIds selectedIds;

    bool contains(qint64 id) const { return selectedIds.contains(id); }
    bool operator==(const PlaylistSelectionState &) const = default;
};

// Owns the playlist selection of the home screen; the same rules as TrackSelectionController.
// Long-lived; UI thread only.
class PlaylistSelectionController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const PlaylistSelectionState &state() const { return m_state; }

    void clear();
    void startSelection(qint64 playlistId);
    void toggle(qint64 playlistId);

Q_SIGNALS:
    void stateChanged(const ondrel::state::PlaylistSelectionState &next,
                      const ondrel::state::PlaylistSelectionState &previous);

private:
    void emitState(SelectedIds ids);

    PlaylistSelectionState m_state;
};

} // namespace ondrel::state

Q_DECLARE_METATYPE(ondrel::state::PlaylistSelectionState)
