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
// the panel keeps it open). The panel shows the level in percent; a change that comes from
// elsewhere (keys, the system's media controls) opens it for kShownAfterChange. Every slider
// or wheel change is applied at once. Owned by PlayerCardViewModel; UI thread only.
class VolumeControlModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the player card's view-model")
    Q_PROPERTY(bool overlayVisible READ overlayVisible NOTIFY overlayVisibleChanged)
    Q_PROPERTY(double value READ value NOTIFY valueChanged)
    Q_PROPERTY(int percent READ percent NOTIFY valueChanged)
public:
    static constexpr std::chrono::milliseconds kHideDelay{120};
    static constexpr std::chrono::milliseconds kShownAfterChange{1500};
    static constexpr int kStepPercent = 5;  // one wheel notch
    static constexpr int kWheelNotch = 120; // angle delta of one notch, in eighths of a degree

    using SetVolume = std::function<void(double volume)>;

    VolumeControlModel(platform::Clock &clock, SetVolume setVolume, QObject *parent = nullptr);
    ~VolumeControlModel() override;

    bool overlayVisible() const { return m_overlayVisible; }
    double value() const { return m_value; }
    // The level as a whole percentage, 0 to 100.
    int percent() const;

    // The volume `steps` wheel notches (or key presses) from `volume`, up for positive steps:
    // each step goes to the next multiple of kStepPercent in its direction, within [0, 1].
    static double steppedVolume(double volume, int steps);

    // The playback state's volume at each change; the slider takes it when it differs.
    void setInputVolume(double volume);

    Q_INVOKABLE void setIconHovered(bool hovered);
    Q_INVOKABLE void setOverlayHovered(bool hovered);
    // The slider moved: applied (and saved) at once.
    Q_INVOKABLE void setValueFromSlider(double value);
    // The wheel turned over the icon or the panel: `angleDelta` in eighths of a degree, positive
    // away from the user. Fine-grained deltas (touchpads) add up to whole notches.
    Q_INVOKABLE void wheel(int angleDelta);
    // `steps` notches at once (keys): applied like the wheel.
    Q_INVOKABLE void step(int steps);

Q_SIGNALS:
    void overlayVisibleChanged();
    void valueChanged();

private:
    void scheduleHide(std::chrono::milliseconds delay = kHideDelay);
    void cancelHide();
    void setOverlayVisible(bool visible);

    platform::Clock &m_clock;
    SetVolume m_setVolume;
    std::unique_ptr<platform::Timer> m_hideTimer;
    bool m_overlayVisible = false;
    bool m_hoveringIcon = false;
    bool m_hoveringOverlay = false;
    double m_value = 1.0;
    bool m_inputSeen = false; // the first input volume is the restored one: it opens nothing
    int m_wheelRest = 0;      // angle delta short of a whole notch
};

} // namespace ondrel::screens
