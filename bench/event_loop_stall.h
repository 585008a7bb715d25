#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace ondrel::bench {

// Runs the event loop until `done`; answers the longest gap (ms) between ticks of a 1 ms timer.
// On a loaded machine the scheduler alone makes gaps: measure an idle baseline next to it.
template <typename Done>
double spinMeasuringStalls(Done done)
{
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    sinceTick.start();
    tick.start();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return longest / 1e6;
}

} // namespace ondrel::bench
