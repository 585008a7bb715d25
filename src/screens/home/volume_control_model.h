#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>

namespace ondrel::platform {
class Clock;
class Timer;
} // namespace ondrel::platform

namespace ondrel::screens {

// The player card's volume control: the slider panel shows while the pointer is over the icon
// or the panel, and closes kHideDelay after it has left both (so moving from the icon into
// the panel keeps it open). Every slider change is applied at once. Owned by
// PlayerCardViewModel; UI thread only.
class VolumeControlModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the player card's view-model")
    Q_PROPERTY(bool overlayVisible READ overlayVisible NOTIFY overlayVisibleChanged)
    Q_PROPERTY(double value READ value NOTIFY valueChanged)
public:
    static constexpr std::chrono::milliseconds kHideDelay{120};

    using SetVolume = std::function<void(double volume)>;

    VolumeControlModel(platform::Clock &clock, SetVolume setVolume, QObject *parent = nullptr);
    ~VolumeControlModel() override;

    bool overlayVisible() const { return m_overlayVisible; }
    double value() const { return m_value; }

    // The playback state's volume at each change; the slider takes it when it differs.
    void setInputVolume(double volume);

    Q_INVOKABLE void setIconHovered(bool hovered);
    Q_INVOKABLE void setOverlayHovered(bool hovered);
    // The slider moved: applied (and saved) at once.
    Q_INVOKABLE void setValueFromSlider(double value);

Q_SIGNALS:
    void overlayVisibleChanged();
    void valueChanged();

private:
    void scheduleHide();
    void cancelHide();
    void setOverlayVisible(bool visible);

    platform::Clock &m_clock;
    SetVolume m_setVolume;
    std::unique_ptr<platform::Timer> m_hideTimer;
    bool m_overlayVisible = false;
    bool m_hoveringIcon = false;
    bool m_hoveringOverlay = false;
    double m_value = 1.0;
};

} // namespace ondrel::screens
