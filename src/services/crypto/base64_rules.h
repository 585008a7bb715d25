#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace ondrel::services::crypto {

// Base64 as the encryption formats write and read it (RFC 4648). Pure, any thread.
//
// decodeBase64: padded Base64; characters of the standard and of the URL-safe alphabet are both
// accepted. None for anything else (a length that is not a multiple of four, a character
// outside both alphabets, padding other than one or two "=" at the end, white space).
std::optional<QByteArray> decodeBase64(QStringView text);
// decodeBase64Url: completes missing padding first, then decodes as decodeBase64.
std::optional<QByteArray> decodeBase64Url(QStringView text);

QString encodeBase64(QByteArrayView bytes);    // standard alphabet, with padding
QString encodeBase64Url(QByteArrayView bytes); // URL-safe alphabet, with padding

} // namespace ondrel::services::crypto
