#include "services/crypto/hkdf_sha256.h"

#include "services/crypto/crypto_error.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

namespace ondrel::services::crypto {

namespace {

struct KdfDeleter
{
    void operator()(EVP_KDF *kdf) const { EVP_KDF_free(kdf); }
    void operator()(EVP_KDF_CTX *ctx) const { EVP_KDF_CTX_free(ctx); }
};

EVP_KDF *hkdfAlgorithm()
{
    // Fetched once for the process; EVP_KDF objects are reference counted and thread-safe.
    static const std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    return kdf.get();
}

} // namespace

SecureBytes hkdfSha256(QByteArrayView key, QByteArrayView info, std::size_t length, QByteArrayView salt)
{
    EVP_KDF *kdf = hkdfAlgorithm();
    if (kdf == nullptr)
        throw openSslError("HKDF is not available");
    std::unique_ptr<EVP_KDF_CTX, KdfDeleter> ctx(EVP_KDF_CTX_new(kdf));
    if (!ctx)
        throw openSslError("HKDF context");
    char digest[] = "SHA256";
    OSSL_PARAM params[5];
    OSSL_PARAM *p = params;
    *p++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char *>(key.data()),
                                             static_cast<size_t>(key.size()));
    *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char *>(info.data()),
                                             static_cast<size_t>(info.size()));
    // An empty salt is left out: OpenSSL then uses HashLen zeros, as RFC 5869 says (an explicit
    // empty octet string makes the derivation fail).
    if (!salt.isEmpty())
        *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char *>(salt.data()),
                                                 static_cast<size_t>(salt.size()));
    *p = OSSL_PARAM_construct_end();
    SecureBytes out(length);
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1)
        throw openSslError("HKDF derivation failed");
    return out;
}

} // namespace ondrel::services::crypto
