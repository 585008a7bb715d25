#pragma once

#include "models/playlist.h"
#include "models/track.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace ondrel::models {

// There is no mode without repetition.
enum class RepeatMode { all, one };

enum class ScopeType { all, playlist };

// What a queue is built from: all tracks, or one playlist (by Playlist::id).
//
// Identity: scopes compare by value, but `revision` is part of that value. Every scope made
// with ofPlaylist() takes a fresh revision from a process-wide counter, and copies keep it.
// So a context that merely carries its scope along (a modified copy of a LibraryContext)
// keeps an equal scope, while a scope written anew (chosen again by the user, read back from
// "context.json") compares unequal even when it names the same playlist. The scope of all
// tracks is one constant (revision 0): like a named constant, every instance of it is the
// same scope, so default contexts compare equal.
struct PlaybackScope
{
    ScopeType type = ScopeType::all;
    std::optional<qint64> playlistId; // only with ScopeType::playlist
    quint64 revision = 0;

    static PlaybackScope allTracks() { return {}; }
    static PlaybackScope ofPlaylist(qint64 playlistId);

    bool operator==(const PlaybackScope &) const = default;
};

// Where the current track stood when it was last written down, so that a restart can load it
// paused there. It belongs to one track: a position is never applied to another.
struct ResumePoint
{
    qint64 trackId = 0;
    qint64 positionMs = 0; // >= 0

    bool operator==(const ResumePoint &) const = default;
};

// How a storage was last played, kept in the library state and in "context.json".
// A value: a change is a modified copy.
struct LibraryContext
{
    std::optional<QString> lastHash; // the scan's folder fingerprint
    RepeatMode repeatMode = RepeatMode::all;
    bool shuffleEnabled = false;
    PlaybackScope scope;
    QList<qint64> queueIds;  // track ids in queue order
    qint64 currentIndex = 0; // position in queueIds
    std::optional<qint64> lastPlayedTrackId;
    std::optional<double> volume;      // none: the player applies 1.0
    std::optional<ResumePoint> resume; // none: the current track starts at its beginning

    bool operator==(const LibraryContext &) const = default;
};

// The context checked against the library: queue ids of unknown tracks are dropped (order and
// repeats kept), the index is clamped into the new queue, a scope naming a missing playlist
// becomes the scope of all tracks, and an unknown last played track (or resume point) is cleared. Other fields
// and a still valid scope (with its revision) are kept.
LibraryContext sanitizeContext(const LibraryContext &context, const QList<Track> &tracks,
                               const QList<Playlist> &playlists);

} // namespace ondrel::models

Q_DECLARE_METATYPE(ondrel::models::LibraryContext)
