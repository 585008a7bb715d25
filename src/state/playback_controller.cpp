#include "playback_controller.h"

#include "platform/native_file_name.h"
#include "config/log_categories.h"
#include "platform/clock.h"
#include "platform/start_detached.h"
#include "platform/path_rules.h"
#include "services/audio/ondrel_audio_handler.h"
#include "services/library/storage_root.h"
#include "services/library/storage_service.h"
#include "state/library_controller.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace ondrel::state {

using namespace std::chrono_literals;
using models::PlaybackScope;
using models::RepeatMode;
using models::Track;
using services::StorageService;

namespace {

std::optional<QString> storagePathOf(const LibraryState &library)
{
    if (!library.storage)
        return std::nullopt;
    return library.storage->path;
}

// A track's file as an engine source: below a POSIX storage folder the folder is shared and
// the stored path kept as it is (a long queue holds one source per track).
services::AudioSource sourceOf(const services::StorageRoot &root, const Track &track)
{
    if (const std::optional<QString> folder = root.sharedFolderFor(track.path))
        return services::AudioSource{track.path, track.id, *folder};
    return services::AudioSource{root.resolveOrKeep(track.path), track.id};
}

// The selected storage with the library's path rules.
services::StorageRoot storageRootOf(const LibraryController &library)
{
    return services::StorageRoot(storagePathOf(library.state()), library.trackPaths().rules());
}

std::optional<QString> artworkOf(const services::StorageRoot &root, const Track &track)
{
    return track.artworkPath ? root.resolve(*track.artworkPath) : std::nullopt;
}

} // namespace

QList<qint64> idsOf(const QList<Track> &tracks)
{
    QList<qint64> ids;
    ids.reserve(tracks.size());
    for (const Track &track : tracks)
        ids.append(track.id);
    return ids;
}

QList<Track> tracksFromQueueIds(const QList<Track> &playable, const QList<qint64> &ids)
{
    // The usual saved queue is the scope in its own order: then it shares the scope's list.
    if (ids.size() == playable.size()
        && std::equal(ids.cbegin(), ids.cend(), playable.cbegin(),
                      [](qint64 id, const Track &track) { return id == track.id; }))
        return playable;
    QHash<qint64, qsizetype> byId;
    byId.reserve(playable.size());
    for (qsizetype i = 0; i < playable.size(); ++i)
        byId.insert(playable[i].id, i);
    QList<Track> queue;
    queue.reserve(ids.size());
    for (qint64 id : ids) {
        const auto it = byId.constFind(id);
        if (it != byId.constEnd())
            queue.append(playable[*it]);
    }
    return queue;
}

int resolveIndex(const models::LibraryContext &context, qsizetype queueSize)
{
    if (queueSize == 0)
        return 0;
    return int(std::clamp<qint64>(context.currentIndex, 0, queueSize - 1));
}

PlaybackController::PlaybackController(LibraryController &library, services::OndrelAudioHandler &handler,
                                       QObject *parent)
    : QObject(parent), m_library(library), m_handler(handler)
{
    m_handler.setTrackPathResolver([this](const Track &track) { return resolveTrackPath(track); });
    m_handler.setArtworkPathResolver([this](const Track &track) { return resolveArtworkPath(track); });
    // The same rules with the storage path of this moment, for a long queue built on workers.
    m_handler.setResolverSnapshot([this] {
        const services::StorageRoot root = storageRootOf(m_library);
        return services::OndrelAudioHandler::QueueResolvers{
            [root](const Track &track) { return root.resolveOrKeep(track.path); },
            [root](const Track &track) { return artworkOf(root, track); }, root.key(),
            [root](const Track &track) { return sourceOf(root, track); }};
    });
    runDetached(m_handler.setVolume(m_state.volume), "Setting the volume failed:");
    m_handler.setOnMissingFile([this](const QString &) { onMissingFile(); });
    m_resumeTimer = m_library.clock().createTimer();
    connect(m_resumeTimer.get(), &platform::Timer::timeout, this,
            [this] { runDetached(rememberPosition(), "Saving the playback context failed:"); });
    bindStreams();
    // Queued: the reaction writes the context, which emits the library state again; doing that
    // inside the library's own emission would re-enter it. The arguments are copied at emission.
    connect(&m_library, &LibraryController::stateChanged, this, &PlaybackController::onLibraryChanged,
            Qt::QueuedConnection);
}

PlaybackController::~PlaybackController()
{
    dispose();
    m_handler.setTrackPathResolver({});
    m_handler.setArtworkPathResolver({});
    m_handler.setResolverSnapshot({});
    m_handler.setOnMissingFile({});
}

void PlaybackController::dispose()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_streams))
        disconnect(connection);
    m_streams.clear();
}

void PlaybackController::setState(PlaybackViewState next)
{
    if (next == m_state)
        return;
    PlaybackViewState previous = std::exchange(m_state, std::move(next));
    // Listeners get their own copy: one that changes the state while being told of it must
    // not change what the listeners after it are told.
    const auto current = m_state;
    Q_EMIT stateChanged(current, previous);
    if (current.isPlaying && !previous.isPlaying) {
        m_resumeTimer->start(kResumeSaveInterval);
    } else if (!current.isPlaying && previous.isPlaying) {
        m_resumeTimer->stop();
        // Paused (by the player, the media controls or the end of the queue): written now.
        runDetached(rememberPosition(), "Saving the playback context failed:");
    }
}

void PlaybackController::runDetached(QCoro::Task<> task, const char *what)
{
    platform::startDetached(std::move(task), lcPlayback, what);
}

QCoro::Task<> PlaybackController::forcedRescan() { co_await m_library.rescan(true); }

// ---- Streams from the handler ----

void PlaybackController::bindStreams()
{
    using platform::BaseAudioHandler;
    using services::OndrelAudioHandler;
    m_streams << connect(&m_handler, &BaseAudioHandler::playbackStateChanged, this,
                         [this](const platform::PlaybackState &playback) {
                             PlaybackViewState next = m_state;
                             next.isPlaying = playback.playing;
                             setState(std::move(next));
                         });
    m_streams << connect(&m_handler, &BaseAudioHandler::mediaItemChanged, this,
                         [this](const std::optional<platform::MediaItem> &item) {
                             if (!item)
                                 return;
                             const QVariant id = item->extras.value(QStringLiteral("trackId"));
                             if (id.isValid())
                                 onMediaItemChanged(id.value<qint64>());
                         });
    // A volume set from outside (the system's media controls) is kept like the player's own.
    m_streams << connect(&m_handler, &BaseAudioHandler::volumeChanged, this, [this](double volume) {
        if (volume == m_state.volume)
            return;
        PlaybackViewState next = m_state;
        next.volume = volume;
        setState(std::move(next));
        runDetached(updateContext({.volume = volume}), "Saving the playback context failed:");
    });
    // Repeat and shuffle asked for by the system's media controls take the player's own toggles,
    // so the state and the saved context follow; a request for the current value does nothing.
    m_streams << connect(
        &m_handler, &BaseAudioHandler::repeatModeRequested, this, [this](platform::MediaRepeatMode mode) {
            const RepeatMode wanted = mode == platform::MediaRepeatMode::one ? RepeatMode::one : RepeatMode::all;
            if (wanted != m_handler.repeatMode())
                runDetached(toggleRepeat(), "Toggle repeat failed:");
        });
    m_streams << connect(&m_handler, &BaseAudioHandler::shuffleRequested, this, [this](bool enabled) {
        if (enabled != m_handler.shuffleEnabled())
            runDetached(toggleShuffle(), "Toggle shuffle failed:");
    });
    m_streams << connect(&m_handler, &OndrelAudioHandler::itemUnplayable, this, &PlaybackController::trackUnplayable);
    m_streams << connect(&m_handler, &OndrelAudioHandler::positionChanged, this,
                         [this](std::chrono::milliseconds position) {
                             // Only playback moves the resume point: the position an engine
                             // reads back after a load or a seek while paused does not.
                             if (m_state.isPlaying && position != m_state.position)
                                 m_positionMoved = true;
                             PlaybackViewState next = m_state;
                             next.position = position;
                             setState(std::move(next));
                         });
    m_streams << connect(&m_handler, &OndrelAudioHandler::durationChanged, this,
                         [this](std::optional<std::chrono::milliseconds> duration) {
                             if (!duration)
                                 return;
                             PlaybackViewState next = m_state;
                             next.duration = duration;
                             setState(std::move(next));
                         });
}

void PlaybackController::onMediaItemChanged(qint64 trackId)
{
    const std::optional<Track> track = libraryTrack(trackId);
    if (!track)
        return;
    const int index = int(m_state.queueIds.indexOf(trackId));
    if (!m_state.queueIds.isEmpty() && index == -1)
        return;
    const bool otherTrack = !m_state.currentTrack || m_state.currentTrack->id != trackId;
    PlaybackViewState next = m_state;
    next.currentTrack = track;
    if (index != -1)
        next.currentIndex = index;
    const int currentIndex = next.currentIndex;
    if (otherTrack)
        forgetPosition();
    setState(std::move(next));
    // A resume point belongs to its track: another current track starts at its beginning.
    const std::optional<models::ResumePoint> &resume = m_library.latestContext().resume;
    ContextChange change{.currentIndex = currentIndex, .lastPlayedTrackId = trackId};
    if (resume && resume->trackId != trackId)
        change.resume = ContextChange::noResume();
    runDetached(updateContext(std::move(change)), "Saving the playback context failed:");
}

void PlaybackController::onMissingFile()
{
    ++m_missingFileReports;
    runDetached(forcedRescan(), "Scan failed:");
    PlaybackViewState next = m_state;
    next.currentTrack.reset();
    next.isPlaying = false;
    next.position = 0ms;
    next.duration.reset();
    setState(std::move(next));
    runDetached(updateContext({.lastPlayedTrackId = ContextChange::cleared()}), "Saving the playback context failed:");
}

// ---- Paths ----

std::optional<QString> PlaybackController::storagePath() const { return storagePathOf(m_library.state()); }

QString PlaybackController::resolveTrackPath(const Track &track) const
{
    return storageRootOf(m_library).resolveOrKeep(track.path);
}

std::optional<QString> PlaybackController::resolveArtworkPath(const Track &track) const
{
    return artworkOf(storageRootOf(m_library), track);
}

bool PlaybackController::isLocallyPresent(const Track &track) const
{
    if (track.hasLocalFile)
        return true;
    const QString path = resolveTrackPath(track);
    if (StorageService::isDocumentProviderPath(path))
        return false;
    return platform::NativeFileName::isFile(path);
}

QList<Track> PlaybackController::playableTracks(const QList<Track> &tracks) const
{
    // Usually every track is playable: the list is then shared instead of copied.
    qsizetype firstMissing = 0;
    while (firstMissing < tracks.size() && isLocallyPresent(tracks.at(firstMissing)))
        ++firstMissing;
    if (firstMissing == tracks.size())
        return tracks;
    QList<Track> result;
    result.reserve(tracks.size() - 1);
    result.append(tracks.constBegin(), tracks.constBegin() + firstMissing);
    for (qsizetype i = firstMissing + 1; i < tracks.size(); ++i)
        if (isLocallyPresent(tracks.at(i)))
            result.append(tracks.at(i));
    return result;
}

QList<Track> PlaybackController::playableTracksForScope(const PlaybackScope &scope) const
{
    return playableTracks(m_library.orderedTracksForScope(scope));
}

std::optional<Track> PlaybackController::libraryTrack(qint64 id) const
{
    for (const Track &track : m_library.state().tracks)
        if (track.id == id)
            return track;
    return std::nullopt;
}

QCoro::Task<bool> PlaybackController::ensureTrackAvailable(Track track, QString path)
{
    if (!StorageService::isDocumentProviderPath(path) && platform::NativeFileName::isFile(path))
        co_return true;
    if (!m_fetchMissingTrack)
        co_return false;
    co_return co_await m_fetchMissingTrack(std::move(track));
}

// ---- Context ----

QCoro::Task<> PlaybackController::updateContext(ContextChange change)
{
    models::LibraryContext context = m_library.latestContext();
    if (change.scope)
        context.scope = *change.scope;
    if (change.queueIds)
        context.queueIds = *change.queueIds;
    if (change.currentIndex)
        context.currentIndex = *change.currentIndex;
    if (change.repeatMode)
        context.repeatMode = *change.repeatMode;
    if (change.shuffleEnabled)
        context.shuffleEnabled = *change.shuffleEnabled;
    if (change.lastPlayedTrackId)
        context.lastPlayedTrackId = *change.lastPlayedTrackId;
    if (change.volume)
        context.volume = *change.volume;
    if (change.resume)
        context.resume = *change.resume;
    co_await m_library.updateContext(std::move(context));
}

QCoro::Task<> PlaybackController::rememberPosition()
{
    if (!m_positionMoved || !m_state.currentTrack)
        co_return;
    m_positionMoved = false;
    const models::ResumePoint point{m_state.currentTrack->id, qint64(std::max(m_state.position, 0ms).count())};
    QCoro::Task<> write = updateContext({.resume = std::optional<models::ResumePoint>(point)});
    co_await std::move(write);
}

std::optional<models::ResumePoint> PlaybackController::resumeFor(const models::LibraryContext &context,
                                                                 const Track &track) const
{
    const std::optional<models::ResumePoint> &point = context.resume;
    if (!point || point->trackId != track.id || point->positionMs <= 0)
        return std::nullopt;
    // A position at or past the end would only end the track (a file replaced by a shorter one).
    if (track.durationMs && *track.durationMs > 0 && point->positionMs >= *track.durationMs)
        return std::nullopt;
    return point;
}

} // namespace ondrel::state
