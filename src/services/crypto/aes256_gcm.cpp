/*
 * Encrypts and authenticates byte strings through one OpenSSL cipher context per message. The
 * constructor sets key and nonce, update may then run repeatedly, and one finish call matching the
 * direction ends the message by producing or checking the tag. aes256GcmSeal and aes256GcmOpen run
 * that sequence over a whole buffer, with the tag stored behind the ciphertext.
 */
#include "services/crypto/aes256_gcm.h"

#include "services/crypto/crypto_error.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <limits>

namespace ondrel::services::crypto {

Aes256GcmStream::Aes256GcmStream(Direction direction, const SecureBytes &key, QByteArrayView nonce)
{
    // Both argument checks come before the context is allocated, so their throws have nothing to
    // release.
    if (key.size() != kKeySize)
        throw CryptoError(QStringLiteral("AES-256-GCM needs a 32-byte key"));
    if (nonce.isEmpty())
        throw CryptoError(QStringLiteral("AES-256-GCM needs a nonce"));
    m_ctx = EVP_CIPHER_CTX_new();
    if (m_ctx == nullptr)
        throw openSslError("AES-256-GCM context");
    const auto *iv = reinterpret_cast<const unsigned char *>(nonce.data());
    const bool encrypt = direction == Direction::Encrypt;
    const size_t ivLength = static_cast<size_t>(nonce.size());
    // The parameter stores the address of ivLength, not its value, so that variable must outlive
    // the init call. Passing the length here lets key, nonce and nonce length be set in one step.
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t("ivlen", const_cast<size_t *>(&ivLength)),
                                 OSSL_PARAM_construct_end()};
    const int ok = encrypt ? EVP_EncryptInit_ex2(m_ctx, EVP_aes_256_gcm(), key.data(), iv, params)
                           : EVP_DecryptInit_ex2(m_ctx, EVP_aes_256_gcm(), key.data(), iv, params);
    if (ok != 1) {
        // A constructor that throws never gets its destructor run, so the context has to be freed
        // by hand here.
        EVP_CIPHER_CTX_free(m_ctx);
        m_ctx = nullptr;
        throw openSslError("AES-256-GCM initialisation failed");
    }
}

Aes256GcmStream::~Aes256GcmStream() { EVP_CIPHER_CTX_free(m_ctx); }

void Aes256GcmStream::update(const unsigned char *in, unsigned char *out, std::size_t size)
{
    // OpenSSL takes lengths as int, so larger input is split. A 2 GiB buffer goes through as two
    // pieces of 1073741823 bytes and one of 2.
    constexpr std::size_t kMaxPiece = std::numeric_limits<int>::max() / 2;
    while (size > 0) {
        const std::size_t piece = size < kMaxPiece ? size : kMaxPiece;
        int written = 0;
        // GCM works as a stream cipher and holds no partial block back, so each call must write
        // exactly as many bytes as it read; the pointers advance on that basis.
        if (EVP_CipherUpdate(m_ctx, out, &written, in, static_cast<int>(piece)) != 1
            || static_cast<std::size_t>(written) != piece)
            throw openSslError("AES-256-GCM update failed");
        in += piece;
        out += piece;
        size -= piece;
    }
}

QByteArray Aes256GcmStream::finishEncrypt()
{
    unsigned char rest[16];
    int written = 0;
    // GCM has no padding to flush, so rest stays unused, but this call completes the tag and must
    // precede fetching it.
    if (EVP_EncryptFinal_ex(m_ctx, rest, &written) != 1)
        throw openSslError("AES-256-GCM final failed");
    QByteArray tag(static_cast<qsizetype>(kTagSize), Qt::Uninitialized);
    if (EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagSize), tag.data()) != 1)
        throw openSslError("AES-256-GCM tag failed");
    return tag;
}

bool Aes256GcmStream::finishDecrypt(QByteArrayView tag)
{
    if (static_cast<std::size_t>(tag.size()) != kTagSize)
        return false;
    // The expected tag has to be set before the final call, because that call does the comparison.
    if (EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize), const_cast<char *>(tag.data()))
        != 1)
        throw openSslError("AES-256-GCM tag failed");
    unsigned char rest[16];
    int written = 0;
    const bool verified = EVP_DecryptFinal_ex(m_ctx, rest, &written) == 1;
    // A mismatch is a normal answer here, so any errors it queued are dropped before a later
    // failure on this thread could report them.
    if (!verified)
        ERR_clear_error();
    return verified;
}

QByteArray aes256GcmSeal(const SecureBytes &key, QByteArrayView nonce, QByteArrayView plain)
{
    Aes256GcmStream stream(Aes256GcmStream::Direction::Encrypt, key, nonce);
    QByteArray sealed(plain.size() + static_cast<qsizetype>(Aes256GcmStream::kTagSize), Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(sealed.data());
    stream.update(reinterpret_cast<const unsigned char *>(plain.data()), out, static_cast<std::size_t>(plain.size()));
    const QByteArray tag = stream.finishEncrypt();
    std::copy(tag.cbegin(), tag.cend(), sealed.begin() + plain.size());
    return sealed;
}

std::optional<SecureBytes> aes256GcmOpen(const SecureBytes &key, QByteArrayView nonce, QByteArrayView sealed)
{
    const auto tagSize = static_cast<qsizetype>(Aes256GcmStream::kTagSize);
    // These cases are answered before the stream is built, as its constructor would throw
    // CryptoError for a bad key size or an empty nonce.
    if (sealed.size() < tagSize || nonce.isEmpty() || key.size() != Aes256GcmStream::kKeySize)
        return std::nullopt;
    const qsizetype cipherSize = sealed.size() - tagSize;
    SecureBytes plain(static_cast<std::size_t>(cipherSize));
    Aes256GcmStream stream(Aes256GcmStream::Direction::Decrypt, key, nonce);
    stream.update(reinterpret_cast<const unsigned char *>(sealed.data()), plain.data(),
                  static_cast<std::size_t>(cipherSize));
    // The decrypted bytes leave this function only once the tag has verified. For 116 sealed
    // bytes, the first 100 are ciphertext and the last 16 the tag.
    if (!stream.finishDecrypt(sealed.sliced(cipherSize)))
        return std::nullopt;
    return plain;
}

} // namespace ondrel::services::crypto
