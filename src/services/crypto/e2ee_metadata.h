#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace ondrel::services::crypto {

// The clear metadata of one track, as it travels encrypted between the account's devices.
struct E2eeMetadataPlain
{
    QString relativePath; // inside the storage, "/" separated
    QString title;
    std::optional<QString> artist;
    QString format; // lower-case extension without the dot
    std::optional<qint64> durationMs;

    bool operator==(const E2eeMetadataPlain &) const = default;

    // The compact UTF-8 JSON object {"v":1,"relative_path":…,"title":…,"artist":…|null,
    // "format":…,"duration_ms":…|null}: members in this order, no white space, strings escape
    // only the quotation mark, the backslash and control characters (\b \t \n \f \r, others as
    // \u00xx); everything else, non-ASCII too, is written as it is.
    QByteArray toJson() const;
    // The lenient reading of a decrypted object: text members trimmed (null or absent count as
    // empty), an empty title becomes the path's last "/" segment, an empty artist absent, the
    // format lower case; "duration_ms" taken as an integer, truncated from a real or parsed from
    // decimal text, else absent; "v" is not examined. None when the bytes are not a UTF-8 JSON
    // object, a text member is of another type, or the path is empty.
    static std::optional<E2eeMetadataPlain> fromJsonText(QByteArrayView utf8);
};

// The encrypted form: standard Base64 (padded) of ciphertext-and-tag and of the 12-byte nonce;
// "metadata_ciphertext" and "metadata_nonce" in the sync payloads.
struct E2eeEncryptedMetadata
{
    QString metadataCiphertext;
    QString metadataNonce;

    bool operator==(const E2eeEncryptedMetadata &) const = default;
};

// The JSON string literal of `text` under the escaping rule of toJson (with the quotes).
QByteArray jsonStringLiteral(const QString &text);

} // namespace ondrel::services::crypto
