/*
 * Turns a folder listing into the SHA-1 hex digest of its text form: a file "/a.mp3" of 10 bytes
 * modified at 5 adds the line "/a.mp3|10|5", and an empty list still hashes the "v2" line.
 */
#include "services/file_fingerprint.h"

#include "services/digest.h"

namespace ondrel::services {

QByteArray FileFingerprint::listingText(const QList<FileMeta> &files)
{
    QByteArray text("v2\n");
    for (const FileMeta &file : files) {
        text += file.path.toUtf8();
        text += '|';
        text += QByteArray::number(file.size);
        text += '|';
        text += QByteArray::number(file.modifiedMs);
        text += '\n';
    }
    return text;
}

QString FileFingerprint::forFiles(const QList<FileMeta> &files)
{
    return digest::sha1Hex(listingText(files));
}

} // namespace ondrel::services
