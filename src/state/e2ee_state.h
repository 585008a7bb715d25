#pragma once

#include <QString>

#include <optional>

namespace ondrel::state {

// Where end-to-end encryption stands for the logged-in account, in this order: not logged in
// (or no authorised access), fetching the crypto context, context known without keys, keys
// in memory, last unlock or context fetch failed.
enum class E2eeStatus { disabled, loadingContext, locked, unlocked, error };

// The encryption controller's state record. Compares by value.
struct E2eeState
{
    E2eeStatus status = E2eeStatus::disabled;
    std::optional<QString> errorMessage;
    std::optional<QString> saltBase64; // the crypto context's salt as received
    bool hasStoredPassword = false;    // a remembered password exists for this account

    bool operator==(const E2eeState &) const = default;

    // A copy with `status`; the salt and the stored-password flag are taken when given and
    // kept otherwise; the message is the given one, none without one (a new state without a
    // message drops the previous one).
    E2eeState copyWith(E2eeStatus nextStatus, std::optional<QString> nextErrorMessage = std::nullopt,
                       std::optional<QString> nextSaltBase64 = std::nullopt,
                       std::optional<bool> nextHasStoredPassword = std::nullopt) const
    {
        E2eeState next = *this;
        next.status = nextStatus;
        next.errorMessage = std::move(nextErrorMessage);
        if (nextSaltBase64)
            next.saltBase64 = std::move(nextSaltBase64);
        if (nextHasStoredPassword)
            next.hasStoredPassword = *nextHasStoredPassword;
        return next;
    }
};

// "disabled", "loadingContext", "locked", "unlocked", "error".
QString e2eeStatusName(E2eeStatus status);

} // namespace ondrel::state
