/*
 * Drives the thumb's visibility with one reusable single-shot timer. Each scroll event restarts
 * the countdown, and its timeout hides the thumb.
 */
#include "scrollbar_thumb_model.h"

#include "platform/clock.h"

namespace ondrel::screens {

ScrollbarThumbModel::ScrollbarThumbModel(platform::Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

ScrollbarThumbModel::~ScrollbarThumbModel()
{
    if (m_hideTimer)
        m_hideTimer->stop();
}

void ScrollbarThumbModel::show(std::chrono::milliseconds hideAfter)
{
    setVisible(true);
    restartHideTimer(hideAfter);
}

// Replaces the longer countdown: a last update at 0 ms and an end at 100 ms hide the thumb at 620
// ms, not 850.
void ScrollbarThumbModel::scrollEnded() { restartHideTimer(kHideAfterScroll); }

void ScrollbarThumbModel::restartHideTimer(std::chrono::milliseconds delay)
{
    if (!m_hideTimer) {
        m_hideTimer = m_clock.createTimer();
        m_hideTimer->setSingleShot(true);
        connect(m_hideTimer.get(), &platform::Timer::timeout, this, [this] { setVisible(false); });
    }
    m_hideTimer->stop();
    m_hideTimer->start(delay);
}

void ScrollbarThumbModel::setVisible(bool visible)
{
    // Keeps repeated scroll updates from emitting the signal again.
    if (visible == m_visible)
        return;
    m_visible = visible;
    Q_EMIT visibleChanged();
}

} // namespace ondrel::screens
