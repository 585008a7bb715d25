#pragma once

#include "clock.h"

#include <vector>

namespace ondrel::platform {

// A clock for tests: time stands still until advance() moves it; timers fire in due
// order inside advance(), on the calling (UI) thread. Timers may be created and
// started from inside a timeout handler; they fire in the same advance() if due.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC));
    ~FakeClock() override;

    QDateTime nowUtc() const override { return m_now; }
    std::unique_ptr<Timer> createTimer() override;

    void advance(std::chrono::milliseconds by);
    void setNow(const QDateTime &now) { m_now = now; }
    int activeTimerCount() const;

private:
    friend class FakeTimer;
    QDateTime m_now;
    std::vector<class FakeTimer *> m_timers;
    quint64 m_sequence = 0;
};

} // namespace ondrel::platform
