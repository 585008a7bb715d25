#pragma once

#include <QByteArray>
#include <QString>

namespace ondrel::services {

// Writes one extracted cover image. Covers are a cache that the next scan writes again when
// one is missing, so a cover is not flushed to disk (a first scan writes thousands: flushing
// each one was most of its time). It is still never seen half-written: the bytes go to a new
// file beside it (created exclusively, never through a link) that is then renamed over the
// name.
//
// Stateless, any thread. Throws FileError with the system's message when a step fails (the
// temporary file is removed then).
class CoverFile
{
public:
    static void write(const QString &path, const QByteArray &bytes);
};

} // namespace ondrel::services
