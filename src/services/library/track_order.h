#pragma once

#include "models/track.h"
#include "models/track_sort.h"

#include <QList>

namespace ondrel::services {

// Puts a library's tracks in the order the user chose for the track list.
//
// Texts compare case-folded (folded once per track, not in every comparison); a track without
// the text sorted by (no album, no artist) comes after all tracks that have it, and a track
// without a number after the numbered tracks of its album. Ties keep the order of the given list, which is the library's
// (newest added first), so every order is total and the same on every call.
//
// - addedDate: the given list as it is (shared, not copied).
// - title: title, then artist.
// - artist: artist, then album, track number, title.
// - album: album, then album artist (two albums of one name by different artists stay apart),
//   track number, title.
//
// Pure; any thread.
class TrackOrder
{
public:
    static QList<models::Track> sorted(const QList<models::Track> &newestFirst, models::TrackSort sort);
};

} // namespace ondrel::services
