#pragma once

#include "services/crypto/e2ee_metadata.h"
#include "state/e2ee_state.h"

#include <QByteArray>
#include <QObject>
#include <QCoroTask>

#include <memory>
#include <optional>

namespace ondrel::services {
class CryptoContextRepository;
class E2eeSessionStore;
namespace crypto {
class E2eeCryptoService;
class SecureBytes;
struct E2eeKeyMaterial;
} // namespace crypto
} // namespace ondrel::services

namespace ondrel::state {

class AuthController;
struct AuthState;

// Owns the end-to-end encryption of the logged-in account: fetches its crypto context (the
// salt), turns the master password into the key material, remembers the password (with a
// probe to check typed passwords against) in the secure store, and offers the sync engine
// the encryption operations with the keys filled in. Nobody else holds key bytes.
//
// Follows the login: logging out drops the keys at once, another account drops the previous
// one's keys and salt. Keys never outlive the login: work that finishes after the login it
// started under has ended (a derivation or context fetch overtaken by a logout or another
// account) is dropped without a trace.
//
// UI thread only. The key derivation (Argon2id, 64 MiB) and the file operations run on
// worker threads; a worker holds its own reference to the keys, wiped when the last holder
// lets go. Failures of the public operations become the state's error message; only the
// file operations pass the encryption service's failures through.
class E2eeController : public QObject
{
    Q_OBJECT
public:
    E2eeController(AuthController &auth, services::CryptoContextRepository &contexts,
                   const services::crypto::E2eeCryptoService &crypto, services::E2eeSessionStore &sessions,
                   QObject *parent = nullptr);
    ~E2eeController() override;

    const E2eeState &state() const { return m_state; }
    bool isUnlocked() const;

    // Fetches the crypto context when needed (always with `force`) and unlocks with a
    // remembered password of this account.
    QCoro::Task<> refreshContext(bool force = false);
    // True when unlocked. `remember` stores the password and a probe for this account.
    QCoro::Task<bool> unlockWithPassword(QString password, bool remember = true, bool fromStoredCredentials = false);
    // Drops the keys and the remembered password.
    QCoro::Task<> forgetPassword();
    // True when the keys are ready: at once when unlocked, else after a refresh.
    QCoro::Task<bool> ensureReadyForSync();
    // The listener of the login state.
    void onAuthStateChanged(const AuthState &next, const AuthState &previous);

    // Operations for the sync engine. Each answers none/false when its precondition fails
    // (no keys, an empty path or one of a document provider); the file operations run on a
    // worker and pass the encryption service's failures through.
    QCoro::Task<std::optional<QString>> encryptFileForUpload(QString contentId, QString sourcePath);
    QCoro::Task<bool> decryptDownloadedBlobToPath(QString contentId, QString blobPath, QString targetPath);
    QCoro::Task<std::optional<QString>> computeContentIdForFilePath(QString path);
    std::optional<services::crypto::E2eeEncryptedMetadata>
    encryptTrackMetadata(const services::crypto::E2eeMetadataPlain &plain, const QString &trackUid) const;
    std::optional<services::crypto::E2eeMetadataPlain>
    decryptTrackMetadata(const QString &ciphertext, const QString &nonce, const QString &trackUid) const;
    std::optional<QString> encryptPlaylistName(const QString &name, const QString &playlistUid) const;
    std::optional<QString> decryptPlaylistName(const QString &playlistUid, const QString &text) const;

    // Both trimmed and lower-cased, and not empty.
    static bool sameAccount(const std::optional<QString> &a, const std::optional<QString> &b);

Q_SIGNALS:
    void stateChanged(const ondrel::state::E2eeState &next, const ondrel::state::E2eeState &previous);

private:
    using Keys = std::shared_ptr<const services::crypto::E2eeKeyMaterial>;

    QCoro::Task<bool> unlock(services::crypto::SecureBytes passwordUtf8, bool remember, bool fromStoredCredentials);
    void setState(E2eeState next);
    // The login ended or changed (or gave no access): drops the salt and the keys, and work
    // started before answers nothing.
    void dropForLogin();
    void dropKeys();
    bool isLoggedIn() const;
    std::optional<QString> loginEmail() const;

    AuthController &m_auth;
    services::CryptoContextRepository &m_contexts;
    const services::crypto::E2eeCryptoService &m_crypto;
    services::E2eeSessionStore &m_sessions;
    E2eeState m_state;
    std::optional<QByteArray> m_salt;
    Keys m_keys;
    // Counts dropForLogin(): work that awaited across one is stale.
    quint64 m_loginGeneration = 0;
};

} // namespace ondrel::state
