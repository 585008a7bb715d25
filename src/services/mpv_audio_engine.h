#pragma once

#include "services/audio_engine.h"

#include <QString>

#include <atomic>
#include <random>
#include <vector>

struct mpv_handle;
struct mpv_event;

namespace ondrel::services {

// A libmpv error code with mpv's own text (mpv_error_string).
class MpvError : public AudioEngineError
{
public:
    explicit MpvError(int mpvCode, const QString &context = {});
};

struct MpvEngineOptions
{
    QString audioOutput;   // mpv "ao"; empty keeps mpv's default device choice
    QString pcmFile;       // with audioOutput "pcm": the WAV file to write
    bool untimed = false;  // with "null": run faster than real time ("pcm" always does)
};

// AudioEngine on libmpv.
//
// Ownership: owns one mpv_handle, destroyed (mpv_terminate_destroy) with the object; a WAV
// written with ao=pcm is complete only then.
// Threads: construct, call and destroy on the UI thread, after the Q*Application exists and
// with LC_NUMERIC set to "C" (mpv_create fails otherwise). mpv calls the wakeup callback on
// its own thread; the callback only sets an atomic flag and posts one queued call to the UI
// thread, which drains mpv_wait_event(handle, 0) until MPV_EVENT_NONE and emits signals.
// Playlist: mpv's playlist holds the queue in play order (the shuffle order when shuffle is
// on), so mpv's gapless-audio and prefetching follow the shuffle order too; `m_order` maps
// mpv's playlist positions to queue indices, and the current queue index is found from the
// playlist entry id of MPV_EVENT_START_FILE, which moves do not change.
class MpvAudioEngine final : public AudioEngine
{
    Q_OBJECT
public:
    explicit MpvAudioEngine(MpvEngineOptions options = {}, QObject *parent = nullptr);
    ~MpvAudioEngine() override;

    QCoro::Task<> setSources(QList<AudioSource> sources, int initialIndex) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> seek(std::chrono::milliseconds position, std::optional<int> index = std::nullopt) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> setLoopMode(LoopMode mode) override;
    QCoro::Task<> setShuffleModeEnabled(bool enabled) override;
    QCoro::Task<> shuffle() override;

    bool playing() const override { return m_playing; }
    std::chrono::milliseconds position() const override { return m_position; }
    std::optional<std::chrono::milliseconds> duration() const override { return m_duration; }
    std::optional<int> currentIndex() const override;
    ProcessingState processingState() const override { return m_state; }
    double speed() const override;
    PlaybackEvent playbackEvent() const override;
    QList<int> playOrder() const override { return QList<int>(m_order.begin(), m_order.end()); }

Q_SIGNALS:
    // Internal: the result of the load that setSources awaits (0 = loaded, else an mpv code).
    void loadSettled(quint64 loadSerial, int mpvCode);

private:
    static void onWakeup(void *context);
    void drainEvents();
    void handleEvent(const mpv_event &event);
    void command(std::initializer_list<QByteArray> args);
    void applyOrder(const std::vector<int> &desired);
    std::vector<int> drawShuffleOrder(std::optional<int> first) const;
    void setState(ProcessingState state);
    void publishEvent();

    mpv_handle *m_mpv = nullptr;
    std::atomic<bool> m_wakeupPending{false};

    QList<AudioSource> m_sources;
    std::vector<int> m_order;        // m_order[mpv playlist position] = queue index
    std::vector<int> m_shuffleOrder; // queue indices in shuffle order
    QList<qint64> m_entryIds;        // m_entryIds[queue index] = mpv playlist entry id (stable under moves)
    bool m_shuffle = false;
    mutable std::mt19937 m_random{std::random_device{}()};

    bool m_playing = false;
    ProcessingState m_state = ProcessingState::idle;
    std::chrono::milliseconds m_position{0};
    std::chrono::milliseconds m_buffered{0};
    std::optional<std::chrono::milliseconds> m_duration;
    std::optional<int> m_index;
    std::optional<std::chrono::milliseconds> m_pendingSeek;
    LoopMode m_loop = LoopMode::off;

    quint64 m_loadSerial = 0;        // serial of the load that setSources awaits
    qint64 m_awaitedEntryId = -1;    // mpv playlist entry id of that load
    qint64 m_currentEntryId = -1;
    PlaybackEvent m_lastEvent;
};

} // namespace ondrel::services
