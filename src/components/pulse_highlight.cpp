#include "pulse_highlight.h"

#include "components/engine_container.h"
#include "platform/clock.h"
#include "state/providers.h"

#include <QEasingCurve>
#include <QPointF>

namespace ondrel::components {

PulseHighlight::PulseHighlight(QObject *parent) : QObject(parent) {}

PulseHighlight::PulseHighlight(platform::Clock &clock, QObject *parent) : QObject(parent), m_clock(&clock) {}

void PulseHighlight::classBegin()
{
    if (!m_clock)
        m_clock = &EngineContainer::of(this).read(state::clockProvider);
}

PulseHighlight::~PulseHighlight()
{
    if (m_timer)
        m_timer->stop();
}

double PulseHighlight::intensityFor(bool active, bool playing, double curveValue)
{
    if (!active)
        return 0.0;
    if (!playing)
        return kLow;
    return kLow + (kHigh - kLow) * curveValue;
}

double PulseHighlight::curveAt(std::chrono::milliseconds elapsed)
{
    static const QEasingCurve easeInOut = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    const qint64 half = kHalfPeriod.count();
    const qint64 phase = elapsed.count() % (2 * half);
    const double t = phase < half ? double(phase) / double(half) : double(2 * half - phase) / double(half);
    return easeInOut.valueForProgress(t);
}

void PulseHighlight::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
    update();
}

void PulseHighlight::setPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_playing = playing;
    Q_EMIT playingChanged();
    update();
}

double PulseHighlight::intensity() const { return intensityFor(m_active, m_playing, m_curve); }

bool PulseHighlight::isAnimating() const { return m_timer && m_timer->isActive(); }

void PulseHighlight::update()
{
    const bool run = m_active && m_playing;
    if (run && !isAnimating()) {
        if (!m_timer) {
            m_timer = m_clock->createTimer();
            connect(m_timer.get(), &platform::Timer::timeout, this, &PulseHighlight::tick);
        }
        m_startedMs = m_clock->nowMs();
        m_curve = 0.0;
        m_timer->start(kFrame);
    } else if (!run && isAnimating()) {
        m_timer->stop();
        m_curve = 0.0;
    }
    Q_EMIT intensityChanged();
}

void PulseHighlight::tick()
{
    m_curve = curveAt(std::chrono::milliseconds(m_clock->nowMs() - m_startedMs));
    Q_EMIT intensityChanged();
}

} // namespace ondrel::components
