#pragma once

#include <QDateTime>
#include <QObject>

#include <QCoroTask>
#include <chrono>
#include <memory>

namespace ondrel::platform {

// A timer made by a Clock. Lives on the UI thread; emits timeout() on that thread.
class Timer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~Timer() override = default;

    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }

Q_SIGNALS:
    void timeout();

private:
    bool m_singleShot = false;
};

// The source of wall-clock time and timers. Production code takes a Clock& instead of
// reading the system time or making QTimers, so tests can drive time with FakeClock and
// never sleep for real.
class Clock
{
public:
    virtual ~Clock() = default;

    virtual QDateTime nowUtc() const = 0;
    qint64 nowMs() const { return nowUtc().toMSecsSinceEpoch(); }
    virtual std::unique_ptr<Timer> createTimer() = 0;

    // Completes after `delay` has passed on this clock.
    QCoro::Task<> sleep(std::chrono::milliseconds delay);
};

// The real clock: system time in UTC and precise QTimers.
class SystemClock final : public Clock
{
public:
    QDateTime nowUtc() const override;
    std::unique_ptr<Timer> createTimer() override;
};

} // namespace ondrel::platform
