/*
 * Seals and opens an account's data with AES-256-GCM under a chain of derived keys. A password and
 * salt give the master key through Argon2id, HKDF labels split that into index, metadata and file
 * keys, and a further label with the item's identifier gives the key that encrypts one blob, track
 * or playlist name. Callers pass in the keys at each step, so an object holds just its temporary
 * folder and Argon2id profile. Operations that seal use a fresh nonce; those that open check sizes
 * and the tag before interpreting the clear text, and turn exceptions into false or none.
 */
#include "services/crypto/e2ee_crypto_service.h"

#include "services/crypto/aes256_gcm.h"
#include "services/crypto/base64_rules.h"
#include "services/crypto/content_identifier.h"
#include "services/crypto/encrypted_blob_file.h"
#include "services/crypto/hkdf_sha256.h"
#include "services/crypto/secure_random.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace ondrel::services::crypto {

namespace {

// The known clear text of the password probe: 15 ASCII bytes, fixed for every version that
// reads stored probes.
constexpr char kProbeText[] = "ondrel-probe-v1";
// The length without the terminating NUL, which createProbe and verifyProbe repeat as the literal
// 15.
static_assert(sizeof kProbeText - 1 == 15);

// Strict UTF-8 decoding: none for malformed input.
std::optional<QString> decodeUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Converting to QString is what runs the decoder, so hasError has to be asked after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Two messages sealed under one GCM key must not share a nonce, so each seal in this class calls
// this anew.
QByteArray newNonce() { return randomBytes(Aes256GcmStream::kNonceSize); }

} // namespace

E2eeCryptoService::E2eeCryptoService(QString temporaryDir, E2eeKdfProfile profile)
    : m_temporaryDir(std::move(temporaryDir)), m_profile(profile)
{}

SecureBytes E2eeCryptoService::deriveMasterKey(const QString &password, const QByteArray &salt) const
{
    QByteArray utf8 = password.toUtf8();
    SecureBytes secret = SecureBytes::copyOf(utf8);
    secureWipe(utf8);
    return deriveMasterKey(secret, salt);
}

SecureBytes E2eeCryptoService::deriveMasterKey(const SecureBytes &passwordUtf8, const QByteArray &salt) const
{
    // The profile takes part in the result: the same password and salt under another cost give a
    // different master key, which a stored probe then rejects.
    return argon2id(passwordUtf8.view(), salt, m_profile);
}

E2eeKeyMaterial E2eeCryptoService::deriveKeyMaterial(const SecureBytes &masterKey) const
{
    E2eeKeyMaterial material;
    // The labels are part of the stored format; changing one yields another key, and data sealed
    // under the old one no longer opens.
    material.indexKey = hkdf(QStringLiteral("ondrel:index:v1"), masterKey);
    material.metaKey = hkdf(QStringLiteral("ondrel:meta:v1"), masterKey);
    material.fileKey = hkdf(QStringLiteral("ondrel:file:v1"), masterKey);
    return material;
}

std::optional<QString> E2eeCryptoService::encryptFileToBlob(const QString &contentId, const SecureBytes &fileKey,
                                                            const QString &sourcePath) const
{
    if (!QFileInfo::exists(sourcePath))
        return std::nullopt;
    return EncryptedBlobFile::encrypt(deriveFileKey(fileKey, contentId), sourcePath, m_temporaryDir);
}

bool E2eeCryptoService::decryptBlobFileToPath(const QString &contentId, const QString &blobPath,
                                              const SecureBytes &fileKey, const QString &targetPath) const
{
    try {
        // The blob key is derived inside the try because hkdf may throw before
        // EncryptedBlobFile::decrypt, which catches its own exceptions, is entered.
        return EncryptedBlobFile::decrypt(deriveFileKey(fileKey, contentId), blobPath, targetPath);
    } catch (const std::exception &) {
        return false;
    }
}

std::optional<QString> E2eeCryptoService::computeContentIdForFile(const SecureBytes &indexKey,
                                                                  const QString &path) const
{
    return contentIdForFile(indexKey, path);
}

E2eeEncryptedMetadata E2eeCryptoService::encryptTrackMetadata(const SecureBytes &metaKey,
                                                              const E2eeMetadataPlain &plain,
                                                              const QString &trackUid) const
{
    // With the uid in the key derivation, ciphertext moved to another track fails its tag check.
    const SecureBytes key = deriveTrackMetaKey(metaKey, trackUid);
    const QByteArray nonce = newNonce();
    const QByteArray sealed = aes256GcmSeal(key, nonce, plain.toJson());
    return E2eeEncryptedMetadata{encodeBase64(sealed), encodeBase64(nonce)};
}

std::optional<E2eeMetadataPlain> E2eeCryptoService::decryptTrackMetadata(const QString &ciphertextB64,
                                                                         const SecureBytes &metaKey,
                                                                         const QString &nonceB64,
                                                                         const QString &trackUid) const
{
    try {
        const std::optional<QByteArray> sealed = decodeBase64(ciphertextB64);
        const std::optional<QByteArray> nonce = decodeBase64(nonceB64);
        // A sealed size of exactly 16 is a bare tag over empty clear text; it passes here, and the
        // JSON reader then refuses the empty text.
        if (!sealed || !nonce || sealed->size() < qsizetype(Aes256GcmStream::kTagSize)
            || nonce->size() != qsizetype(Aes256GcmStream::kNonceSize))
            return std::nullopt;
        const std::optional<SecureBytes> clear = aes256GcmOpen(deriveTrackMetaKey(metaKey, trackUid), *nonce, *sealed);
        if (!clear)
            return std::nullopt;
        return E2eeMetadataPlain::fromJsonText(clear->view());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QString E2eeCryptoService::encryptPlaylistName(const SecureBytes &metaKey, const QString &name,
                                               const QString &playlistUid) const
{
    const SecureBytes key = derivePlaylistNameKey(metaKey, playlistUid);
    const QByteArray nonce = newNonce();
    const QByteArray sealed = aes256GcmSeal(key, nonce, name.toUtf8());
    // URL-safe Base64 contains no colon, so the separators stay unambiguous. For the name "Mix"
    // the 12-byte nonce takes 16 characters and the 19 sealed bytes take 28, which makes 52 in all
    // with the prefix and the colon.
    return QString::fromLatin1(kPlaylistNamePrefix) + encodeBase64Url(nonce) + QLatin1Char(':')
           + encodeBase64Url(sealed);
}

std::optional<QString> E2eeCryptoService::decryptPlaylistName(const SecureBytes &metaKey, const QString &playlistUid,
                                                              const QString &text) const
{
    if (!text.startsWith(QLatin1String(kPlaylistNamePrefix)))
        return text;
    try {
        const QStringList parts = text.split(QLatin1Char(':'));
        // The prefix itself has two colons, so "enc" and "v1" are parts 0 and 1, the nonce is part
        // 2 and the sealed name part 3.
        if (parts.size() < 4)
            return std::nullopt;
        const std::optional<QByteArray> nonce = decodeBase64Url(parts.at(2));
        const std::optional<QByteArray> sealed = decodeBase64Url(parts.at(3));
        if (!nonce || !sealed || sealed->size() < qsizetype(Aes256GcmStream::kTagSize)
            || nonce->size() != qsizetype(Aes256GcmStream::kNonceSize))
            return std::nullopt;
        const std::optional<SecureBytes> clear =
            aes256GcmOpen(derivePlaylistNameKey(metaKey, playlistUid), *nonce, *sealed);
        if (!clear)
            return std::nullopt;
        return decodeUtf8(clear->view());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

E2eeProbeEnvelope E2eeCryptoService::createProbe(const SecureBytes &masterKey) const
{
    const SecureBytes key = hkdf(QStringLiteral("ondrel:probe:v1"), masterKey);
    const QByteArray nonce = newNonce();
    const QByteArray sealed = aes256GcmSeal(key, nonce, QByteArrayView(kProbeText, 15));
    return E2eeProbeEnvelope{encodeBase64(nonce), encodeBase64(sealed)};
}

bool E2eeCryptoService::verifyProbe(const SecureBytes &masterKey, const E2eeProbeEnvelope &probe) const
{
    try {
        const std::optional<QByteArray> nonce = decodeBase64(probe.nonceB64);
        const std::optional<QByteArray> sealed = decodeBase64(probe.ciphertextB64);
        if (!nonce || !sealed || sealed->size() < qsizetype(Aes256GcmStream::kTagSize)
            || nonce->size() != qsizetype(Aes256GcmStream::kNonceSize))
            return false;
        const std::optional<SecureBytes> clear =
            aes256GcmOpen(hkdf(QStringLiteral("ondrel:probe:v1"), masterKey), *nonce, *sealed);
        // A wrong master key already fails at the tag and leaves clear empty; the comparison also
        // requires the expected text.
        return clear && clear->equals(QByteArrayView(kProbeText, 15));
    } catch (const std::exception &) {
        return false;
    }
}

SecureBytes E2eeCryptoService::hkdf(const QString &label, const SecureBytes &key)
{
    return hkdfSha256(key.view(), label.toUtf8());
}

SecureBytes E2eeCryptoService::deriveFileKey(const SecureBytes &fileKey, const QString &contentId)
{
    return hkdf(QStringLiteral("file:") + contentId, fileKey);
}

SecureBytes E2eeCryptoService::deriveTrackMetaKey(const SecureBytes &metaKey, const QString &trackUid)
{
    return hkdf(QStringLiteral("track-meta:") + trackUid, metaKey);
}

SecureBytes E2eeCryptoService::derivePlaylistNameKey(const SecureBytes &metaKey, const QString &playlistUid)
{
    // metaKey also feeds deriveTrackMetaKey; the differing prefixes keep a track and a playlist
    // with the same uid "7" on separate keys.
    return hkdf(QStringLiteral("playlist-name:") + playlistUid, metaKey);
}

} // namespace ondrel::services::crypto
