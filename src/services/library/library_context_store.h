#pragma once

#include "models/playback_context.h"
#include "services/library/storage_service.h"

#include <QByteArray>
#include <QString>

namespace ondrel::services {

// Reads and writes a storage's playback context, "context.json" in its metadata folder.
//
// Reading is lenient member by member: a missing file, a blank one or content that is not a
// JSON object gives the default context (so does a file that cannot be read, a link or a FIFO
// in its place, or one over the size limit: the storage must still open); a member that is
// missing or of the wrong type (also a number beyond any range, such as 1e400) gives that
// field's default while the other members are still read. Writing replaces the whole file
// atomically (two-space indentation, members in a fixed order) and throws FileError; a link or
// anything but a regular file in the file's place is moved aside ("context.json.unreadable"),
// never written through, a file that cannot be read or decoded is kept there (copied) before
// it is replaced, and ".ondrel" must be a real folder (the metadata folder rule).
//
// Members: those every reader knows ("lastHash" ... "volume"), then, only when the context has
// a resume point, "resumeTrackId" and "resumePositionMs" (integers): where the current track
// stood. Readers ignore members they do not know.
//
// Stateless apart from the StorageService; any thread, one call per file at a time.
class LibraryContextStore
{
public:
    explicit LibraryContextStore(StorageService storage = StorageService()) : m_storage(storage) {}

    models::LibraryContext load(const QString &storagePath) const;
    void save(const QString &storagePath, const models::LibraryContext &context) const;

    static models::LibraryContext decode(const QByteArray &content);
    static QByteArray encode(const models::LibraryContext &context);

private:
    StorageService m_storage;
};

} // namespace ondrel::services
