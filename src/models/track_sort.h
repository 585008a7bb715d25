#pragma once

namespace ondrel::models {

// The order of the track list, and so of the queue of all tracks.
enum class TrackSort {
    addedDate, // newest added first: the library's own order
    title,
    artist, // then album and track number
    album,  // then track number: an album plays in its order
};

} // namespace ondrel::models
