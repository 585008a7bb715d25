/*
 * Hashes a byte array in one EVP_Digest call and returns it as hex text; the public functions
 * differ only in the algorithm and failure text they pass to hexDigest.
 */
#include "services/common/digest.h"

#include "services/crypto/crypto_error.h"

#include <openssl/err.h>
#include <openssl/evp.h>

namespace ondrel::services {

DigestError::DigestError(const QString &message) : std::runtime_error(message.toStdString()) {}

namespace {

QString hexDigest(const EVP_MD *md, const QByteArray &data, const char *name)
{
    if (md == nullptr)
        throw DigestError(crypto::openSslMessage(name));
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), out, &length, md, nullptr) != 1)
        throw DigestError(crypto::openSslMessage(name));
    // Only the first length bytes of out are filled: 20 for SHA-1, giving 40 digits, and 16 for
    // MD5, giving 32.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), length).toHex());
}

} // namespace

namespace digest {

QString sha1Hex(const QByteArray &data) { return hexDigest(EVP_sha1(), data, "SHA-1 digest failed"); }
QString md5Hex(const QByteArray &data) { return hexDigest(EVP_md5(), data, "MD5 digest failed"); }

} // namespace digest
} // namespace ondrel::services
