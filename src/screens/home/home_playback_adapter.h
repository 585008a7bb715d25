#pragma once

#include "screens/home/home_playback_actions.h"

#include <QCoroTask>

namespace ondrel::state {
class PlaybackController;
struct PlaybackViewState;
} // namespace ondrel::state

namespace ondrel::screens {

// The home screen's playback, served by the application's PlaybackController: the status is
// read from its view state (statusChanged only when the scope, the current track or the
// playing flag change, not on every position tick), and each command starts the controller's
// operation without waiting for it; a failure is logged in ondrel.playback. The controller
// outlives this object (an entry created before it). UI thread only.
class HomePlaybackAdapter final : public HomePlaybackActions
{
    Q_OBJECT
public:
    explicit HomePlaybackAdapter(state::PlaybackController &controller, QObject *parent = nullptr);

    static HomePlaybackStatus statusOf(const state::PlaybackViewState &state);

    HomePlaybackStatus status() const override { return m_status; }
    void playTrack(const models::Track &track, const models::PlaybackScope &scope) override;
    void playPlaylist(const models::Playlist &playlist) override;
    void togglePlayPause() override;
    void toggleRepeat() override;
    void changeVolume(double delta) override;

private:
    void start(QCoro::Task<> task, const char *what);

    state::PlaybackController &m_controller;
    HomePlaybackStatus m_status;
};

} // namespace ondrel::screens
