#pragma once

#include "models/playback_context.h"
#include "models/track.h"
#include "services/audio/play_random.h"

#include <QList>

#include <optional>
#include <vector>

namespace ondrel::services {

// The play queue of the process and the rules that walk it: the tracks as loaded into the
// engine, the current index, the repeat mode, the shuffle flag and the shuffle order, the volume,
// and the one random source of playback.
//
// Ownership: one instance, held by OndrelAudioHandler, which alone changes it and keeps the
// engine and the media session in step with it. The engine takes its shuffle orders from here
// (drawShuffleOrder) and reports the index it moved to; PlaybackController reads what is loaded
// and draws its shuffle picks from the same source; the library's playback context and the
// view state are records written from it, never consulted to decide what is loaded.
// Threads: UI thread only.
class PlayQueue
{
public:
    explicit PlayQueue(PlayRandom random = PlayRandom());

    const QList<models::Track> &tracks() const { return m_tracks; }
    qsizetype size() const { return m_tracks.size(); }
    bool isEmpty() const { return m_tracks.isEmpty(); }
    int currentIndex() const { return m_currentIndex; }
    models::RepeatMode repeatMode() const { return m_repeatMode; }
    bool shuffleEnabled() const { return m_shuffleEnabled; }
    // The shuffle order drawn last (queue indices), which the engine plays along.
    const std::vector<int> &shuffleOrder() const { return m_shuffleOrder; }
    double volume() const { return m_volume; }
    // The queue holds exactly the tracks with these ids, in this order.
    bool holds(const QList<qint64> &ids) const;

    // Replaces the tracks; the index becomes `initialIndex` clamped into them (0 when empty).
    // Returns the previous tracks (so that the caller may free a long list elsewhere).
    QList<models::Track> replace(QList<models::Track> tracks, int initialIndex);
    // `index` clamped into the queue (0 when it is empty).
    int clamped(int index) const;
    void setCurrentIndex(int index) { m_currentIndex = index; }
    void setRepeatMode(models::RepeatMode mode) { m_repeatMode = mode; }
    void setShuffleEnabled(bool enabled) { m_shuffleEnabled = enabled; }
    // Clamps to [0.0, 1.0]; returns the volume kept.
    double setVolume(double volume);

    // Where the media session's next goes: in shuffle mode any entry drawn uniformly (the current
    // one included); else the following entry, wrapping to the first under repeat `all`, none
    // after the last under `one`. None for an empty queue.
    std::optional<int> nextIndex();
    // Where previous goes, in queue order whatever the shuffle: the entry before, wrapping to the
    // last under `all`, none before the first under `one`. None for an empty queue.
    std::optional<int> previousIndex() const;
    // An index drawn uniformly from [0, n), n >= 1.
    int drawIndex(int n) { return m_random.index(n); }
    // Draws and keeps a new shuffle order of n queue indices, `first` in front.
    const std::vector<int> &drawShuffleOrder(int n, std::optional<int> first);

private:
    PlayRandom m_random;
    QList<models::Track> m_tracks;
    int m_currentIndex = 0;
    models::RepeatMode m_repeatMode = models::RepeatMode::all;
    bool m_shuffleEnabled = false;
    std::vector<int> m_shuffleOrder;
    double m_volume = 1.0;
};

} // namespace ondrel::services
