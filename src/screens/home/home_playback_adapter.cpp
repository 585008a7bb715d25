/*
 * Translates between the narrow playback interface of the home screen and the controller. State
 * flows in through statusOf(), which reduces it to three values that are compared with the last
 * ones kept. Commands flow out as coroutine tasks that start() lets run by themselves, so a result
 * is seen through a later state change and not through a return value.
 */
#include "home_playback_adapter.h"

#include "config/log_categories.h"
#include "platform/start_detached.h"
#include "state/playback_controller.h"

#include <algorithm>

namespace ondrel::screens {

// m_status starts from the controller's present state, so status() is right before the first
// change and the first comparison has something to compare with.
HomePlaybackAdapter::HomePlaybackAdapter(state::PlaybackController &controller, QObject *parent)
    : HomePlaybackActions(parent), m_controller(controller), m_status(statusOf(controller.state()))
{
    connect(&m_controller, &state::PlaybackController::stateChanged, this,
            [this](const state::PlaybackViewState &next, const state::PlaybackViewState &) {
                HomePlaybackStatus status = statusOf(next);
                if (status == m_status)
                    return;
                // The new status is stored before the signal, because listeners call status() from
                // their handler.
                m_status = std::move(status);
                Q_EMIT statusChanged();
            });
}

HomePlaybackStatus HomePlaybackAdapter::statusOf(const state::PlaybackViewState &state)
{
    HomePlaybackStatus status;
    status.scope = state.scope;
    // Without a current track the id stays empty, so it equals no track's id.
    if (state.currentTrack)
        status.currentTrackId = state.currentTrack->id;
    status.isPlaying = state.isPlaying;
    return status;
}

void HomePlaybackAdapter::playTrack(const models::Track &track, const models::PlaybackScope &scope)
{
    QCoro::Task<> task = m_controller.playTrack(track, scope);
    start(std::move(task), "Playing a track failed:");
}

void HomePlaybackAdapter::playPlaylist(const models::Playlist &playlist)
{
    QCoro::Task<> task = m_controller.playPlaylist(playlist);
    start(std::move(task), "Playing a playlist failed:");
}

void HomePlaybackAdapter::togglePlayPause()
{
    QCoro::Task<> task = m_controller.togglePlayPause();
    start(std::move(task), "Play/pause failed:");
}

void HomePlaybackAdapter::toggleRepeat()
{
    QCoro::Task<> task = m_controller.toggleRepeat();
    start(std::move(task), "Switching repeat failed:");
}

void HomePlaybackAdapter::changeVolume(double delta)
{
    // The step is relative to the volume in the controller's state and is clamped: 0.95 with a
    // delta of 0.1 gives 1.0, and 0.05 with -0.1 gives 0.0.
    const double volume = std::clamp(m_controller.state().volume + delta, 0.0, 1.0);
    QCoro::Task<> task = m_controller.setVolume(volume);
    start(std::move(task), "Set volume failed:");
}

// Callers pass string literals for the message, so the text stays valid however long the task
// runs.
void HomePlaybackAdapter::start(QCoro::Task<> task, const char *what)
{
    platform::startDetached(std::move(task), lcPlayback, what);
}

} // namespace ondrel::screens
