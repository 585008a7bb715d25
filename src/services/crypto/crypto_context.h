#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace ondrel::services::crypto {

// The account's crypto context as the service hands it out: the per-account salt, the same on
// every device of the account.
struct CryptoContext
{
    QString saltBase64; // trimmed, as sent
    QByteArray salt;    // decoded, at least one byte

    bool operator==(const CryptoContext &) const = default;
};

// The reading of a crypto context answer: the context, or the failure message that the
// repository reports (with status 500) when the salt is missing or malformed.
struct CryptoContextReading
{
    std::optional<CryptoContext> context;
    QString errorMessage; // "Crypto context is missing salt." / "Crypto context salt has invalid format."
};

// The salt is the first present, non-null one of "salt", "user_salt" and "context"."salt"
// (an empty but present member is taken and then rejected); it is turned into text, trimmed,
// and must be padded Base64 (either alphabet) of at least one byte. Other members are ignored.
CryptoContextReading readCryptoContext(const QJsonObject &answer);

} // namespace ondrel::services::crypto
