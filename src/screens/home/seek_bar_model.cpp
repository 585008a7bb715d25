/*
 * Turns pointer positions on the bar into seek requests, which all leave through seekToFraction().
 * Taps and drags that start away from the filled end go there directly; a grabbed drag stores a
 * pending fraction that flushSeek() sends on the timer's timeout or at the drag's end. Playback
 * progress keeps arriving through setInputs() during a drag, but the drag fraction hides it from
 * the display.
 */
#include "seek_bar_model.h"

#include "platform/clock.h"

#include <algorithm>
#include <cmath>

namespace ondrel::screens {

namespace {
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
} // namespace

SeekBarModel::SeekBarModel(platform::Clock &clock, Seek seek, QObject *parent)
    : QObject(parent), m_clock(clock), m_seek(std::move(seek))
{}

SeekBarModel::~SeekBarModel()
{
    if (m_seekTimer)
        m_seekTimer->stop();
}

void SeekBarModel::setInputs(bool enabled, double progress, std::chrono::milliseconds duration)
{
    // Clamped before the comparison, so differing values beyond the range do not count as a
    // change.
    progress = clamp01(progress);
    if (enabled == m_enabled && progress == m_progress && duration == m_duration)
        return;
    m_enabled = enabled;
    m_progress = progress;
    m_duration = duration;
    Q_EMIT changed();
}

double SeekBarModel::displayProgress() const
{
    if (!m_enabled)
        return 0.0;
    if (m_isDragging && m_dragFraction)
        return clamp01(*m_dragFraction);
    return m_progress;
}

void SeekBarModel::setBarWidth(double width)
{
    if (width == m_barWidth)
        return;
    m_barWidth = width;
    Q_EMIT changed();
}

bool SeekBarModel::isNearCurrentPosition(double x) const
{
    if (m_barWidth <= 0)
        return false;
    // With a width of 400 and progress 0.5 the filled end is at 200, so 172 to 228 counts as near,
    // both ends included.
    return std::abs(x - m_progress * m_barWidth) <= kGrabRadius;
}

double SeekBarModel::fractionFromDx(double x) const
{
    if (m_barWidth <= 0)
        return 0.0;
    return clamp01(x / m_barWidth);
}

// The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
double SeekBarModel::clampX(double x) const { return std::clamp(x, 0.0, std::max(0.0, m_barWidth)); }

void SeekBarModel::tapDown(double x)
{
    if (!m_enabled || m_barWidth <= 0)
        return;
    x = clampX(x);
    if (isNearCurrentPosition(x))
        return;
    seekToFraction(fractionFromDx(x));
}

void SeekBarModel::dragStart(double x)
{
    if (!m_enabled || m_barWidth <= 0)
        return;
    x = clampX(x);
    if (!isNearCurrentPosition(x)) {
        seekToFraction(fractionFromDx(x));
        return;
    }
    m_isDragging = true;
    // Starts from the progress, not the pointer, so grabbing the end slightly off centre does not
    // move the bar until the first update.
    m_dragFraction = m_progress;
    Q_EMIT changed();
}

void SeekBarModel::dragUpdate(double x)
{
    if (!m_isDragging || m_barWidth <= 0)
        return;
    const double f = fractionFromDx(x);
    m_dragFraction = f;
    Q_EMIT changed();
    scheduleSeek(f);
}

void SeekBarModel::dragEnd()
{
    // Sent while the drag fraction is still displayed; clearing the drag state afterwards returns
    // the bar to m_progress.
    flushSeek();
    if (m_isDragging) {
        m_isDragging = false;
        m_dragFraction.reset();
        Q_EMIT changed();
    }
}

void SeekBarModel::scheduleSeek(double fraction)
{
    // Each move replaces the pending fraction and restarts the wait: moves at 0, 100 and 200 ms
    // give one seek, at 340 ms.
    m_pendingFraction = clamp01(fraction);
    if (m_seekTimer)
        m_seekTimer->stop();
    m_seekTimer = m_clock.createTimer();
    m_seekTimer->setSingleShot(true);
    connect(m_seekTimer.get(), &platform::Timer::timeout, this, &SeekBarModel::flushSeek);
    m_seekTimer->start(kSeekDelay);
}

void SeekBarModel::flushSeek()
{
    // Taking the value out first means a later flush finds nothing and does not seek twice.
    const std::optional<double> fraction = std::exchange(m_pendingFraction, std::nullopt);
    if (m_seekTimer) {
        m_seekTimer->stop();
        // Not deleted here: flushSeek may run inside the timer's own timeout.
        m_seekTimer.release()->deleteLater();
    }
    if (fraction)
        seekToFraction(*fraction);
}

void SeekBarModel::seekToFraction(double fraction)
{
    // A pending seek is dropped here if the bar was disabled in the meantime.
    if (!m_enabled || m_duration.count() <= 0)
        return;
    // A duration of 200000 ms and a fraction of 0.25 give 50000 ms.
    const auto target = std::chrono::milliseconds(std::llround(double(m_duration.count()) * clamp01(fraction)));
    if (m_seek)
        m_seek(target);
}

} // namespace ondrel::screens
