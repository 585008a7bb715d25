#pragma once

#include "services/audio/audio_engine.h"

#include <QString>

#include <atomic>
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
    QString audioOutput;  // mpv "ao"; empty keeps mpv's default device choice
    QString pcmFile;      // with audioOutput "pcm": the WAV file to write
    bool untimed = false; // with "null": run faster than real time ("pcm" always does)
};

// AudioEngine on libmpv.
//
// Ownership: owns one mpv_handle, destroyed (mpv_terminate_destroy) with the object; a WAV
// written with ao=pcm is complete only then.
// Threads: construct, call and destroy on the UI thread, after the Q*Application exists and
// with LC_NUMERIC set to "C" (mpv_create fails otherwise). mpv calls the wakeup callback on
// its own thread; the callback only sets an atomic flag and posts one queued call to the UI
// thread, which drains mpv_wait_event(handle, 0) until MPV_EVENT_NONE and emits signals.
// Playlist: the play order (the shuffle order when shuffle is on) is kept here, as queue
// indices; mpv's playlist holds only a window of it: the current entry and the next few in play
// order (wrapping to the start under LoopMode::all), so loading a queue of any length costs a
// handful of mpv commands, and gapless audio and prefetching still see the next entry.
// `m_window` mirrors mpv's playlist entry by entry; each START_FILE drops the entries before the
// current one and appends what comes next. A jump to another item appends it (and its
// successors) and plays it; a new shuffle order replaces everything after the current entry.
// The current queue index is found from the playlist entry id of MPV_EVENT_START_FILE.
class MpvAudioEngine final : public AudioEngine
{
    Q_OBJECT
public:
    explicit MpvAudioEngine(MpvEngineOptions options = {}, QObject *parent = nullptr);
    ~MpvAudioEngine() override;

    QCoro::Task<> setSources(QList<AudioSource> sources, int initialIndex) override;
    QCoro::Task<> replaceSourcesAround(QList<AudioSource> sources, int currentIndex) override;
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
    std::vector<int> drawShuffleOrder(std::optional<int> first);
    // mpv playlist window
    void appendEntry(int logical);
    void fillAhead(int anchor);
    int windowPosition(qint64 entryId) const;
    int anchorPosition() const;
    void dropBefore(int position);
    void dropWrappedAfter(int position);
    int logicalOf(int queueIndex) const;
    void setState(ProcessingState state);
    void publishEvent();

    mpv_handle *m_mpv = nullptr;
    std::atomic<bool> m_wakeupPending{false};

    QList<AudioSource> m_sources;
    std::vector<int> m_order;        // the play order: m_order[logical position] = queue index
    std::vector<int> m_shuffleOrder; // queue indices in shuffle order, as drawn by the order source
    struct WindowEntry
    {
        int logical; // position in m_order
        qint64 id;   // mpv playlist entry id
    };
    std::vector<WindowEntry> m_window; // mpv's playlist, in mpv's order
    bool m_shuffle = false;

    bool m_playing = false;
    ProcessingState m_state = ProcessingState::idle;
    std::chrono::milliseconds m_position{0};
    std::chrono::milliseconds m_buffered{0};
    std::optional<std::chrono::milliseconds> m_duration;
    std::optional<int> m_index;
    std::optional<std::chrono::milliseconds> m_pendingSeek;
    bool m_restarted = false; // mpv's playback restart came for the current load or seek
    LoopMode m_loop = LoopMode::off;

    quint64 m_loadSerial = 0;     // serial of the load that setSources awaits
    qint64 m_awaitedEntryId = -1; // mpv playlist entry id of that load
    qint64 m_currentEntryId = -1;
    qint64 m_targetEntryId = -1; // the entry a load or a jump started, until its START_FILE
    PlaybackEvent m_lastEvent;
};

} // namespace ondrel::services
