/*
 * Derives key bytes with libargon2's context interface, which, unlike its simpler calls, accepts a
 * secret and associated data. The memory size is first checked to be a power of two, then the
 * buffers and costs are passed in one argon2_context. A bad memory size surfaces as
 * std::invalid_argument, a refusal by the library as CryptoError.
 */
#include "services/crypto/argon2id.h"

#include "services/crypto/crypto_error.h"

#include <argon2.h>

#include <stdexcept>

namespace ondrel::services::crypto {

unsigned powerOfTwoExponent(std::uint32_t memoryKb)
{
    unsigned exponent = 0;
    std::uint32_t value = memoryKb;
    // 65536 halves to 1 in 16 steps. 96 stops at 3 after five steps, and 0 never enters the loop;
    // both leave a value other than 1 and throw below.
    while (value > 1) {
        if (value % 2 != 0)
            break;
        value /= 2;
        ++exponent;
    }
    if (value != 1)
        throw std::invalid_argument("memoryKb: must be a power of two for Argon2 memoryPowerOf2.");
    return exponent;
}

SecureBytes argon2id(QByteArrayView password, QByteArrayView salt, const E2eeKdfProfile &profile, QByteArrayView secret,
                     QByteArrayView associatedData)
{
    const unsigned exponent = powerOfTwoExponent(profile.memoryKb);
    SecureBytes out(profile.outputLength);
    // argon2_context takes non-const pointers but only reads these buffers (no CLEAR flags).
    argon2_context context{};
    context.out = out.data();
    context.outlen = profile.outputLength;
    context.pwd = reinterpret_cast<uint8_t *>(const_cast<char *>(password.data()));
    context.pwdlen = static_cast<uint32_t>(password.size());
    context.salt = reinterpret_cast<uint8_t *>(const_cast<char *>(salt.data()));
    context.saltlen = static_cast<uint32_t>(salt.size());
    context.secret = reinterpret_cast<uint8_t *>(const_cast<char *>(secret.data()));
    context.secretlen = static_cast<uint32_t>(secret.size());
    context.ad = reinterpret_cast<uint8_t *>(const_cast<char *>(associatedData.data()));
    context.adlen = static_cast<uint32_t>(associatedData.size());
    context.t_cost = profile.iterations;
    // Counted in KiB; since the power of two was proven above, this equals profile.memoryKb.
    context.m_cost = std::uint32_t{1} << exponent;
    context.lanes = profile.parallelism;
    context.threads = profile.parallelism;
    context.version = ARGON2_VERSION_13;
    context.flags = ARGON2_DEFAULT_FLAGS;
    // The library checks the limits itself: a salt under 8 bytes, for example, comes back as an
    // error code and not as a weaker key.
    const int rc = argon2_ctx(&context, Argon2_id);
    if (rc != ARGON2_OK)
        throw CryptoError(QStringLiteral("Argon2id derivation failed: ") + QString::fromUtf8(argon2_error_message(rc)));
    return out;
}

} // namespace ondrel::services::crypto
