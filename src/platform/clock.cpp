/*
 * Implements the real clock on QTimer, and a sleep that works on any Clock because it waits on a
 * timer from createTimer().
 */
#include "clock.h"

#include <QTimer>
#include <QCoroSignal>

namespace ondrel::platform {

namespace {

class SystemTimer final : public Timer
{
public:
    SystemTimer()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        // The QTimer itself repeats, so a single shot is stopped here. Stopping comes before the
        // signal, so that a handler can start the timer again.
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (isSingleShot())
                m_timer.stop();
            Q_EMIT timeout();
        });
    }
    void start(std::chrono::milliseconds interval) override { m_timer.start(interval); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

QCoro::Task<> Clock::sleep(std::chrono::milliseconds delay)
{
    std::unique_ptr<Timer> timer = createTimer();
    timer->setSingleShot(true);
    timer->start(delay);
    // The coroutine frame owns the timer and keeps it alive until the timeout.
    co_await qCoro(timer.get(), &Timer::timeout);
}

QDateTime SystemClock::nowUtc() const { return QDateTime::currentDateTimeUtc(); }

std::unique_ptr<Timer> SystemClock::createTimer() { return std::make_unique<SystemTimer>(); }

} // namespace ondrel::platform
