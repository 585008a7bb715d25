/*
 * Owns a secret's bytes in one heap buffer and clears them before the memory is given back.
 * Throughout, m_data is null exactly when m_size is 0, and assignment, wipe() and destruction all
 * go through the same cleansing step.
 */
#include "services/crypto/secure_bytes.h"

#include <openssl/crypto.h>

#include <cstring>

namespace ondrel::services::crypto {

SecureBytes::SecureBytes(std::size_t size)
    : m_data(size > 0 ? std::make_unique<unsigned char[]>(size) : nullptr), m_size(size)
{}

SecureBytes SecureBytes::copyOf(const void *data, std::size_t size)
{
    SecureBytes result(size);
    if (size > 0)
        std::memcpy(result.m_data.get(), data, size);
    return result;
}

SecureBytes::SecureBytes(const SecureBytes &other) : SecureBytes(copyOf(other.data(), other.size())) {}

SecureBytes &SecureBytes::operator=(const SecureBytes &other)
{
    // The copy is complete before the move assignment wipes the old bytes, so a failed allocation
    // leaves this object unchanged.
    if (this != &other)
        *this = copyOf(other.data(), other.size());
    return *this;
}

SecureBytes::SecureBytes(SecureBytes &&other) noexcept : m_data(std::move(other.m_data)), m_size(other.m_size)
{
    other.m_size = 0;
}

SecureBytes &SecureBytes::operator=(SecureBytes &&other) noexcept
{
    if (this != &other) {
        // Assigning to m_data alone would free the old buffer with the secret still in it.
        wipe();
        m_data = std::move(other.m_data);
        m_size = other.m_size;
        other.m_size = 0;
    }
    return *this;
}

SecureBytes::~SecureBytes() { wipe(); }

void SecureBytes::wipe()
{
    if (m_data)
        OPENSSL_cleanse(m_data.get(), m_size);
    m_data.reset();
    m_size = 0;
}

bool SecureBytes::equals(const SecureBytes &other) const { return equals(other.view()); }

bool SecureBytes::equals(QByteArrayView other) const
{
    if (static_cast<std::size_t>(other.size()) != m_size)
        return false;
    // Two empty values are equal without handing CRYPTO_memcmp a null pointer.
    return m_size == 0 || CRYPTO_memcmp(m_data.get(), other.data(), m_size) == 0;
}

void secureWipe(QByteArray &bytes)
{
    if (!bytes.isDetached()) {
        bytes.clear(); // another owner still holds the bytes; ours is only a reference
        return;
    }
    OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

void secureWipe(QString &text)
{
    if (!text.isDetached()) {
        text.clear();
        return;
    }
    // size() counts UTF-16 units, so a text of 8 units has 16 bytes to clear.
    OPENSSL_cleanse(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

} // namespace ondrel::services::crypto
