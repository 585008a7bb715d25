#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

namespace ondrel::platform {
class Clock;
class Timer;
} // namespace ondrel::platform

namespace ondrel::screens {

// The track list's own scrollbar thumb (the toolkit's is switched off): shown while the list
// scrolls and hidden a moment after. A scroll start, a scroll update or a scroll by the user
// shows it and (re)starts a hide timer of kHideWhileScrolling; the end of a scroll (re)starts
// it with kHideAfterScroll. Owned by the home screen's view-model; UI thread only.
class ScrollbarThumbModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the home screen's view-model")
    Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)
public:
    static constexpr std::chrono::milliseconds kHideWhileScrolling{850};
    static constexpr std::chrono::milliseconds kHideAfterScroll{520};

    explicit ScrollbarThumbModel(platform::Clock &clock, QObject *parent = nullptr);
    ~ScrollbarThumbModel() override;

    bool visible() const { return m_visible; }

    Q_INVOKABLE void scrollStarted() { show(kHideWhileScrolling); }
    Q_INVOKABLE void scrolled() { show(kHideWhileScrolling); }
    Q_INVOKABLE void scrollEnded();

Q_SIGNALS:
    void visibleChanged();

private:
    void show(std::chrono::milliseconds hideAfter);
    void restartHideTimer(std::chrono::milliseconds delay);
    void setVisible(bool visible);

    platform::Clock &m_clock;
    std::unique_ptr<platform::Timer> m_hideTimer;
    bool m_visible = false;
};

} // namespace ondrel::screens
