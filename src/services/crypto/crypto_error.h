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

// A CryptoError for a failed OpenSSL call: `what` and OpenSSL's queued message
// (ERR_error_string_n), whose queue is cleared.
CryptoError openSslError(const char *what);

} // namespace ondrel::services::crypto
