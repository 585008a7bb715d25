#pragma once

#include "domain/token_service.h"

#include <string>

namespace ondrel::server {

class Clock;
class Mailer;
class MetadataStore;
struct LoginPolicy;

// Login by e-mail one-time code.
//
// requestCode: a 6-digit code, stored only as HMAC-SHA-256 under the service's code key, valid
// for the policy's lifetime, replacing the address's earlier code; mailed after the transaction
// commits. Limits (all kept in the store, so several processes share them): a cooldown per
// address (429 "OTP_COOLDOWN" with "retry_after_seconds"), a number of requests per address
// and per client address per hour (429 "RATE_LIMITED" with "retry_after_seconds"). When the
// mail cannot be sent (502 "MAIL_SEND_FAILED") the code is withdrawn, so no cooldown holds.
//
// verifyCode: compares in constant time; each wrong try counts, and after the policy's maximum
// the code is dead. Success consumes the code, creates the account on its first login (random
// 16-byte salt) and starts a token family for the device.
class LoginService
{
public:
    LoginService(MetadataStore &store, const Clock &clock, Mailer &mailer, TokenService &tokens,
                 const LoginPolicy &policy, std::string codeKey);

    void requestCode(const std::string &rawEmail, const std::string &clientAddress);
    TokenPair verifyCode(const std::string &rawEmail, const std::string &rawCode, const std::string &deviceUid,
                         const std::string &platform, const std::string &clientAddress);

private:
    std::string codeHash(const std::string &email, const std::string &code) const;

    MetadataStore &m_store;
    const Clock &m_clock;
    Mailer &m_mailer;
    TokenService &m_tokens;
    const LoginPolicy &m_policy;
    std::string m_codeKey;
};

} // namespace ondrel::server
