#pragma once

#include <QObject>
#include <QCoroTask>

#include <chrono>

namespace ondrel::platform {
class Clock;
}
namespace ondrel::services {
class AppEventsRepository;
class AppLifecycleEventsStore;
} // namespace ondrel::services

namespace ondrel::state {

// Tells the service once per installation that the application has been opened for the
// first time. Its state is true once the report is known to be delivered (in this run or an
// earlier one). The attempt starts at creation and runs at most once per run; a report that
// fails or takes longer than 4 seconds is tried again at the next start.
// UI thread only; the state file is read and written on a worker.
class AppLifecycleEventsController : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kReportTimeout{4000};

    AppLifecycleEventsController(services::AppEventsRepository &events, const services::AppLifecycleEventsStore &store,
                                 platform::Clock &clock, QObject *parent = nullptr);
    ~AppLifecycleEventsController() override;

    bool state() const { return m_sent; }
    // True once this run's attempt has ended, delivered or not.
    bool isSettled() const { return m_settled; }

Q_SIGNALS:
    void stateChanged(bool next, bool previous);
    // This run's attempt has ended (see isSettled()).
    void settled();

private:
    QCoro::Task<> sendFirstOpenIfNeeded();
    void setState(bool sent);

    services::AppEventsRepository &m_events;
    const services::AppLifecycleEventsStore &m_store;
    platform::Clock &m_clock;
    bool m_sent = false;
    bool m_started = false;
    bool m_settled = false;
};

} // namespace ondrel::state
