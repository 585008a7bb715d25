#pragma once

#include "services/crypto/secure_bytes.h"

#include <QByteArrayView>

#include <cstdint>

namespace ondrel::services::crypto {

// The fixed parameters of the master-key derivation, the same on every device.
struct E2eeKdfProfile
{
    std::uint32_t iterations = 3;
    std::uint32_t memoryKb = 65536; // KiB; a power of two (taken as an exponent of two)
    std::uint32_t parallelism = 1;
    std::uint32_t outputLength = 32;

    bool operator==(const E2eeKdfProfile &) const = default;
};

// The exponent of two of `memoryKb` (16 for 65536). Throws std::invalid_argument("memoryKb: must
// be a power of two for Argon2 memoryPowerOf2.") when halving turns odd above 1 (or for 0).
unsigned powerOfTwoExponent(std::uint32_t memoryKb);

// Argon2id version 19 (RFC 9106) of `password` and `salt` with the profile's passes, lanes and
// output length and a memory of 2^powerOfTwoExponent(memoryKb) KiB; optional secret value and
// associated data (empty for the master key). Throws CryptoError with libargon2's message.
// Pure and thread-safe: allocates the profile's memory (64 MiB) for the call, wiped by
// libargon2 before it is freed. Call it from a worker thread, never the UI thread.
SecureBytes argon2id(QByteArrayView password, QByteArrayView salt, const E2eeKdfProfile &profile,
                     QByteArrayView secret = {}, QByteArrayView associatedData = {});

} // namespace ondrel::services::crypto
