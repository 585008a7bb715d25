#pragma once

#include "models/track.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace ondrel::models {

// One track of a playlist. It has no id of its own: it lives inside its Playlist. The same
// track may appear in several entries of one playlist.
struct PlaylistEntry
{
    Timestamp addedAt{};
    qint64 trackId = 0;              // Track::id in the same database
    std::optional<QString> trackUid; // the track's uid when it had one at the time of adding

    bool operator==(const PlaylistEntry &) const = default;
};

// A playlist with its entries in stored order. `id` is 0 until first stored; `playlistUid`
// identifies the playlist across devices and is unique within a database.
struct Playlist
{
    qint64 id = 0;
    Timestamp createdAt{};
    QList<PlaylistEntry> entries;
    QString name; // plain text locally
    QString playlistUid;
    Timestamp updatedAt{}; // last change of name or entries

    bool operator==(const Playlist &) const = default;
};

} // namespace ondrel::models

Q_DECLARE_METATYPE(ondrel::models::Playlist)
