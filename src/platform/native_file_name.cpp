/*
 * Converts file names between bytes and QString without loss and runs file operations on them. On
 * POSIX, decode() stores each byte that is not UTF-8 as a surrogate pair, and encode() finds those
 * pairs and restores the bytes. The file operations pass their paths through encode() before the
 * system call, and realPath() brings the result back through decode(). The Windows branches rely
 * on Qt instead.
 */
#include "platform/native_file_name.h"

#include <QFile>
#include <QDateTime>
#include <QFileInfo>

#include <cstdio>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#endif

namespace ondrel::platform {

namespace {

// In UTF-16 the base is 0xDBFF 0xDC00, so byte 0xE9 becomes U+10FCE9, stored as 0xDBFF 0xDCE9.
constexpr char32_t kKeptByteBase = 0x10FC00; // + byte 0x80..0xFF
// The UTF-16 form of a kept byte: this high surrogate, then 0xDC00 + byte.
constexpr char16_t kKeptHigh = 0xDBFF;

// Low halves under 0xDC80 would stand for ASCII bytes, which decode() never keeps, so such a pair
// is ordinary text.
bool isKeptLow(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// Length of the valid UTF-8 sequence at `i` (1..4), or 0 when the bytes there are not one.
qsizetype validSequenceAt(const unsigned char *s, qsizetype size, qsizetype i, char32_t &codePoint)
{
    const unsigned char b0 = s[i];
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    }
    qsizetype length = 0;
    char32_t min = 0;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        codePoint = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        codePoint = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        codePoint = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop reads ahead, so a name that ends in the middle of a sequence is not
    // read past its end.
    if (i + length > size)
        return 0;
    for (qsizetype k = 1; k < length; ++k) {
        const unsigned char b = s[i + k];
        if ((b & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: 0xC3 0xA9 starts as 0x03 and becomes (0x03 << 6) |
        // 0x29 = 0xE9.
        codePoint = (codePoint << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past Unicode: 0xE0 0x80 0x80 yields 0, below
    // the minimum 0x800. An accepted overlong form would lose its bytes, since encoding writes the
    // shortest form. codePoint may already be overwritten when 0 is returned, so it counts only
    // with a positive length.
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

// decode() must not pass these characters through as they are, because encode() would turn each
// one into a single byte.
bool isKeptByteCharacter(char32_t c) { return c >= kKeptByteBase + 0x80 && c <= kKeptByteBase + 0xFF; }

// Windows-1252 for 0x80..0x9F (0 where it has no character: shown as the C1 control).
constexpr char16_t kCp1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

QString NativeFileName::decode(QByteArrayView bytes)
{
#ifdef Q_OS_WIN
    return QString::fromUtf8(bytes);
#else
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size && s[i] < 0x80)
        ++i;
    if (i == size)
        return QString::fromLatin1(bytes.data(), size);
    // Mostly valid UTF-8: decode with Qt unless a byte must be kept.
    bool plain = true;
    // A length of 0 also clears `plain`, which ends the loop; otherwise k would stop advancing.
    for (qsizetype k = i; k < size && plain;) {
        char32_t cp = 0;
        const qsizetype length = validSequenceAt(s, size, k, cp);
        plain = length > 0 && !isKeptByteCharacter(cp);
        k += length;
    }
    if (plain)
        return QString::fromUtf8(bytes);

    QString out;
    out.reserve(size + 8);
    for (qsizetype k = 0; k < size;) {
        char32_t cp = 0;
        const qsizetype length = validSequenceAt(s, size, k, cp);
        if (length > 0 && !isKeptByteCharacter(cp)) {
            const char32_t c[1] = {cp};
            out.append(QString::fromUcs4(c, 1));
            k += length;
            continue;
        }
        // An invalid spot gives up one byte only, and decoding tries again at the next. A real
        // U+10FCE9 in the name is four bytes long and becomes four kept characters.
        const qsizetype kept = length > 0 ? length : 1; // bytes of a kept-byte character: all >= 0x80
        for (qsizetype j = 0; j < kept; ++j) {
            out.append(QChar(kKeptHigh));
            out.append(QChar(char16_t(0xDC00 + s[k + j])));
        }
        k += kept;
    }
    return out;
#endif
}

QByteArray NativeFileName::encode(QStringView path)
{
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    // Without a kept pair the whole path can be converted in one go; with one, the search position
    // is where the slower loop starts.
    qsizetype first = -1;
    for (qsizetype i = 0; i + 1 < path.size(); ++i) {
        if (path[i].unicode() == kKeptHigh && isKeptLow(path[i + 1].unicode())) {
            first = i;
            break;
        }
    }
    if (first < 0)
        return path.toUtf8();
    QByteArray out = path.first(first).toUtf8();
    qsizetype runStart = first;
    // Text between kept pairs is converted run by run from runStart, not character by character,
    // so ordinary surrogate pairs stay whole.
    for (qsizetype i = first; i < path.size();) {
        if (i + 1 < path.size() && path[i].unicode() == kKeptHigh && isKeptLow(path[i + 1].unicode())) {
            out.append(path.sliced(runStart, i - runStart).toUtf8());
            out.append(char(path[i + 1].unicode() - 0xDC00));
            i += 2;
            runStart = i;
        } else {
            ++i;
        }
    }
    out.append(path.sliced(runStart).toUtf8());
    return out;
#endif
}

QString NativeFileName::displayText(QStringView name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (i + 1 < name.size() && name[i].unicode() == kKeptHigh && isKeptLow(name[i + 1].unicode())) {
            const char16_t byte = name[i + 1].unicode() - 0xDC00;
            // 0x80 is shown as 0x20AC from the table, 0x81 has a 0 entry and stays 0x81, and 0xE9
            // bypasses the table, which ends at 0x9F.
            const char16_t shown = byte < 0xA0 && kCp1252[byte - 0x80] != 0 ? kCp1252[byte - 0x80] : byte;
            out.append(QChar(shown));
            ++i;
        } else {
            out.append(name[i]);
        }
    }
    return out;
}

bool NativeFileName::isFile(const QString &path)
{
#ifdef Q_OS_WIN
    return QFileInfo(path).isFile();
#else
    struct stat status;
    return ::stat(encode(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
#endif
}

bool NativeFileName::remove(const QString &path)
{
#ifdef Q_OS_WIN
    return QFile::remove(path);
#else
    return ::unlink(encode(path).constData()) == 0;
#endif
}

bool NativeFileName::rename(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    return QFile::rename(from, to);
#else
    return ::rename(encode(from).constData(), encode(to).constData()) == 0;
#endif
}

NativeFileName::Kind NativeFileName::kindOf(const QString &path)
{
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    // exists() follows links, so without the second test a dangling link would be reported as
    // missing.
    if (!info.exists() && !info.isSymLink())
        return Kind::Missing;
    return info.isDir() && !info.isSymLink() ? Kind::Folder : Kind::Other;
#else
    struct stat status;
    // lstat() looks at the link itself, so a link to a folder comes out as Other.
    if (::lstat(encode(path).constData(), &status) != 0)
        return Kind::Missing;
    return S_ISDIR(status.st_mode) ? Kind::Folder : Kind::Other;
#endif
}

bool NativeFileName::isLink(const QString &path)
{
#ifdef Q_OS_WIN
    return QFileInfo(path).isSymLink();
#else
    struct stat status;
    return ::lstat(encode(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
#endif
}

std::optional<QString> NativeFileName::realPath(const QString &path)
{
#ifdef Q_OS_WIN
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    return canonical;
#else
    // With a null buffer, realpath() allocates the result, which must be released with free() once
    // decode() has made its own copy.
    char *resolved = ::realpath(encode(path).constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    QString result = decode(QByteArrayView(resolved));
    std::free(resolved);
    return result;
#endif
}

bool NativeFileName::sameFile(const QString &a, const QString &b)
{
#ifdef Q_OS_WIN
    const QString first = QFileInfo(a).canonicalFilePath();
    // A missing file has an empty canonical path; without the first test two missing files would
    // count as the same.
    return !first.isEmpty() && first.compare(QFileInfo(b).canonicalFilePath(), Qt::CaseInsensitive) == 0;
#else
    struct stat first;
    struct stat second;
    // Inode numbers repeat across file systems, so the device must match too.
    return ::stat(encode(a).constData(), &first) == 0 && ::stat(encode(b).constData(), &second) == 0
           && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
#endif
}

std::optional<NativeFileName::FileFacts> NativeFileName::fileFacts(const QString &path)
{
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    FileFacts facts;
    facts.size = info.size();
    const QDateTime modified = info.lastModified();
    if (modified.isValid())
        facts.modifiedMs = modified.toMSecsSinceEpoch();
    return facts;
#else
    struct stat status;
    if (::stat(encode(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    FileFacts facts;
    facts.size = qint64(status.st_size);
    // The nanoseconds are cut to whole milliseconds: 5 s and 250,900,000 ns give 5250.
    facts.modifiedMs = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000;
    return facts;
#endif
}

} // namespace ondrel::platform
