#pragma once

#include "services/crypto/secure_bytes.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

struct evp_cipher_ctx_st;

namespace ondrel::services::crypto {

// AES-256-GCM without associated data and with a 16-byte tag. A stream object encrypts or
// decrypts a message given in any number of pieces; sizes of the pieces do not change the
// output. Throws CryptoError with OpenSSL's message for library failures; a tag that does not
// verify is an answer (false), not an error. One object per thread.
class Aes256GcmStream
{
public:
    enum class Direction { Encrypt, Decrypt };
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kNonceSize = 12;
    static constexpr std::size_t kTagSize = 16;

    // `key` must be 32 bytes; `nonce` of any non-empty length (12 in every format here).
    Aes256GcmStream(Direction direction, const SecureBytes &key, QByteArrayView nonce);
    ~Aes256GcmStream();
    Aes256GcmStream(const Aes256GcmStream &) = delete;
    Aes256GcmStream &operator=(const Aes256GcmStream &) = delete;

    // Writes exactly `size` bytes to `out` (`out` may equal `in`).
    void update(const unsigned char *in, unsigned char *out, std::size_t size);
    // Encrypt: the tag of everything given to update().
    QByteArray finishEncrypt();
    // Decrypt: true when `tag` verifies for everything given to update(). Until then the output
    // of update() is unauthenticated and must not be used.
    bool finishDecrypt(QByteArrayView tag);

private:
    evp_cipher_ctx_st *m_ctx = nullptr;
};

// One-piece forms: the ciphertext followed by the tag, and back. open() answers none for a
// wrong key, nonce or tag, or input shorter than the tag.
QByteArray aes256GcmSeal(const SecureBytes &key, QByteArrayView nonce, QByteArrayView plain);
std::optional<SecureBytes> aes256GcmOpen(const SecureBytes &key, QByteArrayView nonce, QByteArrayView sealed);

} // namespace ondrel::services::crypto
