#include "mpris_adaptors.h"

#include "config/log_categories.h"
#include "platform/start_detached.h"
#include "platform/media_session.h"

#include <QCoroTask>

namespace ondrel::platform {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Runs a handler action started from the bus; its failure is logged, never thrown at Qt.
void run(QCoro::Task<> action) { platform::startDetached(std::move(action), lcPlayback, "Media control failed:"); }

qlonglong toMicros(milliseconds value) { return std::chrono::duration_cast<microseconds>(value).count(); }

} // namespace

void MprisRootAdaptor::Raise() { m_handler.requestRaise(); }
void MprisRootAdaptor::Quit() { m_handler.requestQuit(); }

MprisPlayerAdaptor::MprisPlayerAdaptor(QObject *parent, BaseAudioHandler &handler)
    : QDBusAbstractAdaptor(parent), m_handler(handler)
{
    connect(&handler, &BaseAudioHandler::seeked, this, [this](milliseconds p) { Q_EMIT Seeked(toMicros(p)); });
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    const PlaybackState &state = m_handler.playbackState();
    if (state.playing)
        return QStringLiteral("Playing");
    if (!m_handler.mediaItem())
        return QStringLiteral("Stopped");
    return QStringLiteral("Paused");
}

QDBusObjectPath MprisPlayerAdaptor::currentTrackId() const
{
    const auto &item = m_handler.mediaItem();
    bool numeric = false;
    if (item)
        item->id.toLongLong(&numeric);
    if (!numeric || item->id.startsWith(QLatin1Char('-')))
        return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    return QDBusObjectPath(QStringLiteral("/app/ondrel/track/") + item->id);
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    const auto &item = m_handler.mediaItem();
    if (!item)
        return {};
    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(currentTrackId()));
    map.insert(QStringLiteral("xesam:title"), item->title);
    if (!item->artist.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), QStringList{item->artist});
    if (item->duration)
        map.insert(QStringLiteral("mpris:length"), toMicros(*item->duration));
    if (item->artUri)
        map.insert(QStringLiteral("mpris:artUrl"), item->artUri->toString());
    return map;
}

double MprisPlayerAdaptor::volume() const { return m_handler.volume(); }

void MprisPlayerAdaptor::setVolume(double volume) { run(m_handler.setVolume(volume)); }

qlonglong MprisPlayerAdaptor::position() const { return toMicros(m_handler.position()); }

bool MprisPlayerAdaptor::canGoNext() const { return !m_handler.queue().isEmpty(); }

bool MprisPlayerAdaptor::canPlay() const { return m_handler.mediaItem().has_value(); }

bool MprisPlayerAdaptor::canSeek() const
{
    const auto &item = m_handler.mediaItem();
    return item && item->duration.has_value();
}

QString MprisPlayerAdaptor::loopStatus() const
{
    return m_handler.playbackState().repeatMode == MediaRepeatMode::one ? QStringLiteral("Track")
                                                                        : QStringLiteral("Playlist");
}

void MprisPlayerAdaptor::setLoopStatus(const QString &status)
{
    if (status == QLatin1String("Track"))
        m_handler.requestRepeatMode(MediaRepeatMode::one);
    else if (status == QLatin1String("Playlist"))
        m_handler.requestRepeatMode(MediaRepeatMode::all);
}

bool MprisPlayerAdaptor::shuffle() const { return m_handler.playbackState().shuffleEnabled; }

void MprisPlayerAdaptor::setShuffle(bool enabled) { m_handler.requestShuffle(enabled); }

QVariantMap MprisPlayerAdaptor::changeableProperties() const
{
    return {{QStringLiteral("PlaybackStatus"), playbackStatus()},
            {QStringLiteral("Metadata"), metadata()},
            {QStringLiteral("Volume"), volume()},
            {QStringLiteral("CanGoNext"), canGoNext()},
            {QStringLiteral("CanGoPrevious"), canGoNext()},
            {QStringLiteral("CanPlay"), canPlay()},
            {QStringLiteral("CanPause"), canPlay()},
            {QStringLiteral("CanSeek"), canSeek()},
            {QStringLiteral("LoopStatus"), loopStatus()},
            {QStringLiteral("Shuffle"), shuffle()}};
}

void MprisPlayerAdaptor::Next() { run(m_handler.skipToNext()); }
void MprisPlayerAdaptor::Previous() { run(m_handler.skipToPrevious()); }
void MprisPlayerAdaptor::Pause() { run(m_handler.pause()); }
void MprisPlayerAdaptor::Play() { run(m_handler.play()); }
void MprisPlayerAdaptor::Stop() { run(m_handler.pause()); } // the queue stays; stopping is pausing here

void MprisPlayerAdaptor::PlayPause() { run(m_handler.playbackState().playing ? m_handler.pause() : m_handler.play()); }

void MprisPlayerAdaptor::Seek(qlonglong Offset)
{
    const milliseconds target = std::max(
        milliseconds(0), m_handler.position() + std::chrono::duration_cast<milliseconds>(microseconds(Offset)));
    const auto &item = m_handler.mediaItem();
    if (item && item->duration && target > *item->duration) {
        run(m_handler.skipToNext()); // MPRIS: seeking past the end acts like Next
        return;
    }
    run(m_handler.seek(target));
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &TrackId, qlonglong Position)
{
    if (TrackId != currentTrackId() || Position < 0)
        return;
    const auto &item = m_handler.mediaItem();
    const milliseconds target = std::chrono::duration_cast<milliseconds>(microseconds(Position));
    if (item && item->duration && target > *item->duration)
        return;
    run(m_handler.seek(target));
}

void MprisPlayerAdaptor::OpenUri(const QString &) {}

} // namespace ondrel::platform
