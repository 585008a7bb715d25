/*
 * Each charge compares what an account has already used on the current UTC day with the limit for
 * that kind, then either throws a 429 or adds the amount. The comparison is pure and takes the
 * usage as an argument; the read and the later addition both go through the caller's transaction,
 * which keeps them together. A refused charge records nothing.
 */
#include "domain/quotas.h"

#include "storage/sync_metadata.h"

#include "util/clock.h"

#include <algorithm>

namespace ondrel::server {
namespace {

// Sets one counter and leaves the others at zero, so adding the result changes no other kind's
// usage.
QuotaUsage delta(QuotaKind kind, std::uint64_t amount)
{
    QuotaUsage usage;
    switch (kind) {
    case QuotaKind::SyncRequests:
        usage.syncRequests = amount;
        break;
    case QuotaKind::UploadBytes:
        usage.uploadBytes = amount;
        break;
    case QuotaKind::EgressBytes:
        usage.egressBytes = amount;
        break;
    }
    return usage;
}

} // namespace

std::optional<ApiError> quotaRefusal(QuotaKind kind, const QuotaUsage &used, std::uint64_t amount,
                                     const QuotaConfig &limits, std::int64_t nowMs)
{
    std::uint64_t current = 0;
    std::int64_t limit = 0;
    const char *code = "";
    const char *message = "";
    switch (kind) {
    case QuotaKind::SyncRequests:
        current = used.syncRequests;
        limit = limits.dailySyncRequests;
        code = "SYNC_DAILY_QUOTA_EXCEEDED";
        message = "Daily sync request limit reached.";
        break;
    case QuotaKind::UploadBytes:
        current = used.uploadBytes;
        limit = limits.dailyUploadBytes;
        code = "UPLOAD_DAILY_QUOTA_EXCEEDED";
        message = "Daily upload limit reached.";
        break;
    case QuotaKind::EgressBytes:
        current = used.egressBytes;
        limit = limits.dailyDownloadBytes;
        code = "EGRESS_DAILY_QUOTA_EXCEEDED";
        message = "Daily download traffic limit reached.";
        break;
    }
    // A negative limit counts as 0. Testing current first keeps the unsigned subtraction from
    // wrapping: with a cap of 100 and 90 used, 10 passes and 11 is refused.
    const auto cap = std::uint64_t(std::max<std::int64_t>(limit, 0));
    if (current <= cap && amount <= cap - current)
        return std::nullopt;
    const std::int64_t resetMs = nextUtcMidnightMs(nowMs);
    // Rounded up to whole seconds, so that a client that waits this long is past midnight: 1500 ms
    // left gives 2.
    const std::int64_t retryAfter = std::max<std::int64_t>(1, (resetMs - nowMs + 999) / 1000);
    return ApiError(429, code, message,
                    nlohmann::json{{"retry_after_seconds", retryAfter}, {"reset_at", isoUtcFromMs(resetMs)}});
}

void Quotas::charge(SyncMetadata &store, const std::string &accountId, QuotaKind kind, std::uint64_t amount,
                    std::int64_t nowMs) const
{
    const auto day = utcDayFromMs(nowMs);
    if (auto refusal = quotaRefusal(kind, store.quotaUsage(accountId, day), amount, m_limits, nowMs))
        throw *refusal;
    store.addQuotaUsage(accountId, day, delta(kind, amount));
}

} // namespace ondrel::server
