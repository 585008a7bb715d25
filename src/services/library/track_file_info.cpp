/*
 * Fills one record from two separate TagReader calls, duration then tag fields, plus the file
 * size; an exception from either call leaves no partial result.
 */
#include "track_file_info.h"

#include "services/library/tag_reader.h"

#include <QFileInfo>

namespace ondrel::services {

TrackFileInfo readTrackFileInfo(const QString &absolutePath)
{
    const TagReader reader;
    TrackFileInfo info;
    info.path = absolutePath;
    info.format = TagReader::formatOf(absolutePath);
    info.durationMs = reader.read(absolutePath).durationMs;
    info.tags = reader.readProperties(absolutePath);
    info.sizeBytes = QFileInfo(absolutePath).size();
    return info;
}

} // namespace ondrel::services
