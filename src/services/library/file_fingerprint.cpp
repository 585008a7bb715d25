#include "services/library/file_fingerprint.h"

#include "services/common/digest.h"

#include <QStringEncoder>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <charconv>
#include <limits>
#include <memory>

namespace ondrel::services {

namespace {

// Appends the listing text to a buffer, one line at a time, without a temporary per path or
// number. `flush` is called whenever the buffer passes `limit` and once at the end.
template <typename Flush>
void writeListingText(const QList<FileMeta> &files, QByteArray &buffer, qsizetype limit, Flush &&flush)
{
    // Stateless: each path is encoded on its own, exactly as QString::toUtf8() does.
    QStringEncoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    buffer.append("v2\n");
    for (const FileMeta &file : files) {
        const qsizetype start = buffer.size();
        // The path in UTF-8, "|", up to 20 digits and a sign twice, "|" and "\n".
        buffer.resize(start + utf8.requiredSpace(file.path.size()) + 2 * 21 + 3);
        char *out = utf8.appendToBuffer(buffer.data() + start, file.path);
        char *const end = buffer.data() + buffer.size();
        *out++ = '|';
        out = std::to_chars(out, end, file.size).ptr;
        *out++ = '|';
        out = std::to_chars(out, end, file.modifiedMs).ptr;
        *out++ = '\n';
        buffer.truncate(out - buffer.constData());
        if (buffer.size() >= limit) {
            flush(buffer);
            buffer.clear();
        }
    }
    if (!buffer.isEmpty())
        flush(buffer);
}

[[noreturn]] void digestFailed()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    QString text = QStringLiteral("SHA-1 digest failed");
    if (code != 0) {
        char message[256] = {};
        ERR_error_string_n(code, message, sizeof message);
        text += QStringLiteral(": ") + QString::fromLatin1(message);
    }
    throw DigestError(text);
}

} // namespace

QByteArray FileFingerprint::listingText(const QList<FileMeta> &files)
{
    QByteArray text;
    text.reserve(3 + files.size() * 64);
    writeListingText(files, text, std::numeric_limits<qsizetype>::max(), [](const QByteArray &) {});
    return text;
}

QString FileFingerprint::forFiles(const QList<FileMeta> &files)
{
    // Hashed in chunks as the text is produced: the same digest as of listingText(files).
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1)
        digestFailed();
    constexpr qsizetype kChunk = 64 * 1024;
    QByteArray buffer;
    buffer.reserve(kChunk + 4096);
    writeListingText(files, buffer, kChunk, [&](const QByteArray &chunk) {
        if (EVP_DigestUpdate(context.get(), chunk.constData(), size_t(chunk.size())) != 1)
            digestFailed();
    });
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), out, &length) != 1)
        digestFailed();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), int(length)).toHex());
}

} // namespace ondrel::services
