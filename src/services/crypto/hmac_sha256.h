#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

struct evp_mac_ctx_st;

namespace ondrel::services::crypto {

// Streaming HMAC-SHA-256 (RFC 2104/4231): construct with the key, update() with the message in
// any number of pieces, then finish() once. Throws CryptoError with OpenSSL's message. One
// object per thread; the key is not kept outside OpenSSL's context (which wipes it when freed).
class HmacSha256
{
public:
    explicit HmacSha256(QByteArrayView key);
    ~HmacSha256();
    HmacSha256(const HmacSha256 &) = delete;
    HmacSha256 &operator=(const HmacSha256 &) = delete;

    void update(const void *data, std::size_t size);
    void update(QByteArrayView data) { update(data.data(), static_cast<std::size_t>(data.size())); }
    QByteArray finish(); // the 32-byte digest

    static QByteArray digest(QByteArrayView key, QByteArrayView message);

private:
    evp_mac_ctx_st *m_ctx = nullptr;
};

} // namespace ondrel::services::crypto
