#pragma once

#include "services/crypto/secure_bytes.h"

#include <QByteArrayView>

namespace ondrel::services::crypto {

// HKDF with HMAC-SHA-256 (RFC 5869): `length` bytes from `key` and `info`. An empty salt is
// what every key of the encryption formats uses (RFC 5869: a string of HashLen zeros); a
// non-empty one is for the RFC's own cases. Throws CryptoError. Pure, any thread.
SecureBytes hkdfSha256(QByteArrayView key, QByteArrayView info, std::size_t length = 32, QByteArrayView salt = {});

} // namespace ondrel::services::crypto
