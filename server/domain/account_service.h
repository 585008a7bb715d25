#pragma once

#include "domain/auth_context.h"

#include <string>

namespace ondrel::server {

class Clock;
class MetadataStore;

// What an account reads about itself, and the anonymous app events.
class AccountService
{
public:
    AccountService(MetadataStore &store, const Clock &clock);

    // The account's encryption salt (16 raw bytes); 401 when the account is gone.
    std::string cryptoSalt(const AuthContext &auth);
    // Counts a known anonymous event per UTC day ("first_open"); 400 for any other.
    void recordAppEvent(const std::string &event);

private:
    MetadataStore &m_store;
    const Clock &m_clock;
};

} // namespace ondrel::server
