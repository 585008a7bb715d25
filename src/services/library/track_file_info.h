#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace ondrel::services {

// What the track info dialog shows of one audio file, read from the file itself.
struct TrackFileInfo
{
    QString path;   // absolute
    QString format; // the extension, lower case ("flac")
    qint64 sizeBytes = 0;
    std::optional<qint64> durationMs;
    QList<std::pair<QString, QString>> tags; // TagLib's field names and texts, in name order

    bool operator==(const TrackFileInfo &) const = default;
};

// Reads a TrackFileInfo: the size from the file system, format, duration and tags with
// TagReader (its rules and errors: a missing or unreadable file throws TagReadError).
// Stateless and reentrant: meant for a worker thread, as it opens the file.
TrackFileInfo readTrackFileInfo(const QString &absolutePath);

} // namespace ondrel::services
