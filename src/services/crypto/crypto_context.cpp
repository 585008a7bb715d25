/*
 * Finds the salt in a JSON answer, turns it into text and decodes it. Each stage can end the
 * reading: no usable text gives the "missing" message, text that does not decode gives the
 * "invalid format" one. A result carries either a context or a message, never both.
 */
#include "services/crypto/crypto_context.h"

#include "services/crypto/base64_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace ondrel::services::crypto {

namespace {

bool isPresent(const QJsonValue &value) { return !value.isUndefined() && !value.isNull(); }

QString asText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        // Whole numbers are printed as integers because QString::number on a double keeps six
        // significant digits: 12345678 would become 1.23457e+07. A numeric salt of 1234 thus reads
        // as "1234" and decodes to three bytes.
        const double number = value.toDouble();
        const auto whole = static_cast<qint64>(number);
        return static_cast<double>(whole) == number ? QString::number(whole) : QString::number(number);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // An object or an array turns into its JSON text, which is no Base64.
    return QString::fromUtf8(value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                                              : QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
}

} // namespace

CryptoContextReading readCryptoContext(const QJsonObject &answer)
{
    QJsonValue candidate = answer.value(QLatin1String("salt"));
    if (!isPresent(candidate))
        candidate = answer.value(QLatin1String("user_salt"));
    if (!isPresent(candidate)) {
        const QJsonValue context = answer.value(QLatin1String("context"));
        // A "context" that is not an object leaves the candidate absent, which ends in the
        // "missing" message.
        if (context.isObject())
            candidate = context.toObject().value(QLatin1String("salt"));
    }
    // Trimming comes before the empty test, so a salt of only white space counts as missing, not
    // malformed.
    const QString text = isPresent(candidate) ? asText(candidate).trimmed() : QString();
    if (text.isEmpty())
        return {std::nullopt, QStringLiteral("Crypto context is missing salt.")};
    const std::optional<QByteArray> salt = decodeBase64(text);
    if (!salt || salt->isEmpty())
        return {std::nullopt, QStringLiteral("Crypto context salt has invalid format.")};
    return {CryptoContext{text, *salt}, QString()};
}

} // namespace ondrel::services::crypto
