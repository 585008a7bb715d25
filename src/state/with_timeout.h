#pragma once

#include "platform/clock.h"

#include <QCoroSignal>
#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace ondrel::state {

namespace detail {

// What a task raced against a deadline left behind. The task may finish after the deadline
// (its result is then dropped); the race lives as long as either side still runs.
template <typename T>
struct Race
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    std::unique_ptr<platform::Timer> deadline;

    void finish()
    {
        done = true;
        deadline->stop();
        Q_EMIT deadline->timeout(); // wakes the waiting side at once
    }
};

struct Done
{};

template <typename T>
QCoro::Task<> runRace(QCoro::Task<T> task, std::shared_ptr<Race<T>> race)
{
    try {
        race->value = co_await std::move(task);
    } catch (...) {
        race->error = std::current_exception();
    }
    race->finish();
}

inline QCoro::Task<> runRace(QCoro::Task<> task, std::shared_ptr<Race<Done>> race)
{
    try {
        co_await std::move(task);
        race->value = Done{};
    } catch (...) {
        race->error = std::current_exception();
    }
    race->finish();
}

template <typename T, typename Task>
QCoro::Task<std::shared_ptr<Race<T>>> raceAgainst(Task task, platform::Clock &clock, std::chrono::milliseconds limit)
{
    auto race = std::make_shared<Race<T>>();
    race->deadline = clock.createTimer();
    race->deadline->setSingleShot(true);
    runRace(std::move(task), race);
    if (!race->done) {
        race->deadline->start(limit);
        co_await qCoro(race->deadline.get(), &platform::Timer::timeout);
    }
    co_return race;
}

} // namespace detail

// Waits for `task` at most `limit` on `clock`: its result, nullopt when the time ran out first
// (the task goes on and its result is dropped), or its exception when it failed in time.
// UI thread.
template <typename T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, platform::Clock &clock, std::chrono::milliseconds limit)
{
    auto pending = detail::raceAgainst<T>(std::move(task), clock, limit);
    const std::shared_ptr<detail::Race<T>> race = co_await std::move(pending);
    if (!race->done)
        co_return std::nullopt;
    if (race->error)
        std::rethrow_exception(race->error);
    co_return std::move(race->value);
}

// As above for a task without a result: true when it finished in time.
inline QCoro::Task<bool> withTimeout(QCoro::Task<> task, platform::Clock &clock, std::chrono::milliseconds limit)
{
    auto pending = detail::raceAgainst<detail::Done>(std::move(task), clock, limit);
    const std::shared_ptr<detail::Race<detail::Done>> race = co_await std::move(pending);
    if (!race->done)
        co_return false;
    if (race->error)
        std::rethrow_exception(race->error);
    co_return true;
}

} // namespace ondrel::state
