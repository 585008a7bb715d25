#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace ondrel::state {

enum class AuthStatus { loading, loggedOut, loggedIn };

// The login state of the sync service account. A value: the controller replaces it on every
// change. The tokens live only in memory (the refresh token also in the secure store).
struct AuthState
{
    AuthStatus status = AuthStatus::loading;
    QString deviceUid;            // empty until the stored login has been read
    std::optional<QString> email; // trimmed, lower case
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<QDateTime> accessExpiresAt;
    std::optional<QString> errorMessage; // of the last failed token refresh
    std::optional<QString> otpEmail;     // normalised address to which the last code was sent
    std::optional<QDateTime> otpRequestedAt;

    bool operator==(const AuthState &) const = default;

    bool isLoggedIn() const { return status == AuthStatus::loggedIn; }
};

} // namespace ondrel::state
