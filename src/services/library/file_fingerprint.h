#pragma once

#include <QList>
#include <QString>

namespace ondrel::services {

// One audio file of a folder listing.
struct FileMeta
{
    QString path;          // absolute, as the listing produced it
    qint64 size = 0;       // bytes
    qint64 modifiedMs = 0; // modification time, milliseconds since the Unix epoch, rounded down

    bool operator==(const FileMeta &) const = default;
};

// The "v2" fingerprint of a folder listing: SHA-1 (40 lower-case hex digits) of the UTF-8
// text "v2\n" followed by one line "path|size|modifiedMs\n" per file, in listing order.
// The library compares it with the stored one to skip scans of an unchanged folder, so
// the text form must never change without a new version line.
//
// Pure: any thread. Throws DigestError if OpenSSL fails.
class FileFingerprint
{
public:
    static QByteArray listingText(const QList<FileMeta> &files);
    static QString forFiles(const QList<FileMeta> &files);
};

} // namespace ondrel::services
