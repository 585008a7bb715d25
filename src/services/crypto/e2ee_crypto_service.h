#pragma once

#include "services/crypto/argon2id.h"
#include "services/crypto/e2ee_key_material.h"
#include "services/crypto/e2ee_metadata.h"
#include "services/crypto/e2ee_probe_envelope.h"
#include "services/crypto/secure_bytes.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace ondrel::services::crypto {

// The encryption formats shared by all devices of an account: key derivation, the "NVB2" blob
// file, keyed content identifiers, encrypted track metadata, "enc:v1:" playlist names and the
// password probe. Keeps no keys (the encryption controller owns them and passes them in).
//
// Threads: every operation is a blocking, thread-safe const function with no Qt event loop;
// the derivation (64 MiB, 3 passes) and the file operations are meant for worker threads
// (QtConcurrent), the small ones may run anywhere. Decrypting operations and the content
// identifier never throw (false/none); the others throw CryptoError with the library's message.
class E2eeCryptoService
{
public:
    // `temporaryDir`: where encryptFileToBlob puts its blob files (the system's temporary folder).
    explicit E2eeCryptoService(QString temporaryDir, E2eeKdfProfile profile = {});

    const E2eeKdfProfile &profile() const { return m_profile; }
    const QString &temporaryDir() const { return m_temporaryDir; }

    // Argon2id of the (already trimmed) password's UTF-8 bytes and the account's salt.
    SecureBytes deriveMasterKey(const QString &password, const QByteArray &salt) const;
    SecureBytes deriveMasterKey(const SecureBytes &passwordUtf8, const QByteArray &salt) const;
    // indexKey, metaKey, fileKey in this order.
    E2eeKeyMaterial deriveKeyMaterial(const SecureBytes &masterKey) const;

    // A new blob file in the temporary folder that the caller owns and deletes, or none when the
    // source does not exist. Throws CryptoError when reading or writing fails (no file left).
    std::optional<QString> encryptFileToBlob(const QString &contentId, const SecureBytes &fileKey,
                                             const QString &sourcePath) const;
    // True when the target was written from a verified blob; false leaves the target untouched.
    bool decryptBlobFileToPath(const QString &contentId, const QString &blobPath, const SecureBytes &fileKey,
                               const QString &targetPath) const;
    std::optional<QString> computeContentIdForFile(const SecureBytes &indexKey, const QString &path) const;

    E2eeEncryptedMetadata encryptTrackMetadata(const SecureBytes &metaKey, const E2eeMetadataPlain &plain,
                                               const QString &trackUid) const;
    std::optional<E2eeMetadataPlain> decryptTrackMetadata(const QString &ciphertextB64, const SecureBytes &metaKey,
                                                          const QString &nonceB64, const QString &trackUid) const;

    // "enc:v1:" + URL-safe Base64 (padded) of the nonce + ":" + of ciphertext-and-tag.
    QString encryptPlaylistName(const SecureBytes &metaKey, const QString &name, const QString &playlistUid) const;
    // A text without the "enc:v1:" prefix comes back unchanged.
    std::optional<QString> decryptPlaylistName(const SecureBytes &metaKey, const QString &playlistUid,
                                               const QString &text) const;

    E2eeProbeEnvelope createProbe(const SecureBytes &masterKey) const;
    bool verifyProbe(const SecureBytes &masterKey, const E2eeProbeEnvelope &probe) const;

    // The rows of the key chain (HKDF-SHA-256, empty salt, 32 bytes).
    static SecureBytes hkdf(const QString &label, const SecureBytes &key);
    static SecureBytes deriveFileKey(const SecureBytes &fileKey, const QString &contentId);
    static SecureBytes deriveTrackMetaKey(const SecureBytes &metaKey, const QString &trackUid);
    static SecureBytes derivePlaylistNameKey(const SecureBytes &metaKey, const QString &playlistUid);

    static constexpr char kPlaylistNamePrefix[] = "enc:v1:";

private:
    QString m_temporaryDir;
    E2eeKdfProfile m_profile;
};

} // namespace ondrel::services::crypto
