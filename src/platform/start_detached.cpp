/*
 * Runs a task that nobody awaits inside a wrapper coroutine, which logs a std::exception failure.
 */
#include "start_detached.h"

#include <exception>

namespace ondrel::platform {

namespace {

// `what` is held as a bare pointer, so its text must outlast the task.
QCoro::Task<> logFailure(QCoro::Task<> task, const QLoggingCategory &(*category)(), const char *what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        qCWarning(category).noquote() << what << QString::fromUtf8(error.what());
    }
}

} // namespace

void startDetached(QCoro::Task<> task, const QLoggingCategory &(*category)(), const char *what)
{
    logFailure(std::move(task), category, what);
}

} // namespace ondrel::platform
