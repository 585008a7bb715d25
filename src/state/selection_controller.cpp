/*
 * Turns each selection operation into a complete new id list and hands it to emitState, which
 * derives the mode flag from it, drops an unchanged state and signals a changed one.
 */
#include "selection_controller.h"

#include <QSet>

namespace ondrel::state {

namespace {

SelectedIds toggled(const SelectedIds &ids, qint64 id)
{
    SelectedIds next = ids;
    // removeAll returns how many entries it took out, so 0 means the id was absent: toggling 7
    // turns [3, 7] into [3], and [3] into [3, 7].
    if (next.removeAll(id) == 0)
        next.append(id);
    return next;
}

SelectedIds deduplicated(const SelectedIds &ids)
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

} // namespace

void SelectionController::emitState(SelectedIds ids)
{
    SelectionState next{!ids.isEmpty(), std::move(ids)};
    if (next == m_state)
        return;
    const SelectionState previous = std::exchange(m_state, std::move(next));
    Q_EMIT stateChanged(m_state, previous);
}

void SelectionController::clear() { emitState({}); }
void SelectionController::startSelection(qint64 id) { emitState({id}); }
void SelectionController::toggle(qint64 id) { emitState(toggled(m_state.selectedIds, id)); }
void SelectionController::setSelection(const SelectedIds &ids) { emitState(deduplicated(ids)); }

} // namespace ondrel::state
