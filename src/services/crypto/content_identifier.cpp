/*
 * Streams a file through HMAC-SHA-256 in buffer-sized reads and returns the hex result, turning
 * failures into an empty optional.
 */
#include "services/crypto/content_identifier.h"

#include "services/crypto/encrypted_blob_file.h"
#include "services/crypto/hmac_sha256.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace ondrel::services::crypto {

std::optional<QString> contentIdForFile(const SecureBytes &indexKey, const QString &path)
{
    // Covers exceptions from the whole computation, such as a failed buffer allocation.
    try {
        if (!QFileInfo::exists(path))
            return std::nullopt;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return std::nullopt;
        HmacSha256 mac(indexKey.view());
        const auto buffer = std::make_unique<char[]>(EncryptedBlobFile::kBufferSize);
        for (;;) {
            const qint64 n = file.read(buffer.get(), EncryptedBlobFile::kBufferSize);
            // A read error partway discards the MAC, since one over part of the file would
            // identify different content.
            if (n < 0)
                return std::nullopt;
            // Zero means end of file; an empty file still gets an identifier, the MAC of no bytes.
            if (n == 0)
                break;
            mac.update(buffer.get(), static_cast<std::size_t>(n));
        }
        return QString::fromLatin1(mac.finish().toHex());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace ondrel::services::crypto
