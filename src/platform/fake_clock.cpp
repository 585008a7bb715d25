/*
 * Simulates time: each timer registers itself with its clock, and advance() repeatedly picks the
 * earliest due one, moves the time to it and fires it. Timers and clock point at each other, so
 * each side's destructor unhooks it from the other.
 */
#include "fake_clock.h"

#include <QCoreApplication>
#include <algorithm>

namespace ondrel::platform {

class FakeTimer final : public Timer
{
public:
    explicit FakeTimer(FakeClock *clock) : m_clock(clock) { m_clock->m_timers.push_back(this); }
    ~FakeTimer() override
    {
        if (m_clock)
            std::erase(m_clock->m_timers, this);
    }
    void start(std::chrono::milliseconds interval) override
    {
        m_interval = std::max<qint64>(0, interval.count());
        m_due = m_clock->m_now.toMSecsSinceEpoch() + m_interval;
        // Each start takes a new number, so timers due at the same millisecond fire in the order
        // they were started.
        m_order = ++m_clock->m_sequence;
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    FakeClock *m_clock;
    qint64 m_interval = 0;
    qint64 m_due = 0;
    quint64 m_order = 0;
    bool m_active = false;
};

FakeClock::FakeClock(QDateTime start) : m_now(std::move(start)) {}

FakeClock::~FakeClock()
{
    // Timers may outlive the clock; the null pointer keeps their destructors from touching its
    // list.
    for (FakeTimer *t : m_timers)
        t->m_clock = nullptr;
}

std::unique_ptr<Timer> FakeClock::createTimer() { return std::make_unique<FakeTimer>(this); }

int FakeClock::activeTimerCount() const
{
    return int(std::count_if(m_timers.begin(), m_timers.end(), [](FakeTimer *t) { return t->m_active; }));
}

void FakeClock::advance(std::chrono::milliseconds by)
{
    const qint64 target = m_now.toMSecsSinceEpoch() + by.count();
    // The list is searched afresh on each pass, because a handler may add, stop or destroy timers.
    // A repeating 10 ms timer started at 0 fires at 10 and 20 during advance(25), then stays due
    // at 30.
    for (;;) {
        FakeTimer *next = nullptr;
        for (FakeTimer *t : m_timers) {
            if (!t->m_active || t->m_due > target)
                continue;
            if (!next || t->m_due < next->m_due || (t->m_due == next->m_due && t->m_order < next->m_order))
                next = t;
        }
        if (!next)
            break;
        // The maximum keeps time from running backwards when setNow() has already moved past the
        // due time.
        m_now = QDateTime::fromMSecsSinceEpoch(std::max(next->m_due, m_now.toMSecsSinceEpoch()), Qt::UTC);
        // Rearmed before the signal, since the handler may stop or destroy the timer. The 1 ms
        // minimum keeps a repeating timer of interval 0 from firing forever at one instant.
        if (next->isSingleShot())
            next->m_active = false;
        else
            next->start(std::chrono::milliseconds(std::max<qint64>(1, next->m_interval)));
        Q_EMIT next->timeout();
        // Let queued continuations (coroutines resumed by the timeout) run before the next timer.
        QCoreApplication::sendPostedEvents();
    }
    m_now = QDateTime::fromMSecsSinceEpoch(target, Qt::UTC);
}

} // namespace ondrel::platform
