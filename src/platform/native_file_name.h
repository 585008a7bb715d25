#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace ondrel::platform {

// File names as the file system stores them, kept exactly in a QString.
//
// POSIX file names are bytes. Qt decodes them as UTF-8 and turns every byte that is not
// UTF-8 into U+FFFD, so a Latin-1 name from an old drive ("caf\xE9.mp3") comes back as a path
// that does not exist, and two names that differ only in such bytes become one. Every path of
// a storage's files is therefore decoded and encoded here, never by QFile::decodeName /
// encodeName:
//
// - decode(): valid UTF-8 decodes as usual; each byte that is not part of valid UTF-8 becomes
//   the character U+10FC00 + byte (a private-use character of plane 16, 0x80..0xFF only). A
//   valid sequence that itself encodes one of those 128 characters is treated byte by byte in
//   the same way, so different names always give different texts.
// - encode() is its exact inverse: encode(decode(bytes)) == bytes for every name.
//
// The texts are valid Unicode, so they go through SQLite, JSON and the fingerprint unchanged.
// Use the file operations below (or encode()) for anything that reaches the file system with
// such a path; displayText() gives the readable form of a name.
//
// On Windows, names are UTF-16 and Qt keeps them as they are: decode/encode are UTF-8 and the
// file operations are Qt's. Stateless, any thread.
class NativeFileName
{
public:
    static QString decode(QByteArrayView bytes);
    static QByteArray encode(QStringView path);

    // The name for people to read: every kept byte shown as the Latin-1 character of that
    // value (Windows-1252 for 0x80..0x9F), the rest unchanged.
    static QString displayText(QStringView name);

    // True when the path names a regular file (links followed), as Qt's QFileInfo::isFile.
    static bool isFile(const QString &path);
    // Removes a file (not a folder); false with errno set when that failed.
    static bool remove(const QString &path);
    // Renames within one file system to a name that does not exist yet; false with errno set
    // when that failed.
    static bool rename(const QString &from, const QString &to);

    // What a path names, links not followed.
    enum class Kind { Missing, Folder, Other };
    static Kind kindOf(const QString &path);

    // True when the path itself is a symbolic link (not followed).
    static bool isLink(const QString &path);
    // The path with every link followed and "." and ".." resolved, as the file system names
    // it; none when that fails (a missing file, a dangling link, a loop).
    static std::optional<QString> realPath(const QString &path);

    // True when both paths exist and name the same file or folder (links followed), whatever
    // spelling reaches it (a case-insensitive file system, a link).
    static bool sameFile(const QString &a, const QString &b);

    // Size and last modification (milliseconds since 1970, UTC) of a regular file, links
    // followed; each none when it cannot be read. None when the path names no regular file.
    struct FileFacts
    {
        std::optional<qint64> size;
        std::optional<qint64> modifiedMs;
    };
    static std::optional<FileFacts> fileFacts(const QString &path);
};

} // namespace ondrel::platform
