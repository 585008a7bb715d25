#pragma once

#include "services/audio/play_random.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace ondrel::services {

// What the engine is doing with its current item.
enum class ProcessingState { idle, loading, buffering, ready, completed };

// How the engine continues at the end of an item. `off` stops after the last item of the
// play order; `one` repeats the current item; `all` wraps from the last item of the play
// order to the first.
enum class LoopMode { off, one, all };

// One playable file of a queue. `tag` identifies it to the caller (the track id). The file's
// path is `path` alone, or `folder` (ending in a separator) followed by `path`: the sources of
// one storage share its folder and each keeps only its own part (a long queue holds one source
// per track).
struct AudioSource
{
    QString path;
    qint64 tag = 0;
    QString folder{};

    QString fullPath() const { return folder.isEmpty() ? path : folder + path; }
    bool operator==(const AudioSource &other) const { return tag == other.tag && fullPath() == other.fullPath(); }
};

// A snapshot the engine publishes whenever its processing state, current item, duration or
// position (after a seek or an item change) changes. Indices are in queue order.
struct PlaybackEvent
{
    ProcessingState processingState = ProcessingState::idle;
    std::chrono::milliseconds updatePosition{0};
    std::chrono::milliseconds bufferedPosition{0};
    std::optional<std::chrono::milliseconds> duration;
    std::optional<int> currentIndex;

    bool operator==(const PlaybackEvent &) const = default;
};

// An error raised by the engine itself: a failed command, a file that cannot be opened or
// decoded. Never transient.
class AudioEngineError : public std::runtime_error
{
public:
    AudioEngineError(int code, const QString &message) : std::runtime_error(message.toStdString()), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

// An error reported by the platform layer beneath an engine (the system's media framework),
// carrying the platform's code and an optional message. Some of these are transient.
class PlatformError : public std::exception
{
public:
    PlatformError(QString code, std::optional<QString> message = std::nullopt)
        : m_code(std::move(code)), m_message(std::move(message)),
          m_text(QStringLiteral("PlatformError(%1, %2)")
                     .arg(m_code, m_message.value_or(QStringLiteral("null")))
                     .toStdString())
    {}
    const QString &code() const { return m_code; }
    const std::optional<QString> &message() const { return m_message; }
    const char *what() const noexcept override { return m_text.c_str(); }

private:
    QString m_code;
    std::optional<QString> m_message;
    std::string m_text;
};

// The player beneath OndrelAudioHandler: plays one queue of file sources joined into a
// single playlist, with loop and shuffle modes.
//
// Threads: UI thread only. Signals are emitted on the UI thread, from the event loop (never
// from inside a call), so listeners may call back into the engine.
// Indices in the API and in events are always in queue order, whatever the shuffle order.
// Operations that fail raise AudioEngineError (or PlatformError) from the returned task.
class AudioEngine : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioEngine() override = default;

    // Replaces the queue and opens `sources[initialIndex]` at position zero without changing
    // the playing flag. Completes once that item is loaded; raises when it cannot be opened
    // or decoded.
    virtual QCoro::Task<> setSources(QList<AudioSource> sources, int initialIndex) = 0;
    // Replaces the queue around the item being played: when it is `sources[currentIndex]` it goes
    // on where it is (same file, position and playing flag) and only what follows it changes;
    // otherwise (nothing playing, another file, a load under way) this is setSources. An engine
    // that cannot edit its queue in place loads anew.
    virtual QCoro::Task<> replaceSourcesAround(QList<AudioSource> sources, int currentIndex)
    {
        return setSources(std::move(sources), currentIndex);
    }
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    // Stops playback and empties the queue; the playing flag becomes false.
    virtual QCoro::Task<> stop() = 0;
    // Seeks to `position` within item `index` (queue order), or within the current item.
    virtual QCoro::Task<> seek(std::chrono::milliseconds position, std::optional<int> index = std::nullopt) = 0;
    // 0.0 silent to 1.0 full.
    virtual QCoro::Task<> setVolume(double volume) = 0;
    virtual QCoro::Task<> setLoopMode(LoopMode mode) = 0;
    // Switching shuffle on draws a new play order; switching it off returns to queue order.
    virtual QCoro::Task<> setShuffleModeEnabled(bool enabled) = 0;
    // Draws a new shuffle order (the current item first); used at once when shuffle is on.
    virtual QCoro::Task<> shuffle() = 0;

    virtual bool playing() const = 0;
    virtual std::chrono::milliseconds position() const = 0;
    virtual std::optional<std::chrono::milliseconds> duration() const = 0;
    virtual std::optional<int> currentIndex() const = 0;
    virtual ProcessingState processingState() const = 0;
    virtual double speed() const = 0;
    virtual PlaybackEvent playbackEvent() const = 0;
    // The play order as queue indices (queue order when shuffle is off).
    virtual QList<int> playOrder() const = 0;

    // Where the shuffle orders come from: n queue indices, `first` (when given) in front. The
    // owner of the play queue installs its own, so that one random source decides every shuffle;
    // an engine used alone draws with a PlayRandom of its own.
    using ShuffleOrderSource = std::function<std::vector<int>(int n, std::optional<int> first)>;
    void setShuffleOrderSource(ShuffleOrderSource source) { m_shuffleOrderSource = std::move(source); }

Q_SIGNALS:
    void playbackEventChanged(const ondrel::services::PlaybackEvent &event);
    void playingChanged(bool playing);
    void currentIndexChanged(std::optional<int> index);
    void durationChanged(std::optional<std::chrono::milliseconds> duration);
    void positionChanged(std::chrono::milliseconds position);
    // An item could not be played (it was skipped or playback stopped).
    void errorOccurred(const QString &message);
    // The item at `index` (queue order) could not be opened or decoded; emitted with
    // errorOccurred and the same message. The engine may go on to the next item by itself:
    // whether that plays is the listener's decision.
    void itemFailed(int index, const QString &message);

protected:
    // A new shuffle order from the installed source.
    std::vector<int> nextShuffleOrder(int n, std::optional<int> first)
    {
        if (m_shuffleOrderSource)
            return m_shuffleOrderSource(n, first);
        if (!m_ownRandom)
            m_ownRandom.emplace();
        return m_ownRandom->order(n, first);
    }

private:
    ShuffleOrderSource m_shuffleOrderSource;
    std::optional<PlayRandom> m_ownRandom; // only without a source
};

} // namespace ondrel::services
