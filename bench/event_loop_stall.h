#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

namespace ondrel::bench {

struct StallFigures
{
    double wallMs = 0; // longest gap between ticks of a 1 ms timer
    double busyMs = 0; // longest stretch of UI-thread CPU time inside one gap
};

// Runs the event loop until `done`; measures the gaps between ticks of a 1 ms timer. On a
// loaded machine the scheduler alone makes long gaps (measure an idle baseline next to it);
// the UI thread's own CPU time inside a gap is what the code under test spent there.
// ONDREL_BENCH_STALL_LOG=N prints every gap above N ms with the wall-clock time it ended, to
// line it up with the log (QT_MESSAGE_PATTERN="%{time hh:mm:ss.zzz} %{message}").
template <typename Done>
StallFigures spinMeasuringStallFigures(Done done)
{
    const auto threadCpuNs = [] {
        timespec spent{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
        return qint64(spent.tv_sec) * 1'000'000'000 + spent.tv_nsec;
    };
    bool logging = false;
    const int logAboveMs = qEnvironmentVariableIntValue("ONDREL_BENCH_STALL_LOG", &logging);
    QElapsedTimer sinceTick;
    qint64 cpuAtTick = threadCpuNs();
    qint64 longest = 0;
    qint64 longestBusy = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        const qint64 busy = cpu - cpuAtTick;
        longest = std::max(longest, gap);
        longestBusy = std::max(longestBusy, busy);
        if (logging && gap > logAboveMs * 1'000'000LL)
            std::fprintf(stderr, "%s stall %.1f ms (UI thread busy %.1f ms)\n",
                         qPrintable(QDateTime::currentDateTime().toString(u"hh:mm:ss.zzz")), gap / 1e6, busy / 1e6);
        sinceTick.restart();
        cpuAtTick = cpu;
    });
    sinceTick.start();
    tick.start();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return {longest / 1e6, longestBusy / 1e6};
}

// Runs the event loop until `done` or `timeoutMs` passes; returns whether `done` held. Unlike
// QTest::qWaitFor, which sleeps 10 ms whenever no event is pending, it wakes as soon as an event
// arrives (a worker's result), so the time measured around it is the code's own.
template <typename Done>
bool runEventLoopUntil(Done done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    QTimer wake; // wakes the loop to check the deadline
    wake.start(50);
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The longest gap (ms) only.
template <typename Done>
double spinMeasuringStalls(Done done)
{
    return spinMeasuringStallFigures(std::move(done)).wallMs;
}

} // namespace ondrel::bench
