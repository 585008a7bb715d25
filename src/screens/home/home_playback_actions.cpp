/*
 * Supplies the playback actions of the home screen: an adapter around the playback controller or,
 * when the container cannot provide one, an object that logs the commands. Callers see the same
 * interface either way and need no test for missing playback.
 */
#include "home_playback_actions.h"

#include "config/log_categories.h"
#include "screens/home/home_playback_adapter.h"
#include "state/providers.h"

namespace ondrel::screens {

namespace {

// Keeps no state: a command changes nothing that status() reports, so statusChanged() is not
// emitted.
class DetachedPlayback final : public HomePlaybackActions
{
public:
    // The default status has no current track and is not playing.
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
    void changeVolume(double delta) override { qCInfo(lcPlayback) << "No playback attached; volume by" << delta; }
};

} // namespace

// The application's playback controller when there is one; a container without an audio
// handler (screen tests) gets the stand-in.
const state::Provider<HomePlaybackActions> homePlaybackProvider{
    "homePlaybackProvider", [](state::ProviderContainer &c) -> std::shared_ptr<HomePlaybackActions> {
        try {
            return std::make_shared<HomePlaybackAdapter>(c.read(state::playbackControllerProvider));
        } catch (const state::ProviderError &error) {
            qCInfo(lcPlayback) << "Home screen without playback:" << error.what();
            return std::make_shared<DetachedPlayback>();
        }
    }};

} // namespace ondrel::screens
