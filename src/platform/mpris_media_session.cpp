/*
 * Exports the player on the session bus and tells listeners which of its properties changed.
 * attach() builds one object carrying two adaptors, exports it, claims a bus name and connects
 * four handler signals to publishChanges(), which compares a fresh snapshot with the last one.
 * m_active is set once all of that succeeded, and the destructor withdraws the object and name
 * only then.
 */
#include "mpris_media_session.h"

#include "config/log_categories.h"
#include "platform/mpris_adaptors.h"

#include <QCoreApplication>
#include <QDBusMessage>

namespace ondrel::platform {

MprisMediaSession::MprisMediaSession(QDBusConnection connection) : m_connection(std::move(connection)) {}

MprisMediaSession::~MprisMediaSession()
{
    if (!m_active)
        return;
    m_connection.unregisterObject(QLatin1String(objectPath));
    m_connection.unregisterService(m_name);
}

bool MprisMediaSession::attach(BaseAudioHandler &handler, const MediaSessionConfig &)
{
    if (m_active)
        return true;
    if (!m_connection.isConnected()) {
        qCWarning(lcPlayback) << "No session bus: system media controls are off";
        return false;
    }
    m_root = std::make_unique<QObject>();
    new MprisRootAdaptor(m_root.get(), handler);
    m_player = new MprisPlayerAdaptor(m_root.get(), handler);
    // Exported before the name is claimed, so a client that sees the name appear already finds the
    // object there.
    if (!m_connection.registerObject(QLatin1String(objectPath), m_root.get(), QDBusConnection::ExportAdaptors)) {
        qCWarning(lcPlayback) << "Could not export the media controls:" << m_connection.lastError().message();
        m_root.reset();
        return false;
    }
    m_name = QLatin1String(serviceName);
    if (!m_connection.registerService(m_name)) {
        // m_name still holds the plain name, so process 4242 asks for
        // "org.mpris.MediaPlayer2.ondrel.instance4242".
        m_name += QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
        if (!m_connection.registerService(m_name)) {
            qCWarning(lcPlayback) << "Could not take a media-controls bus name:" << m_connection.lastError().message();
            m_connection.unregisterObject(QLatin1String(objectPath));
            m_root.reset();
            return false;
        }
    }
    m_active = true;
    m_lastProperties = m_player->changeableProperties();
    // m_root is the context object, so these connections end with it and the captured `this` is
    // not called afterwards.
    QObject::connect(&handler, &BaseAudioHandler::playbackStateChanged, m_root.get(), [this] { publishChanges(); });
    QObject::connect(&handler, &BaseAudioHandler::mediaItemChanged, m_root.get(), [this] { publishChanges(); });
    QObject::connect(&handler, &BaseAudioHandler::queueChanged, m_root.get(), [this] { publishChanges(); });
    QObject::connect(&handler, &BaseAudioHandler::volumeChanged, m_root.get(), [this] { publishChanges(); });
    return true;
}

void MprisMediaSession::publishChanges()
{
    const QVariantMap now = m_player->changeableProperties();
    QVariantMap changed;
    // A key missing from the last snapshot compares as an invalid QVariant, so a new property with
    // a valid value counts as changed.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (m_lastProperties.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    m_lastProperties = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QLatin1String(objectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // The third argument lists properties announced without a value; it stays empty because the
    // new values are sent along.
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    m_connection.send(signal);
}

} // namespace ondrel::platform
