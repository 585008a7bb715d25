#pragma once

#include "platform/media_session.h"

#include <QDBusConnection>
#include <QVariantMap>

#include <memory>

namespace ondrel::platform {

class MprisPlayerAdaptor;

// The Linux media session: an MPRIS service (org.mpris.MediaPlayer2 and .Player at
// /org/mpris/MediaPlayer2) under the bus name "org.mpris.MediaPlayer2.ondrel", so media keys,
// desktop shells and playerctl drive the player. When that name is taken (a second instance)
// it uses "org.mpris.MediaPlayer2.ondrel.instance<pid>". Without a session bus, attach()
// returns false and the player runs without system media controls.
//
// Ownership: owns the exported object and its adaptors; does not own the handler, which must
// outlive the session. Threads: UI thread only (Qt delivers bus calls on that thread).
class MprisMediaSession final : public MediaSession
{
public:
    static constexpr const char *serviceName = "org.mpris.MediaPlayer2.ondrel";
    static constexpr const char *objectPath = "/org/mpris/MediaPlayer2";

    explicit MprisMediaSession(QDBusConnection connection = QDBusConnection::sessionBus());
    ~MprisMediaSession() override;

    bool attach(BaseAudioHandler &handler, const MediaSessionConfig &config) override;
    bool isActive() const override { return m_active; }
    QString registeredName() const { return m_name; }

private:
    void publishChanges();

    QDBusConnection m_connection;
    std::unique_ptr<QObject> m_root;
    MprisPlayerAdaptor *m_player = nullptr; // owned by m_root
    QVariantMap m_lastProperties;
    QString m_name;
    bool m_active = false;
};

} // namespace ondrel::platform
