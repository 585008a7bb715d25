/*
 * Draws bytes and bounded integers from OpenSSL's RAND_bytes, turning a failure into an exception.
 */
#include "services/crypto/secure_random.h"

#include "services/crypto/crypto_error.h"

#include <openssl/rand.h>

namespace ondrel::services::crypto {

QByteArray randomBytes(qsizetype count)
{
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), static_cast<int>(count)) != 1)
        throw openSslError("secure random source failed");
    return out;
}

std::uint32_t randomBelow(std::uint32_t bound)
{
    if (bound == 0)
        return 0;
    // For bound 10, UINT32_MAX % 10 is 5 and the limit 4294967290: the values below it hold each
    // remainder equally often, and the few from there up are drawn again.
    const std::uint32_t limit = UINT32_MAX - UINT32_MAX % bound; // rejection keeps it uniform
    for (;;) {
        std::uint32_t value = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char *>(&value), sizeof value) != 1)
            throw openSslError("secure random source failed");
        if (value < limit)
            return value % bound;
    }
}

} // namespace ondrel::services::crypto
