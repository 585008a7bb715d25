#pragma once

#include <QString>

#include <QCoroTask>
#include <optional>

namespace ondrel::platform {
class SecureStore;
}

namespace ondrel::services {

// What is kept of the login between runs.
struct AuthSessionSnapshot
{
    std::optional<QString> email;
    std::optional<QString> refreshToken;
    QString deviceUid;

    bool operator==(const AuthSessionSnapshot &) const = default;
};

// The login's entries in the secure credential store: "sync.email", "sync.refresh_token" and
// "sync.device_uid" (the identifier of this installation, made once and kept across logins
// and logouts). Failures of the store arrive as platform::SecureStoreError.
//
// UI thread only (the store's calls are asynchronous).
class AuthSessionStore
{
public:
    static constexpr auto kEmailKey = "sync.email";
    static constexpr auto kRefreshTokenKey = "sync.refresh_token";
    static constexpr auto kDeviceUidKey = "sync.device_uid";

    explicit AuthSessionStore(platform::SecureStore &store) : m_store(store) {}

    QCoro::Task<AuthSessionSnapshot> load();
    // Writes the e-mail, then the refresh token.
    QCoro::Task<> saveLogin(QString email, QString refreshToken);
    QCoro::Task<> updateRefreshToken(QString refreshToken);
    // Deletes the refresh token, then the e-mail; the device uid stays.
    QCoro::Task<> clearAuth();
    // The stored device uid when present and not empty; else a new random UUID, stored.
    QCoro::Task<QString> getOrCreateDeviceUid();

private:
    platform::SecureStore &m_store;
};

} // namespace ondrel::services
