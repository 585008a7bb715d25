#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace ondrel::services {

// An OpenSSL digest call failed; carries OpenSSL's own message (ERR_error_string).
class DigestError : public std::runtime_error
{
public:
    explicit DigestError(const QString &message);
};

// Hex digests (lower case) of a byte string through OpenSSL's EVP interface. Pure: any
// thread. Throw DigestError when OpenSSL reports a failure (for example an MD5 that a
// restricted provider configuration refuses).
namespace digest {

QString sha1Hex(const QByteArray &data);
QString md5Hex(const QByteArray &data);

} // namespace digest
} // namespace ondrel::services
