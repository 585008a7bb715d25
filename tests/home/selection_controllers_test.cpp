/*
 * Drives SelectionController through starts, toggles and whole replacements, and checks that
 * selection mode is on exactly while ids are held and that stateChanged reports real changes with
 * the new state first and the previous one second.
 */
#include "state/selection_controller.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using ondrel::state::SelectionController;
using ondrel::state::SelectionState;
using ondrel::state::SelectedIds;

namespace {

TEST(SelectionController, KeepsSelectionModeExactlyWhileIdsAreSelected)
{
    SelectionController c;
    QSignalSpy spy(&c, &SelectionController::stateChanged);

    c.startSelection(7);
    EXPECT_EQ(c.state(), (SelectionState{true, {7}}));
    c.toggle(3);
    c.toggle(9);
    c.toggle(3);
    EXPECT_EQ(c.state(), (SelectionState{true, {7, 9}})) << "insertion order, toggled-off id gone";
    c.toggle(7);
    c.toggle(9);
    EXPECT_EQ(c.state(), SelectionState{}) << "toggling off the last id ends selection mode";

    // The repeated 4 is dropped and the first one keeps its place.
    c.setSelection({4, 5, 4, 6});
    EXPECT_EQ(c.state(), (SelectionState{true, {4, 5, 6}}));
    c.setSelection({});
    EXPECT_FALSE(c.state().isSelecting);

    // The selection is already empty here, so neither call below may add to this count.
    const int emitted = spy.count();
    c.clear();
    c.setSelection({});
    EXPECT_EQ(spy.count(), emitted) << "no signal without a change";

    c.startSelection(1);
    ASSERT_EQ(spy.count(), emitted + 1);
    EXPECT_EQ(spy.last().at(0).value<SelectionState>(), (SelectionState{true, {1}}));
    EXPECT_EQ(spy.last().at(1).value<SelectionState>(), SelectionState{});
}

TEST(SelectionController, SameRulesForPlaylists)
{
    SelectionController c;
    c.startSelection(2);
    c.toggle(5);
    EXPECT_EQ(c.state(), (SelectionState{true, {2, 5}}));
    c.startSelection(8);
    EXPECT_EQ(c.state(), (SelectionState{true, {8}})) << "a new start replaces the selection";
    c.toggle(8);
    EXPECT_EQ(c.state(), SelectionState{});
    // Toggling an id on from the empty state needs no startSelection() before it.
    c.toggle(1);
    c.clear();
    EXPECT_EQ(c.state(), SelectionState{});
}

} // namespace
