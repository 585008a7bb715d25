/*
 * Holds one volume value and decides when its overlay is visible. Wheel and step input ends in
 * setValueFromSlider(), which stores the value and passes it to the callback. setInputVolume()
 * takes values from outside without calling the callback, so the echo of a change made here finds
 * an equal value and stops. A single-shot timer hides the overlay, unless the pointer is over the
 * icon or the overlay.
 */
#include "volume_control_model.h"

#include "platform/clock.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ondrel::screens {

VolumeControlModel::VolumeControlModel(platform::Clock &clock, SetVolume setVolume, QObject *parent)
    : QObject(parent), m_clock(clock), m_setVolume(std::move(setVolume))
{}

VolumeControlModel::~VolumeControlModel() { cancelHide(); }

void VolumeControlModel::setInputVolume(double volume)
{
    // The first value is the starting state, not a change, so it doesn't open the overlay. It
    // counts as seen even when it equals the default.
    const bool first = !std::exchange(m_inputSeen, true);
    if (volume == m_value)
        return;
    m_value = volume;
    Q_EMIT valueChanged();
    if (!first && !m_hoveringIcon && !m_hoveringOverlay) {
        setOverlayVisible(true);
        scheduleHide(kShownAfterChange);
    }
}

int VolumeControlModel::percent() const { return int(std::lround(std::clamp(m_value, 0.0, 1.0) * 100)); }

double VolumeControlModel::steppedVolume(double volume, int steps)
{
    // On the grid of whole percent first, so 0.35 (stored as 0.34999...) counts as 35.
    constexpr long kGrid = kStepPercent * 10; // in tenths of a percent
    long p = std::lround(std::clamp(volume, 0.0, 1.0) * 1000);
    for (; steps > 0 && p < 1000; --steps)
        p = std::min(1000L, (p / kGrid + 1) * kGrid);
    // The division rounds up here and down in the loop above, so a value off the grid moves to its
    // nearest neighbour in the direction asked for. With kGrid at 50, 370 goes up to 400 and down
    // to 350, while 350 goes down to 300.
    for (; steps < 0 && p > 0; ++steps)
        p = std::max(0L, ((p + kGrid - 1) / kGrid - 1) * kGrid);
    return double(p) / 1000.0;
}

void VolumeControlModel::wheel(int angleDelta)
{
    // Small deltas add up: with a notch of 120, two of 70 make 140, which is one step with 20 kept
    // for the next call.
    m_wheelRest += angleDelta;
    const int notches = m_wheelRest / kWheelNotch; // towards zero: the rest keeps its sign
    m_wheelRest -= notches * kWheelNotch;
    step(notches);
}

void VolumeControlModel::step(int steps)
{
    if (steps == 0)
        return;
    const double next = steppedVolume(m_value, steps);
    // At either end of the range nothing changes, and the callback isn't called.
    if (next != m_value)
        setValueFromSlider(next);
}

void VolumeControlModel::setIconHovered(bool hovered)
{
    m_hoveringIcon = hovered;
    if (hovered) {
        cancelHide();
        setOverlayVisible(true);
    } else {
        // The delay lets the pointer cross from the icon to the overlay, whose hover then stops
        // the timer.
        scheduleHide();
    }
}

void VolumeControlModel::setOverlayHovered(bool hovered)
{
    m_hoveringOverlay = hovered;
    if (hovered)
        cancelHide();
    else
        scheduleHide();
}

void VolumeControlModel::setValueFromSlider(double value)
{
    if (value != m_value) {
        m_value = value;
        Q_EMIT valueChanged();
    }
    if (m_setVolume)
        m_setVolume(value);
}

void VolumeControlModel::cancelHide()
{
    if (m_hideTimer)
        m_hideTimer->stop();
}

void VolumeControlModel::scheduleHide(std::chrono::milliseconds delay)
{
    if (!m_hideTimer) {
        m_hideTimer = m_clock.createTimer();
        m_hideTimer->setSingleShot(true);
        connect(m_hideTimer.get(), &platform::Timer::timeout, this, [this] {
            // Tested again on firing, since leaving the overlay starts the timer even while the
            // icon is hovered.
            if (!m_hoveringIcon && !m_hoveringOverlay)
                setOverlayVisible(false);
        });
    }
    m_hideTimer->stop();
    m_hideTimer->start(delay);
}

void VolumeControlModel::setOverlayVisible(bool visible)
{
    if (visible == m_overlayVisible)
        return;
    m_overlayVisible = visible;
    Q_EMIT overlayVisibleChanged();
}

} // namespace ondrel::screens
