#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include <chrono>
#include <optional>

namespace ondrel::models {

// An instant with microsecond precision, counted in UTC from the Unix epoch. The library
// database stores it exactly; QDateTime (milliseconds) is only for display and for values
// that come from the file system or the Clock.
using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;

Timestamp timestampFromDateTime(const QDateTime &dateTime);
// Local time, truncated to the millisecond.
QDateTime toLocalDateTime(Timestamp timestamp);
Timestamp timestampFromMicros(qint64 microsSinceEpoch);
qint64 toMicros(Timestamp timestamp);

// One audio file of a storage, as stored in its library database.
//
// `id` is the local object id: 0 until the track is first stored, then assigned by the
// database and never reused for another track of the same database. `trackUid` identifies
// the track across devices and is unique within a database.
struct Track
{
    qint64 id = 0;
    Timestamp addedAt{};
    // Album, album artist and track number come from this device's own read of the file's
    // tags and stay on it: they travel in no sync payload, so a track that arrived from
    // another device has none until its file is scanned here.
    std::optional<QString> album;
    std::optional<QString> albumArtist;
    std::optional<int> trackNumber; // 1 and up
    std::optional<QString> artist;
    std::optional<QString> artworkPath;   // relative to the storage folder, inside .ondrel/covers
    std::optional<QString> contentSha256; // lower-case hex, set by the sync side
    std::optional<qint64> durationMs;
    std::optional<QString> format; // extension without the dot, lower case
    bool hasLocalFile = true;
    Timestamp modifiedAt{}; // the file's modification time (millisecond precision)
    QString path;           // relative to the storage folder when inside it
    qint64 size = 0;
    bool storageReady = true;
    QString title;
    QString trackUid;

    bool operator==(const Track &) const = default;
};

} // namespace ondrel::models

Q_DECLARE_METATYPE(ondrel::models::Track)
