#pragma once

#include <QLoggingCategory>
#include <QCoroTask>

namespace ondrel::platform {

// Lets `task` run on without waiting for it: a failure is logged in `category` as
// "<what> <error text>" and never thrown. The task runs to its end (tasks start eagerly), so
// whatever it touches must outlive it or be guarded inside it. UI thread.
void startDetached(QCoro::Task<> task, const QLoggingCategory &(*category)(), const char *what);

} // namespace ondrel::platform
