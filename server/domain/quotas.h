#pragma once

#include "domain/api_error.h"
#include "server_config.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ondrel::server {

class SyncMetadata;

enum class QuotaKind { SyncRequests, UploadBytes, EgressBytes };

// What one account used on one day.
struct QuotaUsage
{
    std::uint64_t syncRequests = 0;
    std::uint64_t uploadBytes = 0;
    std::uint64_t egressBytes = 0;

    bool operator==(const QuotaUsage &) const = default;
};

// The refusal (429 with "error", "code", "retry_after_seconds" and "reset_at", the next UTC
// midnight) when adding `amount` of `kind` to `used` would pass the day's limit. A single
// transfer larger than a whole day's limit is refused too. `nowMs`: ms since the epoch.
std::optional<ApiError> quotaRefusal(QuotaKind kind, const QuotaUsage &used, std::uint64_t amount,
                                     const QuotaConfig &limits, std::int64_t nowMs);

// Daily quotas per account (a day is a UTC calendar day).
class Quotas
{
public:
    explicit Quotas(QuotaConfig limits) : m_limits(limits) {}

    // Inside the caller's transaction of `store`: throws the refusal, or records `amount` of
    // `kind` for the account's current day.
    void charge(SyncMetadata &store, const std::string &accountId, QuotaKind kind, std::uint64_t amount,
                std::int64_t nowMs) const;

    const QuotaConfig &limits() const { return m_limits; }

private:
    QuotaConfig m_limits;
};

} // namespace ondrel::server
