#pragma once

#include "models/playback_context.h"
#include "models/playlist.h"
#include "models/track.h"
#include "state/provider_container.h"

#include <QObject>

#include <optional>

namespace ondrel::screens {

// What the home screen shows of playback: the scope, the current track and whether it plays.
struct HomePlaybackStatus
{
    models::PlaybackScope scope;
    std::optional<qint64> currentTrackId;
    bool isPlaying = false;

    bool operator==(const HomePlaybackStatus &) const = default;
};

// The playback commands and status the home screen's lists and keys need, kept narrow so the
// screen is tested without an audio engine. The application adapts the playback controller to
// it (homePlaybackProvider). UI thread only.
class HomePlaybackActions : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual HomePlaybackStatus status() const = 0;
    virtual void playTrack(const models::Track &track, const models::PlaybackScope &scope) = 0;
    virtual void playPlaylist(const models::Playlist &playlist) = 0;
    virtual void togglePlayPause() = 0;
    virtual void toggleRepeat() = 0;
    // The volume moves by `delta`, kept within [0, 1].
    virtual void changeVolume(double delta) = 0;

Q_SIGNALS:
    void statusChanged();
};

// The playback controller adapted (HomePlaybackAdapter); without an audio handler in the
// container, a stand-in that is never playing and only logs the commands.
extern const state::Provider<HomePlaybackActions> homePlaybackProvider;

} // namespace ondrel::screens
