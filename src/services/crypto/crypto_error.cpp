/*
 * Turns a failed OpenSSL call into exception text: openSslError wraps what openSslMessage reads
 * from the calling thread's error queue.
 */
#include "services/crypto/crypto_error.h"

#include <openssl/err.h>

namespace ondrel::services::crypto {

CryptoError::CryptoError(const QString &message) : std::runtime_error(message.toStdString()) {}

QString openSslMessage(const char *what)
{
    // Takes the oldest entry; clearing the rest keeps them out of a later failure's message.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    QString text = QString::fromLatin1(what);
    if (code != 0) {
        char buffer[256] = {};
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += QStringLiteral(": ") + QString::fromLatin1(buffer);
    }
    return text;
}

CryptoError openSslError(const char *what) { return CryptoError(openSslMessage(what)); }

} // namespace ondrel::services::crypto
