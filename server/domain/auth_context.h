#pragma once

#include <string>

namespace ondrel::server {

// Who sent an authorised request: the account of its access token and the device the login
// was made on. Produced by the auth middleware (http/auth_middleware.h).
struct AuthContext
{
    std::string accountId;
    std::string deviceUid;
    std::string tokenFamilyId;

    bool operator==(const AuthContext &) const = default;
};

} // namespace ondrel::server
