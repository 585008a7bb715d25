/*
 * Converts between Timestamp, raw microsecond counts and QDateTime.
 */
#include "track.h"

namespace ondrel::models {

Timestamp timestampFromMicros(qint64 microsSinceEpoch)
{
    return Timestamp(std::chrono::microseconds(microsSinceEpoch));
}

qint64 toMicros(Timestamp timestamp) { return timestamp.time_since_epoch().count(); }

Timestamp timestampFromDateTime(const QDateTime &dateTime)
{
    return timestampFromMicros(dateTime.toMSecsSinceEpoch() * 1000);
}

QDateTime toLocalDateTime(Timestamp timestamp)
{
    // floor rounds towards the past even before the epoch: -1 microsecond becomes -1 millisecond,
    // where a plain duration cast would give 0.
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(timestamp.time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(ms.count()).toLocalTime();
}

} // namespace ondrel::models
