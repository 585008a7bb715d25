#pragma once

#include <QString>

#include <stdexcept>

namespace ondrel::services::crypto {

// A cryptographic library (OpenSSL, libargon2) or a file operation of the encryption formats
// failed. what() carries the operation and the library's own message; never a secret.
class CryptoError : public std::runtime_error
{
public:
    explicit CryptoError(const QString &message);
};

// `what` and OpenSSL's queued message (ERR_error_string_n) for a failed OpenSSL call; the
// queue is cleared.
QString openSslMessage(const char *what);

// A CryptoError carrying openSslMessage(what).
CryptoError openSslError(const char *what);

} // namespace ondrel::services::crypto
