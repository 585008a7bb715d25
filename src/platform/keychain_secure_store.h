#pragma once

#include "platform/secure_store.h"

namespace ondrel::platform {

// SecureStore backed by the system keychain through QtKeychain (the Secret Service on
// Linux). Entries live under the given service name, one entry per key. Plain-text
// fallback is never used: without a keychain every call fails with Kind::Unavailable.
//
// UI thread only. Each call owns its QtKeychain job for the call's whole duration; the
// store holds no job, so it may be destroyed while calls are pending.
class KeychainSecureStore final : public SecureStore
{
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("Ondrel"));
    ~KeychainSecureStore() override;

    QString service() const;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString m_service;
};

} // namespace ondrel::platform
