#pragma once

#include <QByteArray>

#include <cstdint>

namespace ondrel::services::crypto {

// The cryptographically secure random source (OpenSSL's DRBG, seeded by the system). Throws
// CryptoError when it cannot deliver. Any thread.
QByteArray randomBytes(qsizetype count);
// A uniform random integer in [0, bound).
std::uint32_t randomBelow(std::uint32_t bound);

} // namespace ondrel::services::crypto
