/*
 * Signs users in with a six-digit code sent by e-mail. requestCode stores a keyed hash of the code
 * and mails the code itself once the transaction is done. verifyCode recomputes that hash, uses up
 * the code, creates the account on a first login and issues the token pair. Both normalise the
 * address first, so they meet on the same stored row. Limits are checked in the same transaction
 * that records the event they count.
 */
#include "domain/login_service.h"

#include <algorithm>

#include "domain/api_error.h"
#include "domain/text_rules.h"
#include "server_config.h"
#include "storage/mailer.h"
#include "storage/metadata_store.h"
#include "util/clock.h"
#include "util/crypto.h"
#include "util/log.h"

namespace ondrel::server {
namespace {
using nlohmann::json;

constexpr std::int64_t kHourMs = 3'600'000;
constexpr const char *kRequestPerAddress = "otp_request_address";
constexpr const char *kRequestPerClient = "otp_request_client";
constexpr const char *kVerifyPerClient = "otp_verify_client";

// The wait told to the client is at least one second, even when zero or less is passed in.
ApiError rateLimited(std::int64_t retryAfterSeconds)
{
    return ApiError(429, "RATE_LIMITED", "Too many requests. Please try again later.",
                    json{{"retry_after_seconds", std::max<std::int64_t>(1, retryAfterSeconds)}});
}

ApiError invalidCode() { return ApiError::badRequest("The code is invalid or has expired.", "INVALID_CODE"); }

std::string sixDigits()
{
    // Drawn from 0 to 999999 and padded on the left, so 4217 becomes "004217" and the code has six
    // digits whatever the number.
    std::string code = std::to_string(crypto::randomBelow(1'000'000));
    return std::string(6 - code.size(), '0') + code;
}
} // namespace

LoginService::LoginService(MetadataStore &store, const Clock &clock, Mailer &mailer, TokenService &tokens,
                           const LoginPolicy &policy, std::string codeKey)
    : m_store(store), m_clock(clock), m_mailer(mailer), m_tokens(tokens), m_policy(policy),
      m_codeKey(std::move(codeKey))
{}

std::string LoginService::codeHash(const std::string &email, const std::string &code) const
{
    // The address is hashed along with the code, so a stored hash fits one address only. The key
    // matters because a plain hash of six digits could be reversed by trying all million values.
    return crypto::toHex(crypto::hmacSha256(m_codeKey, email + "\n" + code));
}

void LoginService::requestCode(const std::string &rawEmail, const std::string &clientAddress)
{
    const auto email = normalizeEmail(rawEmail);
    if (!email)
        throw ApiError::badRequest("Enter a valid e-mail address.", "INVALID_EMAIL");

    // Drawn outside the transaction, so a repeated run stores the hash of the same code that is
    // mailed below.
    const std::string code = sixDigits();
    m_store.write([&](MetadataTx &tx) {
        auto &accounts = tx.accounts();
        const std::int64_t now = m_clock.nowMs();
        const std::int64_t hourAgo = now - kHourMs;
        if (auto last = accounts.latestLoginCode(*email)) {
            const std::int64_t readyAt = last->createdAtMs + m_policy.requestCooldownSeconds * 1000LL;
            if (now < readyAt) {
                // Rounded up to whole seconds, so a client that waits as told is not refused
                // again: 1 ms left gives 1, 1001 ms gives 2.
                const std::int64_t wait = (readyAt - now + 999) / 1000;
                throw ApiError(429, "OTP_COOLDOWN", "You can request a new code in " + std::to_string(wait) + "s.",
                               json{{"retry_after_seconds", wait}});
            }
        }
        // Both limits are tested before either event is added, so a refused request does not count
        // against later ones. After 3600 seconds the events counted here have left the sliding
        // hour.
        if (accounts.countRateEvents(kRequestPerAddress, *email, hourAgo) >= m_policy.requestsPerAddressPerHour
            || accounts.countRateEvents(kRequestPerClient, clientAddress, hourAgo) >= m_policy.requestsPerClientPerHour)
            throw rateLimited(3600);
        accounts.addRateEvent(kRequestPerAddress, *email, now);
        accounts.addRateEvent(kRequestPerClient, clientAddress, now);
        accounts.replaceLoginCode(
            LoginCodeRecord{0, *email, codeHash(*email, code), now, now + m_policy.codeTtlSeconds * 1000LL, 0});
        m_tokens.pruneIfDue(tx, now);
    });

    // Whole minutes, rounded down and at least 1: 150 seconds are announced as 2 minutes.
    const int minutes = std::max(1, m_policy.codeTtlSeconds / 60);
    MailMessage message{*email, "Your Ondrel sign-in code",
                        "Your Ondrel sign-in code: " + code + "\n\nIt expires in " + std::to_string(minutes)
                            + " minutes. If you did not ask for it, you can ignore this message.\n"};
    // Mail goes out after the transaction, because a repeated run would send it twice and a slow
    // mail server would hold the store.
    try {
        m_mailer.send(message);
    } catch (const MailError &e) {
        logError(logcat::Mail, std::string("sending the sign-in code failed: ") + e.what());
        // A code nobody received must not hold the address in its cooldown: the user may ask
        // again at once (the hourly limits still count the attempt).
        m_store.write([&](MetadataTx &tx) { tx.accounts().deleteLoginCodes(*email); });
        throw ApiError(502, "MAIL_SEND_FAILED", "The e-mail could not be sent. Please try again later.");
    }
}

TokenPair LoginService::verifyCode(const std::string &rawEmail, const std::string &rawCode,
                                   const std::string &deviceUid, const std::string &platform,
                                   const std::string &clientAddress)
{
    const auto email = normalizeEmail(rawEmail);
    if (!email)
        throw ApiError::badRequest("Enter a valid e-mail address.", "INVALID_EMAIL");
    const std::string code = trimmed(rawCode);
    if (!crypto::isUuid(deviceUid))
        throw ApiError::badRequest("\"device_uid\" must be a UUID.");
    if (platform.size() > 32 || hasControlCharacters(platform))
        throw ApiError::badRequest("\"platform\" is invalid.");

    // A failed try must be counted even though the request fails: the transaction returns the
    // outcome and the error is raised after the commit.
    enum class Outcome { Ok, Invalid, Limited };
    Outcome outcome = Outcome::Invalid;
    TokenPair pair;
    m_store.write([&](MetadataTx &tx) {
        outcome = Outcome::Invalid; // the store may run this transaction again after a conflict
        auto &accounts = tx.accounts();
        const std::int64_t now = m_clock.nowMs();
        // A client over its limit returns before its try is recorded, so blocked tries do not
        // prolong the block.
        if (accounts.countRateEvents(kVerifyPerClient, clientAddress, now - kHourMs)
            >= m_policy.verifiesPerClientPerHour) {
            outcome = Outcome::Limited;
            return;
        }
        // Recorded before the code is looked at, so successful tries and tries for addresses
        // without a code count too.
        accounts.addRateEvent(kVerifyPerClient, clientAddress, now);
        auto stored = accounts.latestLoginCode(*email);
        // No code, an expired one and a used-up one all end as Invalid, so the caller cannot tell
        // them apart. A code is already expired at the exact millisecond of expiresAtMs.
        if (!stored || stored->expiresAtMs <= now || stored->attempts >= m_policy.maxCodeAttempts)
            return;
        // The HMAC of any input has the stored length, so a malformed code costs the same time.
        const bool matches = crypto::constantTimeEquals(codeHash(*email, code), stored->codeHash);
        if (!matches) {
            const int attempts = stored->attempts + 1;
            // With a limit of 5, four wrong tries raise the counter to 4 and the fifth deletes the
            // code.
            if (attempts >= m_policy.maxCodeAttempts)
                accounts.deleteLoginCodes(*email);
            else
                accounts.setLoginCodeAttempts(stored->id, attempts);
            return;
        }
        // Deleted in the transaction that issues the tokens, so a code signs in only once.
        accounts.deleteLoginCodes(*email);
        auto account = accounts.findAccountByEmail(*email);
        // An account is created only here, after the code has proved that the user receives mail
        // at the address. Its 16 random bytes are the salt that AccountService later hands out.
        if (!account) {
            account = AccountRecord{crypto::randomUuid(), *email, crypto::randomBytes(16), now};
            accounts.insertAccount(*account);
            logInfo(logcat::Auth, "account created");
        }
        pair = m_tokens.issueForNewLogin(tx, account->id, deviceUid, platform.empty() ? "unknown" : platform);
        outcome = Outcome::Ok;
    });
    switch (outcome) {
    case Outcome::Ok:
        return pair;
    case Outcome::Limited:
        throw rateLimited(3600);
    case Outcome::Invalid:
        break;
    }
    throw invalidCode();
}

} // namespace ondrel::server
