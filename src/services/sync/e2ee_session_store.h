#pragma once

#include "services/crypto/secure_bytes.h"

#include <QString>
#include <QCoroTask>

#include <optional>

namespace ondrel::platform {
class SecureStore;
}

namespace ondrel::services {

// What the secure store remembers of the encryption secrets: the account's e-mail, the
// master password (UTF-8, wiped when dropped; empty when none is stored) and the password
// probe.
struct E2eeSessionSnapshot
{
    std::optional<QString> email;
    crypto::SecureBytes masterPassword;
    std::optional<QString> probeNonceB64;
    std::optional<QString> probeCiphertextB64;

    bool hasProbe() const
    {
        return probeNonceB64 && !probeNonceB64->isEmpty() && probeCiphertextB64 && !probeCiphertextB64->isEmpty();
    }
};

// The remembered encryption secrets in the secure store: "e2ee.email", "e2ee.master_password",
// "e2ee.probe_nonce_b64", "e2ee.probe_ciphertext_b64". Values are never logged.
// UI thread only; failures are the store's SecureStoreError.
class E2eeSessionStore
{
public:
    static constexpr auto kEmailKey = "e2ee.email";
    static constexpr auto kMasterPasswordKey = "e2ee.master_password";
    static constexpr auto kProbeNonceKey = "e2ee.probe_nonce_b64";
    static constexpr auto kProbeCiphertextKey = "e2ee.probe_ciphertext_b64";

    explicit E2eeSessionStore(platform::SecureStore &store) : m_store(store) {}

    // Reads the four entries in the order above.
    QCoro::Task<E2eeSessionSnapshot> load();
    // Writes the e-mail, the password, the probe nonce and the probe ciphertext, in this order.
    QCoro::Task<> save(QString email, crypto::SecureBytes masterPassword, QString probeCiphertextB64,
                       QString probeNonceB64);
    // Deletes the four entries in the order above.
    QCoro::Task<> clear();

private:
    platform::SecureStore &m_store;
};

} // namespace ondrel::services
