#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <memory>

namespace ondrel::services::crypto {

// Bytes of a secret (a password, a key, a probe's clear text) that are wiped with
// OPENSSL_cleanse when dropped or overwritten. Deliberately has no conversion to QByteArray or
// QString and no streaming operator, so a secret cannot end up in a log line by accident; code
// that must hand the bytes to a library reads data()/size(). A copy is a second wiped buffer.
// A value type: not shared between threads while one of them writes it.
class SecureBytes
{
public:
    SecureBytes() = default;
    explicit SecureBytes(std::size_t size); // zero-filled
    static SecureBytes copyOf(const void *data, std::size_t size);
    static SecureBytes copyOf(QByteArrayView bytes)
    {
        return copyOf(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }

    SecureBytes(const SecureBytes &other);
    SecureBytes &operator=(const SecureBytes &other);
    SecureBytes(SecureBytes &&other) noexcept;
    SecureBytes &operator=(SecureBytes &&other) noexcept;
    ~SecureBytes();

    unsigned char *data() { return m_data.get(); }
    const unsigned char *data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    QByteArrayView view() const
    {
        return {reinterpret_cast<const char *>(m_data.get()), static_cast<qsizetype>(m_size)};
    }

    // Constant-time comparison of content (sizes are not secret).
    bool equals(const SecureBytes &other) const;
    bool equals(QByteArrayView other) const;

    void wipe(); // zeroes and releases the buffer; size() becomes 0

private:
    std::unique_ptr<unsigned char[]> m_data;
    std::size_t m_size = 0;
};

// Overwrite a secret's bytes held in a Qt container (detaching first would copy it, so the
// container is wiped in place only when it holds its data alone) and empty it.
void secureWipe(QByteArray &bytes);
void secureWipe(QString &text);

} // namespace ondrel::services::crypto
