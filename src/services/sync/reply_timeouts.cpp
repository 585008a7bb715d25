/*
 * Limits how long a network reply may go without progress. The reply's signals move a phase
 * forward, and enter() restarts the one shared timer with that phase's limit, so each sign of
 * progress buys a full new limit. When the timer fires, expire() stores a message that fits the
 * phase and aborts the reply; the owner reads it through expired() after the reply has finished.
 */
#include "reply_timeouts.h"

#include "platform/clock.h"

#include <QNetworkReply>

namespace ondrel::services {

namespace {

// 20000 ms gives "20" and 1500 ms gives "1.5", as QString::number writes no trailing zeros here.
QString seconds(std::chrono::milliseconds duration)
{
    return QString::number(static_cast<double>(duration.count()) / 1000.0);
}

} // namespace

ReplyTimeouts::ReplyTimeouts(QNetworkReply &reply, qint64 bodySize, platform::Clock &clock, const Limits &limits,
                             QString peer)
    : m_reply(&reply), m_bodyPending(bodySize > 0), m_limits(limits), m_peer(std::move(peer)),
      m_timer(clock.createTimer())
{
    m_timer->setSingleShot(true);
    // Connections live as long as this object (their context), not as long as the reply.
    QObject::connect(m_timer.get(), &platform::Timer::timeout, &m_context, [this] { expire(); });
    QObject::connect(&reply, &QNetworkReply::encrypted, &m_context, [this] { connected(); });
    // Emitted once the request head is written; a body may still be on its way.
    QObject::connect(&reply, &QNetworkReply::requestSent, &m_context, [this] { connected(); });
    QObject::connect(&reply, &QNetworkReply::uploadProgress, &m_context, [this](qint64 sent, qint64 total) {
        // Qt reports an unknown total as -1, which leaves the body pending.
        if (sent > 0 && total > 0 && sent >= total)
            m_bodyPending = false;
        if (sent > 0)
            progressWhileSending();
    });
    QObject::connect(&reply, &QNetworkReply::metaDataChanged, &m_context, [this] { enter(Phase::Receiving); });
    QObject::connect(&reply, &QNetworkReply::readyRead, &m_context, [this] { enter(Phase::Receiving); });
    QObject::connect(&reply, &QNetworkReply::downloadProgress, &m_context, [this](qint64 received, qint64) {
        if (received > 0)
            enter(Phase::Receiving);
    });
    QObject::connect(&reply, &QNetworkReply::finished, &m_context, [this] { m_timer->stop(); });
    enter(Phase::Connecting);
}

ReplyTimeouts::~ReplyTimeouts() = default;

void ReplyTimeouts::enter(Phase phase)
{
    m_phase = phase;
    switch (phase) {
    case Phase::Connecting:
        m_timer->start(m_limits.connect);
        break;
    case Phase::Sending:
        m_timer->start(m_limits.send);
        break;
    case Phase::Receiving:
        m_timer->start(m_limits.receive);
        break;
    }
}

void ReplyTimeouts::connected()
{
    // Both the TLS handshake and the written request head report here; only the first one leaves
    // Connecting, so the second cannot restart a later phase.
    if (m_phase == Phase::Connecting)
        enter(m_bodyPending ? Phase::Sending : Phase::Receiving);
}

void ReplyTimeouts::progressWhileSending()
{
    // Upload progress that arrives after the answer has begun must not pull the phase back to
    // Sending.
    if (m_phase != Phase::Receiving)
        enter(m_bodyPending ? Phase::Sending : Phase::Receiving);
}

void ReplyTimeouts::expire()
{
    if (m_reply->isFinished())
        return;
    switch (m_phase) {
    case Phase::Connecting:
        m_expired = QStringLiteral("Connecting to %1 timed out after %2 s.").arg(m_peer, seconds(m_limits.connect));
        break;
    case Phase::Sending:
        m_expired =
            QStringLiteral("Sending the request to %1 timed out after %2 s.").arg(m_peer, seconds(m_limits.send));
        break;
    case Phase::Receiving:
        m_expired =
            QStringLiteral("Receiving the answer of %1 timed out after %2 s.").arg(m_peer, seconds(m_limits.receive));
        break;
    }
    // Aborting emits finished(), which can resume the code that waits for the reply, so the
    // message is stored before this call and no member is touched after it.
    m_reply->abort();
}

} // namespace ondrel::services
