#include "volume_control_model.h"

#include "platform/clock.h"

namespace ondrel::screens {

VolumeControlModel::VolumeControlModel(platform::Clock &clock, SetVolume setVolume, QObject *parent)
    : QObject(parent), m_clock(clock), m_setVolume(std::move(setVolume))
{}

VolumeControlModel::~VolumeControlModel() { cancelHide(); }

void VolumeControlModel::setInputVolume(double volume)
{
    if (volume == m_value)
        return;
    m_value = volume;
    Q_EMIT valueChanged();
}

void VolumeControlModel::setIconHovered(bool hovered)
{
    m_hoveringIcon = hovered;
    if (hovered) {
        cancelHide();
        setOverlayVisible(true);
    } else {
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

void VolumeControlModel::scheduleHide()
{
    if (!m_hideTimer) {
        m_hideTimer = m_clock.createTimer();
        m_hideTimer->setSingleShot(true);
        connect(m_hideTimer.get(), &platform::Timer::timeout, this, [this] {
            if (!m_hoveringIcon && !m_hoveringOverlay)
                setOverlayVisible(false);
        });
    }
    m_hideTimer->stop();
    m_hideTimer->start(kHideDelay);
}

void VolumeControlModel::setOverlayVisible(bool visible)
{
    if (visible == m_overlayVisible)
        return;
    m_overlayVisible = visible;
    Q_EMIT overlayVisibleChanged();
}

} // namespace ondrel::screens
