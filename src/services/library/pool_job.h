#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent>

#include <exception>
#include <type_traits>

namespace ondrel::services {

// The result of a job run on a thread pool, with the exception it raised; take() rethrows it
// on the awaiting (UI) side, so failures of database and file jobs reach the caller as they
// were raised.
template <typename Result>
struct Outcome
{
    Result value{};
    std::exception_ptr error;
    Result take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(value);
    }
};

template <>
struct Outcome<void>
{
    std::exception_ptr error;
    void take()
    {
        if (error)
            std::rethrow_exception(error);
    }
};

// Runs `work` on `pool` and captures its result or exception. Keep the returned future in a
// named variable before co_await: g++ 12 may destroy a temporary in a co_await operand twice.
template <typename Work>
QFuture<Outcome<std::invoke_result_t<Work>>> runOnPool(QThreadPool *pool, Work work)
{
    using Result = std::invoke_result_t<Work>;
    return QtConcurrent::run(pool, [work = std::move(work)]() mutable {
        Outcome<Result> outcome;
        try {
            if constexpr (std::is_void_v<Result>)
                work();
            else
                outcome.value = work();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
}

} // namespace ondrel::services
