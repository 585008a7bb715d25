#pragma once

#include "services/sync/sync_api_exception.h"

#include <QCoroTask>
#include <chrono>
#include <exception>
#include <functional>
#include <random>

namespace ondrel::platform {
class Clock;
}

namespace ondrel::state {

// Repeats a failed request with exponential back-off (500 ms × 2^attempt plus 0..249 ms of
// jitter, on the injected clock) unless a repetition cannot cure it: a SyncApiException with
// status 400, 401, 402, 403, 404, 409 or 429 is raised at once; any other failure is raised
// when the attempts are used up. One random generator. UI thread.
class SyncRetry
{
public:
    explicit SyncRetry(platform::Clock &clock);

    // Callers name the action and the returned task before awaiting it: g++ 12 destroys a
    // lambda written inside a co_await operand twice (its captures are then used after free).
    //   std::function<QCoro::Task<T>()> action = [..] { .. };
    //   QCoro::Task<T> task = retry.withRetry<T>(std::move(action), n);
    //   co_await std::move(task);
    template <typename T>
    QCoro::Task<T> withRetry(std::function<QCoro::Task<T>()> action, int maxAttempts = 4)
    {
        return retryLoop<T>(std::move(action), maxAttempts);
    }

    // False for the statuses that a repetition cannot cure.
    static bool isWorthRepeating(const std::exception_ptr &failure);
    // The back-off before attempt `attempt` + 1.
    std::chrono::milliseconds delayAfter(int attempt);

private:
    template <typename T>
    QCoro::Task<T> retryLoop(std::function<QCoro::Task<T>()> action, int maxAttempts)
    {
        for (int attempt = 0;;) {
            std::exception_ptr failure;
            try {
                if constexpr (std::is_void_v<T>) {
                    co_await action();
                    co_return;
                } else {
                    co_return co_await action();
                }
            } catch (...) {
                failure = std::current_exception();
            }
            ++attempt;
            if (!isWorthRepeating(failure) || attempt >= maxAttempts)
                std::rethrow_exception(failure);
            co_await waitBeforeAttempt(attempt);
        }
    }

    QCoro::Task<> waitBeforeAttempt(int attempt);

    platform::Clock &m_clock;
    std::mt19937 m_random;
};

} // namespace ondrel::state
