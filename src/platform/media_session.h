#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <QCoroTask>
#include <chrono>
#include <optional>

namespace ondrel::platform {

// One entry of the published queue, as the system's media controls show it.
struct MediaItem
{
    QString id;
    QString title;
    QString artist;
    std::optional<std::chrono::milliseconds> duration;
    std::optional<QUrl> artUri;
    bool playable = true;
    QVariantMap extras;

    bool operator==(const MediaItem &) const = default;
};

enum class MediaControl { skipToPrevious, rewind, play, pause, fastForward, skipToNext, stop };
enum class MediaAction { seek, seekForward, seekBackward };
enum class AudioProcessingState { idle, loading, buffering, ready, completed, error };
// The player's repeat: the current item, or the whole queue. There is no mode without repeat.
enum class MediaRepeatMode { one, all };

// What the media session publishes about playback.
struct PlaybackState
{
    QList<MediaControl> controls;
    QList<int> compactControlIndices;
    QList<MediaAction> systemActions;
    AudioProcessingState processingState = AudioProcessingState::idle;
    bool playing = false;
    std::chrono::milliseconds updatePosition{0};
    std::chrono::milliseconds bufferedPosition{0};
    double speed = 1.0;
    std::optional<int> queueIndex;
    MediaRepeatMode repeatMode = MediaRepeatMode::all;
    bool shuffleEnabled = false;

    bool operator==(const PlaybackState &) const = default;
};

// The settings the audio start-up passes once to the media session. Most concern a mobile
// notification and have no effect on the desktop sessions.
struct MediaSessionConfig
{
    QString notificationChannelId = QStringLiteral("app.ondrel.player.channel.audio");
    QString notificationChannelName = QStringLiteral("Ondrel Playback");
    QString notificationIcon = QStringLiteral("mipmap/ic_launcher");
    bool resumeOnClick = true;
    bool showNotificationBadge = false;
    bool clickOpensApplication = true;
    bool notificationOngoing = true;
    bool stopForegroundOnPause = true;
    std::chrono::milliseconds fastForwardInterval{10'000};
    std::chrono::milliseconds rewindInterval{10'000};
    bool preloadArtwork = false;
};

// The handler a media session drives: holds the three published values (each replays its
// latest value to a new reader through its getter) and offers the transport actions.
// UI thread only; the published values change only on that thread.
class BaseAudioHandler : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~BaseAudioHandler() override = default;

    const PlaybackState &playbackState() const { return m_playbackState; }
    const QList<MediaItem> &queue() const { return m_queue; }
    const std::optional<MediaItem> &mediaItem() const { return m_mediaItem; }

    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> seek(std::chrono::milliseconds position) = 0;
    virtual QCoro::Task<> skipToNext() = 0;
    virtual QCoro::Task<> skipToPrevious() = 0;
    virtual QCoro::Task<> stop() { co_return; }
    virtual QCoro::Task<> setVolume(double volume) = 0;
    virtual double volume() const = 0;
    // The live position (the published state carries the position of its last update only).
    virtual std::chrono::milliseconds position() const = 0;

    // Requests from the system's media controls that the application answers with its own
    // commands (repeat and shuffle then come back through the published state). Each emits
    // the matching signal below.
    void requestRepeatMode(MediaRepeatMode mode) { Q_EMIT repeatModeRequested(mode); }
    void requestShuffle(bool enabled) { Q_EMIT shuffleRequested(enabled); }
    void requestRaise() { Q_EMIT raiseRequested(); }
    void requestQuit() { Q_EMIT quitRequested(); }

Q_SIGNALS:
    void playbackStateChanged(const ondrel::platform::PlaybackState &state);
    void queueChanged(const QList<ondrel::platform::MediaItem> &queue);
    void mediaItemChanged(const std::optional<ondrel::platform::MediaItem> &item);
    void volumeChanged(double volume);
    // The position jumped (a seek or a new item), not the steady advance of playback.
    void seeked(std::chrono::milliseconds position);
    void repeatModeRequested(ondrel::platform::MediaRepeatMode mode);
    void shuffleRequested(bool enabled);
    // Bring the window to the front / quit the application as closing its window does.
    void raiseRequested();
    void quitRequested();

protected:
    void publishPlaybackState(PlaybackState state)
    {
        m_playbackState = std::move(state);
        Q_EMIT playbackStateChanged(m_playbackState);
    }
    void publishQueue(QList<MediaItem> queue)
    {
        m_queue = std::move(queue);
        Q_EMIT queueChanged(m_queue);
    }
    void publishMediaItem(std::optional<MediaItem> item)
    {
        m_mediaItem = std::move(item);
        Q_EMIT mediaItemChanged(m_mediaItem);
    }

private:
    PlaybackState m_playbackState;
    QList<MediaItem> m_queue;
    std::optional<MediaItem> m_mediaItem;
};

// The system's media controls (MPRIS on Linux, SMTC on Windows): publishes a handler's
// state and forwards the system's transport commands to it.
// Ownership: the session does not own the handler; the handler outlives the session.
// Threads: UI thread only.
class MediaSession
{
public:
    virtual ~MediaSession() = default;
    // Starts publishing `handler`. Returns false when the system's media controls are
    // unavailable (the player then works without them).
    virtual bool attach(BaseAudioHandler &handler, const MediaSessionConfig &config) = 0;
    virtual bool isActive() const = 0;
};

} // namespace ondrel::platform
