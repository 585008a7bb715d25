/*
 * Decodes Base64 strictly, four characters to three bytes, and leaves encoding to Qt. The URL-safe
 * decoder only restores padding and hands over to decodeBase64, so both accept the same characters
 * and reject the same errors.
 */
#include "services/crypto/base64_rules.h"

namespace ondrel::services::crypto {

namespace {

int sextet(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+' || c == u'-')
        return 62;
    if (c == u'/' || c == u'_')
        return 63;
    // "=" lands here too, so padding anywhere but in the counted end positions makes the decoding
    // fail.
    return -1;
}

} // namespace

std::optional<QByteArray> decodeBase64(QStringView text)
{
    const qsizetype length = text.size();
    if (length % 4 != 0)
        return std::nullopt;
    // At most two "=" are counted; in "====" the first two are therefore looked up as characters
    // and rejected. Empty text skips the loop and yields an empty array, not none.
    qsizetype padding = 0;
    if (length > 0 && text[length - 1] == u'=')
        padding = (length > 1 && text[length - 2] == u'=') ? 2 : 1;
    QByteArray out;
    out.reserve(length / 4 * 3);
    for (qsizetype i = 0; i < length; i += 4) {
        const bool last = i + 4 == length;
        const qsizetype significant = last ? 4 - padding : 4;
        quint32 group = 0;
        for (qsizetype j = 0; j < 4; ++j) {
            int value = 0;
            if (j < significant) {
                value = sextet(text[i + j].unicode());
                if (value < 0)
                    return std::nullopt;
            }
            // Padding adds zero bits to keep the group at 24. "TWE=" gives 19, 22, 4, 0, so
            // 0x4D6100, of which the first two bytes, "Ma", are kept.
            group = (group << 6) | static_cast<quint32>(value);
        }
        out.append(static_cast<char>((group >> 16) & 0xff));
        if (significant > 2)
            out.append(static_cast<char>((group >> 8) & 0xff));
        if (significant > 3)
            out.append(static_cast<char>(group & 0xff));
    }
    return out;
}

std::optional<QByteArray> decodeBase64Url(QStringView text)
{
    // Two leftover characters carry one byte and three carry two. A single one holds just 6 bits,
    // less than a byte, so it is refused.
    switch (text.size() % 4) {
    case 0:
        return decodeBase64(text);
    case 2:
        return decodeBase64(text.toString() + QStringLiteral("=="));
    case 3:
        return decodeBase64(text.toString() + QStringLiteral("="));
    default:
        return std::nullopt;
    }
}

QString encodeBase64(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toBase64(QByteArray::Base64Encoding));
}

QString encodeBase64Url(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toBase64(QByteArray::Base64UrlEncoding));
}

} // namespace ondrel::services::crypto
