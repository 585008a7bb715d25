#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ondrel::platform {
class Clock;
class Timer;
} // namespace ondrel::platform

namespace ondrel::screens {

// The player card's seek bar: where a tap or a drag seeks, and when. A tap near the filled end
// (within kGrabRadius pixels) does nothing; elsewhere it seeks at once. A drag that starts near
// the filled end grabs it: the bar follows the pointer and seeks each time the pointer has
// rested for kSeekDelay, and once more at the end when a seek is still pending. A drag that
// starts elsewhere seeks once at its start and ignores the movement. Positions are in the
// bar's own pixels. Owned by PlayerCardViewModel; UI thread only.
class SeekBarModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the player card's view-model")
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(double displayProgress READ displayProgress NOTIFY changed)
    Q_PROPERTY(bool isDragging READ isDragging NOTIFY changed)
    Q_PROPERTY(double barWidth READ barWidth WRITE setBarWidth NOTIFY changed)
public:
    static constexpr std::chrono::milliseconds kSeekDelay{140};
    static constexpr double kGrabRadius = 28.0;

    using Seek = std::function<void(std::chrono::milliseconds position)>;

    SeekBarModel(platform::Clock &clock, Seek seek, QObject *parent = nullptr);
    ~SeekBarModel() override;

    // The card's values at each change of the playback state.
    void setInputs(bool enabled, double progress, std::chrono::milliseconds duration);

    bool enabled() const { return m_enabled; }
    double progress() const { return m_progress; }
    // The filled part: the drag fraction while dragging, else the progress (0 when disabled).
    double displayProgress() const;
    bool isDragging() const { return m_isDragging; }
    std::optional<double> dragFraction() const { return m_dragFraction; }
    std::optional<double> pendingSeekFraction() const { return m_pendingFraction; }
    double barWidth() const { return m_barWidth; }
    void setBarWidth(double width);

    bool isNearCurrentPosition(double x) const;
    double fractionFromDx(double x) const;

    Q_INVOKABLE void tapDown(double x);
    Q_INVOKABLE void dragStart(double x);
    Q_INVOKABLE void dragUpdate(double x);
    // Also for a cancelled drag.
    Q_INVOKABLE void dragEnd();

    void scheduleSeek(double fraction);
    void flushSeek();
    void seekToFraction(double fraction);

Q_SIGNALS:
    void changed();

private:
    double clampX(double x) const;

    platform::Clock &m_clock;
    Seek m_seek;
    std::unique_ptr<platform::Timer> m_seekTimer;
    bool m_enabled = false;
    double m_progress = 0.0;
    std::chrono::milliseconds m_duration{0};
    bool m_isDragging = false;
    std::optional<double> m_dragFraction;
    double m_barWidth = 0.0;
    std::optional<double> m_pendingFraction;
};

} // namespace ondrel::screens
