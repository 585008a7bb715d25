/*
 * Works out where playback would go from the tracks, current index, repeat mode and shuffle flag,
 * without going there: nextIndex and previousIndex return a candidate, and the index moves only
 * through replace or setCurrentIndex. Shuffled picks and whole shuffle orders draw from the same
 * m_random.
 */
#include "play_queue.h"

#include <algorithm>

namespace ondrel::services {

PlayQueue::PlayQueue(PlayRandom random) : m_random(std::move(random)) {}

bool PlayQueue::holds(const QList<qint64> &ids) const
{
    // The sizes are compared first because std::equal reads as many tracks as there are ids, which
    // would run past the end of a shorter queue.
    return m_tracks.size() == ids.size()
           && std::equal(ids.cbegin(), ids.cend(), m_tracks.cbegin(),
                         [](qint64 id, const models::Track &track) { return id == track.id; });
}

QList<models::Track> PlayQueue::replace(QList<models::Track> tracks, int initialIndex)
{
    QList<models::Track> previous = std::exchange(m_tracks, std::move(tracks));
    // Must follow the exchange, since clamped measures the new list: index 7 into 3 tracks becomes
    // 2.
    m_currentIndex = clamped(initialIndex);
    return previous;
}

int PlayQueue::clamped(int index) const
{
    // std::clamp needs low <= high; an empty queue would give a high of -1.
    return m_tracks.isEmpty() ? 0 : std::clamp(index, 0, int(m_tracks.size()) - 1);
}

double PlayQueue::setVolume(double volume)
{
    m_volume = std::clamp(volume, 0.0, 1.0);
    return m_volume;
}

std::optional<int> PlayQueue::nextIndex()
{
    const int n = int(m_tracks.size());
    if (n == 0)
        return std::nullopt;
    if (m_shuffleEnabled)
        return m_random.index(n);
    const int next = m_currentIndex + 1;
    if (next < n)
        return next;
    return m_repeatMode == models::RepeatMode::all ? std::optional<int>(0) : std::nullopt;
}

std::optional<int> PlayQueue::previousIndex() const
{
    const int n = int(m_tracks.size());
    if (n == 0)
        return std::nullopt;
    const int previous = m_currentIndex - 1;
    if (previous >= 0)
        return previous;
    return m_repeatMode == models::RepeatMode::all ? std::optional<int>(n - 1) : std::nullopt;
}

const std::vector<int> &PlayQueue::drawShuffleOrder(int n, std::optional<int> first)
{
    m_shuffleOrder = m_random.order(n, first);
    return m_shuffleOrder;
}

} // namespace ondrel::services
