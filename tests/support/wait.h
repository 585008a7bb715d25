#pragma once

#include <QCoroTask>
#include <QTest>

#include <exception>
#include <functional>
#include <optional>

namespace ondrel::test {

namespace detail {
template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T> &result, std::exception_ptr &error, bool &done)
{
    try {
        result = co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}

inline QCoro::Task<> capture(QCoro::Task<> task, std::exception_ptr &error, bool &done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}
} // namespace detail

// Spins the event loop until `condition` holds (ten seconds at most); returns whether it held.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// Runs the event loop until `task` completes and rethrows its exception, if any.
// (QCoro::waitFor never returns when the task throws.)
inline void await(QCoro::Task<> &&task)
{
    std::exception_ptr error;
    bool done = false;
    detail::capture(std::move(task), error, done);
    if (!waitUntil([&done] { return done; }))
        throw std::runtime_error("task did not complete in time");
    if (error)
        std::rethrow_exception(error);
}

template <typename T>
T await(QCoro::Task<T> &&task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    detail::capture(std::move(task), result, error, done);
    if (!waitUntil([&done] { return done; }))
        throw std::runtime_error("task did not complete in time");
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

} // namespace ondrel::test
