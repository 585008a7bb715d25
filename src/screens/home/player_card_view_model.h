#pragma once

#include "screens/home/seek_bar_model.h"
#include "screens/home/volume_control_model.h"
#include "state/playback_controller.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

namespace ondrel::platform {
class Clock;
}

namespace ondrel::screens {

// The player card at the bottom of the home screen: the current track, the elapsed and
// remaining time, the transport buttons and their enabled states, the seek bar and the volume
// control. Follows the playback controller's view state and calls its commands directly.
// Without a playback controller (a root made without an audio handler) it shows no track and
// its commands do nothing. Lives as long as the card; UI thread only.
class PlayerCardViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(ondrel::screens::SeekBarModel *seekBar READ seekBar CONSTANT)
    Q_PROPERTY(ondrel::screens::VolumeControlModel *volume READ volume CONSTANT)
    Q_PROPERTY(bool hasTrack READ hasTrack NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // The artist, "" without a track or when the track has none (see artistUnknown).
    Q_PROPERTY(QString artist READ artist NOTIFY changed)
    // A current track without an artist: the card shows the "unknown artist" message.
    Q_PROPERTY(bool artistUnknown READ artistUnknown NOTIFY changed)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
    Q_PROPERTY(bool shuffleEnabled READ shuffleEnabled NOTIFY changed)
    // The rand button is usable unless the repeat mode is "one".
    Q_PROPERTY(bool shuffleAvailable READ shuffleAvailable NOTIFY changed)
    Q_PROPERTY(bool repeatOne READ repeatOne NOTIFY changed)
public:
    // For QML: takes its dependencies from the engine's container in classBegin().
    explicit PlayerCardViewModel(QObject *parent = nullptr);
    PlayerCardViewModel(state::PlaybackController *playback, platform::Clock &clock, QObject *parent = nullptr);
    ~PlayerCardViewModel() override;

    void classBegin() override;
    void componentComplete() override {}

    // "mm:ss" of the whole minutes modulo 60 and the seconds; negative counts as zero.
    static QString formatDuration(std::chrono::milliseconds d);
    // position / duration in whole milliseconds, clamped to [0, 1]; 0 without a duration.
    static double progressOf(const state::PlaybackViewState &s);

    SeekBarModel *seekBar() { return m_seekBar.get(); }
    VolumeControlModel *volume() { return m_volume.get(); }

    bool hasTrack() const { return m_state.currentTrack.has_value(); }
    QString title() const;
    QString artist() const;
    bool artistUnknown() const;
    QString elapsedText() const;
    QString remainingText() const;
    bool isPlaying() const { return m_state.isPlaying; }
    bool shuffleEnabled() const { return m_state.shuffleEnabled; }
    bool shuffleAvailable() const { return m_state.repeatMode != models::RepeatMode::one; }
    bool repeatOne() const { return m_state.repeatMode == models::RepeatMode::one; }

    Q_INVOKABLE void toggleShuffle();
    Q_INVOKABLE void previousTrack();
    Q_INVOKABLE void togglePlayPause();
    Q_INVOKABLE void nextTrack();
    Q_INVOKABLE void toggleRepeat();

Q_SIGNALS:
    void changed();
    // A track could not be played: the card names it in a notice.
    void cannotPlay(const QString &title);

private:
    void bind(state::PlaybackController *playback, platform::Clock &clock);
    void apply(const state::PlaybackViewState &s);
    std::chrono::milliseconds duration() const;
    void run(QCoro::Task<> task, const char *what);

    state::PlaybackController *m_playback = nullptr;
    state::PlaybackViewState m_state;
    // Made by bind(), once.
    std::unique_ptr<SeekBarModel> m_seekBar;
    std::unique_ptr<VolumeControlModel> m_volume;
};

} // namespace ondrel::screens
