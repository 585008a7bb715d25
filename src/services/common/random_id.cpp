/*
 * Fills 16 random bytes, overwrites the version and variant bits, and writes them straight into a
 * string of the final size.
 */
#include "services/common/random_id.h"

#include <QUuid>

#include <openssl/rand.h>

#include <array>

namespace ondrel::services {

QString newUuid()
{
    std::array<unsigned char, 16> bytes;
    // If OpenSSL cannot supply random bytes, Qt's generator makes the id, so the caller still gets
    // one.
    if (RAND_bytes(bytes.data(), int(bytes.size())) != 1)
        return QUuid::createUuid().toString(QUuid::WithoutBraces);
    bytes[6] = (bytes[6] & 0x0f) | 0x40; // version 4
    bytes[8] = (bytes[8] & 0x3f) | 0x80; // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    QString text(36, Qt::Uninitialized);
    QChar *out = text.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before these bytes give groups of 8-4-4-4-12 digits; 32 digits and 4 dashes fill
        // the 36 uninitialized characters exactly.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = u'-';
        *out++ = QLatin1Char(kHex[bytes[i] >> 4]);
        *out++ = QLatin1Char(kHex[bytes[i] & 0x0f]);
    }
    return text;
}

} // namespace ondrel::services
