/*
 * Computes HMAC-SHA-256 through OpenSSL's EVP_MAC interface. The constructor keys a fresh context,
 * update() feeds it message bytes and finish() closes it and reads out the tag; digest() runs
 * these three steps for a message held in one piece. A failing OpenSSL call is turned into an
 * exception by openSslError().
 */
#include "services/crypto/hmac_sha256.h"

#include "services/crypto/crypto_error.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace ondrel::services::crypto {

namespace {

EVP_MAC *hmacAlgorithm()
{
    // Fetched on the first call and kept for the life of the process. A failed fetch is kept too,
    // so later constructions then throw as well.
    static EVP_MAC *const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
}

} // namespace

HmacSha256::HmacSha256(QByteArrayView key)
{
    EVP_MAC *mac = hmacAlgorithm();
    if (mac == nullptr)
        throw openSslError("HMAC is not available");
    m_ctx = EVP_MAC_CTX_new(mac);
    if (m_ctx == nullptr)
        throw openSslError("HMAC context");
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (EVP_MAC_init(m_ctx, reinterpret_cast<const unsigned char *>(key.data()), static_cast<size_t>(key.size()),
                     params)
        != 1) {
        // The destructor does not run for an object whose constructor throws, so the context must
        // be freed here.
        EVP_MAC_CTX_free(m_ctx);
        m_ctx = nullptr;
        throw openSslError("HMAC-SHA-256 initialisation failed");
    }
}

HmacSha256::~HmacSha256() { EVP_MAC_CTX_free(m_ctx); }

void HmacSha256::update(const void *data, std::size_t size)
{
    if (EVP_MAC_update(m_ctx, static_cast<const unsigned char *>(data), size) != 1)
        throw openSslError("HMAC-SHA-256 update failed");
}

QByteArray HmacSha256::finish()
{
    QByteArray out(32, Qt::Uninitialized);
    size_t length = 0;
    if (EVP_MAC_final(m_ctx, reinterpret_cast<unsigned char *>(out.data()), &length, static_cast<size_t>(out.size()))
        != 1)
        throw openSslError("HMAC-SHA-256 final failed");
    out.truncate(static_cast<qsizetype>(length));
    return out;
}

QByteArray HmacSha256::digest(QByteArrayView key, QByteArrayView message)
{
    HmacSha256 mac(key);
    mac.update(message);
    return mac.finish();
}

} // namespace ondrel::services::crypto
