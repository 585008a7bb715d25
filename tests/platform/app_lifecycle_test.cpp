/*
 * Checks how the application's state and its window's visibility combine into one lifecycle state.
 * A table covers the mapping from Qt's application state alone, through the setter and the static
 * function alike. The other tests add window visibility, set by call or taken from a watched
 * QWindow, and follow state() and the stateChanged signal. A minimised window hides an active
 * application, while suspension outranks a hidden window.
 */
#include "platform/app_lifecycle.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using ondrel::platform::AppLifecycle;
using State = AppLifecycle::State;

namespace {

struct StateCase
{
    Qt::ApplicationState application;
    State expected;
};

class AppLifecycleStateTest : public ::testing::TestWithParam<StateCase>
{};

TEST_P(AppLifecycleStateTest, MapsTheApplicationState)
{
    AppLifecycle lifecycle;
    lifecycle.setApplicationState(GetParam().application);
    EXPECT_EQ(lifecycle.state(), GetParam().expected);
    EXPECT_EQ(AppLifecycle::fromApplicationState(GetParam().application), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(All, AppLifecycleStateTest,
                         ::testing::Values(StateCase{Qt::ApplicationActive, State::resumed},
                                           StateCase{Qt::ApplicationInactive, State::inactive},
                                           StateCase{Qt::ApplicationHidden, State::hidden},
                                           StateCase{Qt::ApplicationSuspended, State::paused}));

TEST(AppLifecycleTest, AMinimisedWindowIsHiddenWhateverTheApplicationSaysAndChangesAreEmittedOnce)
{
    AppLifecycle lifecycle;
    QSignalSpy changes(&lifecycle, &AppLifecycle::stateChanged);
    EXPECT_EQ(lifecycle.state(), State::resumed);

    lifecycle.setApplicationState(Qt::ApplicationActive); // no change
    EXPECT_EQ(changes.size(), 0);

    // Three calls but one signal: minimising turns resumed into hidden, and both application
    // states that follow still give hidden.
    lifecycle.setWindowVisibility(QWindow::Minimized);
    lifecycle.setApplicationState(Qt::ApplicationInactive);
    lifecycle.setApplicationState(Qt::ApplicationActive);
    EXPECT_EQ(lifecycle.state(), State::hidden);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<State>(), State::hidden);

    // Active was the last application state set, so resumed returns as soon as the window stops
    // hiding it.
    lifecycle.setWindowVisibility(QWindow::Maximized);
    EXPECT_EQ(lifecycle.state(), State::resumed);
    ASSERT_EQ(changes.size(), 2);

    // A suspended application is paused, minimised or not.
    lifecycle.setWindowVisibility(QWindow::Hidden);
    lifecycle.setApplicationState(Qt::ApplicationSuspended);
    EXPECT_EQ(lifecycle.state(), State::paused);
}

TEST(AppLifecycleTest, FollowsARealWindowsVisibility)
{
    AppLifecycle lifecycle;
    auto window = std::make_unique<QWindow>();
    lifecycle.watchWindow(*window);
    // Emitted by hand on a window that is not shown, so the result does not depend on a window
    // manager.
    Q_EMIT window->visibilityChanged(QWindow::Minimized);
    EXPECT_EQ(lifecycle.state(), State::hidden);
    window.reset(); // a window that is gone hides nothing
    EXPECT_EQ(lifecycle.state(), State::resumed);
}

} // namespace
