#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkReply;

namespace ondrel::platform {
class Clock;
class Timer;
} // namespace ondrel::platform

namespace ondrel::services {

// Watches one reply through its three phases and aborts it when a phase's time-out passes:
// connecting (until the connection is up: TLS established, the request head written or body
// bytes sent), sending (until the whole body is sent; restarted by upload progress) and
// receiving (restarted by every piece of the answer). Timers come from the injected clock.
// UI thread; lives no longer than the reply.
class ReplyTimeouts
{
public:
    struct Limits
    {
        std::chrono::milliseconds connect{10'000};
        std::chrono::milliseconds send{20'000};
        std::chrono::milliseconds receive{20'000};
    };

    // `peer` names the other side in the time-out messages ("the sync service").
    ReplyTimeouts(QNetworkReply &reply, qint64 bodySize, platform::Clock &clock, const Limits &limits, QString peer);
    ~ReplyTimeouts();
    ReplyTimeouts(const ReplyTimeouts &) = delete;
    ReplyTimeouts &operator=(const ReplyTimeouts &) = delete;

    // The message of the time-out that aborted the reply, if one did.
    std::optional<QString> expired() const { return m_expired; }

private:
    enum class Phase { Connecting, Sending, Receiving };

    void enter(Phase phase);
    void connected();
    void progressWhileSending();
    void expire();

    QObject m_context;
    QNetworkReply *m_reply;
    bool m_bodyPending;
    Limits m_limits;
    QString m_peer;
    std::unique_ptr<platform::Timer> m_timer;
    Phase m_phase = Phase::Connecting;
    std::optional<QString> m_expired;
};

} // namespace ondrel::services
