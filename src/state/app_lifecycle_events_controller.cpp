/*
 * Reports the first opening of the application from one coroutine that the constructor starts. It
 * reads the stored flag on a worker, sends the report only if the flag is not set, and stores the
 * flag once the report has succeeded. The outcome is published through stateChanged and then
 * settled.
 */
#include "app_lifecycle_events_controller.h"

#include "config/log_categories.h"
#include "services/settings/app_lifecycle_events_store.h"
#include "services/sync/app_events_repository.h"
#include "services/library/pool_job.h"
#include "state/with_timeout.h"

#include <QCoroFuture>
#include <QPointer>

namespace ondrel::state {

AppLifecycleEventsController::AppLifecycleEventsController(services::AppEventsRepository &events,
                                                           const services::AppLifecycleEventsStore &store,
                                                           platform::Clock &clock, QObject *parent)
    : QObject(parent), m_events(events), m_store(store), m_clock(clock)
{
    sendFirstOpenIfNeeded();
}

AppLifecycleEventsController::~AppLifecycleEventsController() = default;

void AppLifecycleEventsController::setState(bool sent)
{
    // m_sent starts false, so a failed report emits settled() but no stateChanged().
    if (sent == m_sent)
        return;
    const bool previous = std::exchange(m_sent, sent);
    Q_EMIT stateChanged(m_sent, previous);
}

QCoro::Task<> AppLifecycleEventsController::sendFirstOpenIfNeeded()
{
    if (m_started)
        co_return;
    // Set before the first co_await, so a second call made while the first is suspended returns at
    // once.
    m_started = true;
    QPointer<AppLifecycleEventsController> self(this);
    // The store outlives the controller (both are entries of the container); the worker
    // touches only the file.
    const services::AppLifecycleEventsStore *store = &m_store;
    try {
        auto loading =
            services::runOnPool(QThreadPool::globalInstance(), [store] { return store->loadFirstOpenSent(); });
        services::Outcome<bool> loaded = co_await loading;
        if (loaded.take()) {
            if (self) {
                setState(true);
                m_settled = true;
                Q_EMIT settled();
            }
            co_return;
        }
        if (!self)
            co_return;
        // An answer that takes 5 seconds counts as a failure: the throw below skips saving the
        // flag, and the next start reports again.
        auto report = withTimeout(m_events.sendFirstOpen(), m_clock, kReportTimeout);
        if (!co_await std::move(report))
            throw std::runtime_error("no answer within 4 seconds");
        // Saved after the report, so an exit between the two repeats the report instead of losing
        // it. Only the local `store` is used, so the flag is saved even if the controller has gone
        // meanwhile.
        auto saving = services::runOnPool(QThreadPool::globalInstance(), [store] { store->saveFirstOpenSent(); });
        services::Outcome<void> saved = co_await saving;
        saved.take();
        if (!self)
            co_return;
        setState(true);
    } catch (const std::exception &e) {
        qCDebug(lcApp).noquote() << "First-open report failed:" << e.what();
        if (!self)
            co_return;
        setState(false);
    }
    // Set before the signal, so that a slot calling isSettled() already gets true.
    m_settled = true;
    Q_EMIT settled();
}

} // namespace ondrel::state
