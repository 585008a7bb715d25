/*
 * Sorts failures into those worth repeating and those that are not, and works out the growing,
 * jittered pause between attempts.
 */
#include "sync_retry.h"

#include "platform/clock.h"

namespace ondrel::state {

namespace {
constexpr std::chrono::milliseconds kBaseDelay{500};
constexpr int kMaxJitterMs = 249;
} // namespace

SyncRetry::SyncRetry(platform::Clock &clock) : m_clock(clock), m_random(std::random_device{}()) {}

bool SyncRetry::isWorthRepeating(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const services::SyncApiException &error) {
        // An exception without a status becomes 0 and so counts as worth repeating.
        switch (error.statusCode().value_or(0)) {
        case 400:
        case 401:
        case 402:
        case 403:
        case 404:
        case 409:
        case 429:
            return false;
        default:
            return true;
        }
    } catch (...) {
        return true;
    }
}

std::chrono::milliseconds SyncRetry::delayAfter(int attempt)
{
    std::uniform_int_distribution<int> jitter(0, kMaxJitterMs);
    // Attempt 1 gives 1000 to 1249 ms. Bounding the exponent to 20 keeps the 64-bit shift and
    // product in range.
    return kBaseDelay * (qint64(1) << qBound(0, attempt, 20)) + std::chrono::milliseconds(jitter(m_random));
}

QCoro::Task<> SyncRetry::waitBeforeAttempt(int attempt) { co_await m_clock.sleep(delayAfter(attempt)); }

} // namespace ondrel::state
