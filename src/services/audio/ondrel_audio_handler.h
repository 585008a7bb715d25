#pragma once

#include "models/playback_context.h"
#include "models/track.h"
#include "services/audio/audio_engine.h"
#include "platform/media_session.h"
#include "services/audio/play_queue.h"

#include <functional>
#include <memory>

namespace ondrel::platform {
class Clock;
}

namespace ondrel::services {

// The one audio handler of the process: stands between the application and the audio
// engine and media session. Owns the play queue (PlayQueue: the tracks, the index, repeat,
// shuffle with its order, the volume and the one random source of playback), turns each track
// into an engine source and a media item, applies repeat and shuffle to the engine, republishes
// every engine event as the media session's playback state, checks that a file exists
// before it is played and retries transient engine failures (300 ms, then 600 ms).
//
// Made by the audio start-up in main() before the state container exists, handed to it as
// the value of audioHandlerProvider. It knows nothing of storages: PlaybackController
// installs the three callbacks.
//
// Ownership: owns the engine and the play queue; the engine draws its shuffle orders from the
// queue and reports its index back. The clock (used for the retry waits) must outlive it.
// Threads: UI thread only. Operations interleave only at their waits; `isSettingQueue`
// keeps index events that the engine emits during a queue load from moving `currentIndex`.
// The media items and engine sources of a long queue are built on worker threads from a
// snapshot of the resolvers (see setResolverSnapshot) and applied on the UI thread.
class OndrelAudioHandler final : public platform::BaseAudioHandler
{
    Q_OBJECT
public:
    // Returns an index drawn uniformly from [0, n).
    using RandomIndex = PlayRandom::IndexDraw;
    using MissingFileCallback = std::function<void(const QString &path)>;
    using TrackPathResolver = std::function<QString(const models::Track &)>;
    using ArtworkPathResolver = std::function<std::optional<QString>(const models::Track &)>;
    using TrackSourceResolver = std::function<AudioSource(const models::Track &)>;
    // Resolvers that read only what they captured, so a worker thread may call them.
    struct QueueResolvers
    {
        TrackPathResolver trackPath;     // none: the stored path
        ArtworkPathResolver artworkPath; // none: the stored artwork path; must answer alike for
                                         // tracks with the same stored artwork path
        // Resolvers with the same non-empty key answer alike for equal tracks: a queue built
        // with them takes the items and sources of the tracks it shares with the current one.
        QString key{};
        TrackSourceResolver trackSource{}; // trackPath as an engine source; none: made from trackPath
    };
    // Called on the UI thread: resolvers that answer as the installed ones would now.
    using ResolverSnapshot = std::function<QueueResolvers()>;

    // `random` (the play queue's one random source) defaults to a platform-seeded generator.
    OndrelAudioHandler(std::unique_ptr<AudioEngine> engine, platform::Clock &clock, RandomIndex random = {},
                       QObject *parent = nullptr);
    ~OndrelAudioHandler() override;

    void setOnMissingFile(MissingFileCallback callback) { m_onMissingFile = std::move(callback); }
    void setTrackPathResolver(TrackPathResolver resolver) { m_trackPathResolver = std::move(resolver); }
    void setArtworkPathResolver(ArtworkPathResolver resolver) { m_artworkPathResolver = std::move(resolver); }
    // Lets a long queue be built on worker threads while custom resolvers are installed
    // (without one, such a queue is built on the UI thread in slices).
    void setResolverSnapshot(ResolverSnapshot snapshot) { m_resolverSnapshot = std::move(snapshot); }

    // Replaces the queue and loads the engine, starting at `initialIndex` (clamped). Load
    // failures are logged and end with the engine stopped; only a failure before the load
    // (setting the volume) reaches the caller.
    QCoro::Task<> setQueue(QList<models::Track> tracks, int initialIndex = 0);
    // Replaces the queue around the track being played, now at `currentIndex`: when the engine
    // holds that very file, it plays on where it is (no reload, position and playing state
    // kept); otherwise this is setQueue.
    QCoro::Task<> resyncQueue(QList<models::Track> tracks, int currentIndex);
    // Plays the queue entry at `index` (clamped). A missing file is reported through the
    // missing-file callback instead (and the engine is paused).
    QCoro::Task<> playTrackAt(int index);
    QCoro::Task<> setShuffle(bool enabled);
    QCoro::Task<> setAppRepeatMode(models::RepeatMode mode);

    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> seek(std::chrono::milliseconds position) override;
    QCoro::Task<> skipToNext() override;
    QCoro::Task<> skipToPrevious() override;
    // Clamps to [0.0, 1.0]; re-applied before every queue load.
    QCoro::Task<> setVolume(double volume) override;
    double volume() const override { return m_queue.volume(); }

    bool isPlaying() const;
    std::chrono::milliseconds position() const override;
    // The duration carried by the engine's latest playback event.
    std::optional<std::chrono::milliseconds> duration() const;

    // What is loaded and where it stands: the one record of the queue that others read.
    const PlayQueue &playQueue() const { return m_queue; }
    const QList<models::Track> &tracks() const { return m_queue.tracks(); }
    int currentIndex() const { return m_queue.currentIndex(); }
    bool isSettingQueue() const { return m_isSettingQueue; }
    models::RepeatMode repeatMode() const { return m_queue.repeatMode(); }
    bool shuffleEnabled() const { return m_queue.shuffleEnabled(); }
    // An index drawn uniformly from [0, n) by the queue's random source (n >= 1).
    int drawIndex(int n) { return m_queue.drawIndex(n); }
    AudioEngine &engine() { return *m_engine; }

    // Internal, public for tests.
    static std::optional<QUrl> artworkUriFromPath(const std::optional<QString> &path);
    static bool isTransientAvError(const std::exception &error);
    platform::MediaItem toMediaItem(const models::Track &track) const;
    // The media item of a track whose artwork path has been resolved already.
    static platform::MediaItem toMediaItem(const models::Track &track, const std::optional<QString> &artwork);
    static platform::MediaItem toMediaItem(const models::Track &track, const std::optional<QString> &artwork,
                                           const std::optional<QUrl> &artUri);

Q_SIGNALS:
    // The engine's position stream.
    void positionChanged(std::chrono::milliseconds position);
    // The engine's duration stream; duration() replays its latest value.
    void durationChanged(std::optional<std::chrono::milliseconds> duration);
    // A queue item could not be played (a damaged or unreadable file). Playback pauses rather
    // than go on to another track unannounced; the application names the track to the user.
    void itemUnplayable(const ondrel::models::Track &track);

private:
    QString pathFor(const models::Track &track) const;
    std::optional<QString> artworkFor(const models::Track &track) const;
    QCoro::Task<> applyLoopMode(models::RepeatMode mode);
    // setQueue and resyncQueue: `keepCurrent` asks the engine to keep the item it plays.
    QCoro::Task<> loadQueue(QList<models::Track> tracks, int initialIndex, bool keepCurrent);
    // Runs `attempt` until it succeeds, retrying errors the engine reports as transient (at
    // most three attempts, waiting 300 then 600 ms); each failure is logged after
    // `failurePrefix`. When it gives up, the engine is stopped. True when an attempt succeeded.
    QCoro::Task<bool> runWithRetries(QString failurePrefix, std::function<QCoro::Task<>()> attempt);
    QCoro::Task<> goToNext();
    QCoro::Task<> goToPrevious();
    bool ensureFileAvailable(int index);
    void ensureSessionActive();
    void broadcastState(const PlaybackEvent &event);
    // Publishes the queue's repeat mode and shuffle when they differ from the published state.
    void publishModes();
    void onEngineIndexChanged(std::optional<int> index);
    void onEngineDurationChanged(std::optional<std::chrono::milliseconds> duration);
    void onEngineItemFailed(int index, const QString &message);

    struct BuiltQueue
    {
        QList<platform::MediaItem> items;
        QList<AudioSource> sources;
    };
    // The current queue, when its items and sources may be reused.
    struct PreviousQueue
    {
        QList<models::Track> tracks;
        QList<platform::MediaItem> items;
        QList<AudioSource> sources;
    };
    static BuiltQueue buildQueue(const QList<models::Track> &tracks, const QueueResolvers &resolvers,
                                 const PreviousQueue &previous = {});
    QCoro::Task<std::optional<BuiltQueue>> buildQueueInSlices(QList<models::Track> tracks, int serial);

    std::unique_ptr<AudioEngine> m_engine;
    platform::Clock &m_clock;
    PlayQueue m_queue;
    QList<platform::MediaItem> m_mediaItems; // one per track of m_queue, same order
    // The sources last given to the engine: holding them lets a replaced list be freed on a
    // worker instead of inside the engine's next load.
    QList<AudioSource> m_sources;
    QString m_queueKey; // the key of the resolvers the queue was built with ("" when unknown)
    bool m_isSettingQueue = false;
    int m_queueSerial = 0; // the newest setQueue; an older one still building its items ends
    MissingFileCallback m_onMissingFile;
    TrackPathResolver m_trackPathResolver;
    ArtworkPathResolver m_artworkPathResolver;
    ResolverSnapshot m_resolverSnapshot;
};

} // namespace ondrel::services
