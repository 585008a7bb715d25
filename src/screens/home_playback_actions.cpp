/*
 * Supplies playback actions that write each request to the log and play nothing. The provider at
 * the end creates them, so whoever reads it has an object to call while no playback is attached.
 */
#include "home_playback_actions.h"

#include "config/log_categories.h"

namespace ondrel::screens {

namespace {

class DetachedPlayback final : public HomePlaybackActions
{
public:
    // A default-constructed status at each call; the requests below leave no trace in it.
    HomePlaybackStatus status() const override { return {}; }
    void playTrack(const models::Track &track, const models::PlaybackScope &) override
    {
        qCInfo(lcPlayback) << "No playback attached; play track" << track.id;
    }
    void playPlaylist(const models::Playlist &playlist) override
    {
        qCInfo(lcPlayback) << "No playback attached; play playlist" << playlist.id;
    }
    void togglePlayPause() override { qCInfo(lcPlayback) << "No playback attached; toggle play/pause"; }
    void toggleRepeat() override { qCInfo(lcPlayback) << "No playback attached; toggle repeat"; }
};

} // namespace

const state::Provider<HomePlaybackActions> homePlaybackProvider{
    "homePlaybackProvider", [](state::ProviderContainer &) { return std::make_shared<DetachedPlayback>(); }};

} // namespace ondrel::screens
