#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

namespace ondrel::platform {
class Clock;
class Timer;
} // namespace ondrel::platform

namespace ondrel::components {

// The tint of the playing row: 0 when not active (not the current row), a steady kLow when
// active but paused, and while playing a swing between kLow and kHigh, kHalfPeriod up and
// kHalfPeriod down with an ease-in-out curve. The animation runs on the injected clock only
// while active and playing. UI thread only.
class PulseHighlight : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool playing READ playing WRITE setPlaying NOTIFY playingChanged)
    Q_PROPERTY(double intensity READ intensity NOTIFY intensityChanged)
public:
    static constexpr double kLow = 0.2;
    static constexpr double kHigh = 0.4;
    static constexpr std::chrono::milliseconds kHalfPeriod{2000};
    static constexpr std::chrono::milliseconds kFrame{16};

    // For QML: the clock comes from the engine's container in classBegin().
    explicit PulseHighlight(QObject *parent = nullptr);
    PulseHighlight(platform::Clock &clock, QObject *parent = nullptr);
    ~PulseHighlight() override;

    void classBegin() override;
    void componentComplete() override {}

    // The intensity for a curve value in [0, 1].
    static double intensityFor(bool active, bool playing, double curveValue);
    // The eased curve value `elapsed` after the animation started (forwards, then backwards).
    static double curveAt(std::chrono::milliseconds elapsed);

    bool active() const { return m_active; }
    bool playing() const { return m_playing; }
    void setActive(bool active);
    void setPlaying(bool playing);
    double intensity() const;
    bool isAnimating() const;

Q_SIGNALS:
    void activeChanged();
    void playingChanged();
    void intensityChanged();

private:
    void update();
    void tick();

    platform::Clock *m_clock = nullptr;
    std::unique_ptr<platform::Timer> m_timer;
    bool m_active = false;
    bool m_playing = false;
    qint64 m_startedMs = 0;
    double m_curve = 0.0;
};

} // namespace ondrel::components
