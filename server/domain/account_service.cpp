/*
 * Looks up an account's salt and counts app events, each in a store transaction of its own.
 */
#include "domain/account_service.h"

#include "domain/api_error.h"
#include "storage/metadata_store.h"
#include "util/clock.h"

namespace ondrel::server {

AccountService::AccountService(MetadataStore &store, const Clock &clock) : m_store(store), m_clock(clock) {}

std::string AccountService::cryptoSalt(const AuthContext &auth)
{
    auto account = m_store.read([&](MetadataTx &tx) { return tx.accounts().findAccountById(auth.accountId); });
    // A login can outlive its account, so a missing row is an authorisation failure.
    if (!account)
        throw ApiError::unauthorized();
    return account->salt;
}

void AccountService::recordAppEvent(const std::string &event)
{
    // Checked before the transaction, so an unknown event name writes nothing.
    if (event != "first_open")
        throw ApiError::badRequest("Unknown event.", "UNKNOWN_EVENT");
    m_store.write([&](MetadataTx &tx) { tx.accounts().countAppEvent(utcDayFromMs(m_clock.nowMs()), event); });
}

} // namespace ondrel::server
