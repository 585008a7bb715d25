#pragma once

#include <functional>
#include <optional>
#include <vector>

namespace ondrel::services {

// The pseudo-random source of playback: it draws the next track in shuffle mode (any queue
// entry, uniformly) and the shuffle orders the engine plays along. Tests inject the draw to make
// both predictable.
// Threads: the thread of its owner only (the UI thread for the play queue's).
class PlayRandom
{
public:
    // Returns an index drawn uniformly from [0, n), n >= 1.
    using IndexDraw = std::function<int(int n)>;

    // `draw` defaults to a generator seeded by the platform.
    explicit PlayRandom(IndexDraw draw = {});

    int index(int n);
    // The indices 0..n-1 in a uniformly drawn order (Fisher-Yates over index()); `first`, when it
    // is one of them, is moved to the front.
    std::vector<int> order(int n, std::optional<int> first);

private:
    IndexDraw m_draw;
};

} // namespace ondrel::services
