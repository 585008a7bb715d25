#pragma once

#include "models/playback_context.h"
#include "models/playlist.h"
#include "models/track.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ondrel::services {
class OndrelAudioHandler;
}
namespace ondrel::platform {
class Timer;
}

namespace ondrel::state {

class LibraryController;
struct LibraryState;

// What the screens show of playback. A value: every change is a modified copy.
struct PlaybackViewState
{
    std::optional<models::Track> currentTrack;
    bool isPlaying = false;
    std::chrono::milliseconds position{0};
    std::optional<std::chrono::milliseconds> duration; // as reported by the engine
    bool shuffleEnabled = false;
    models::RepeatMode repeatMode = models::RepeatMode::all;
    models::PlaybackScope scope; // what the queue is built from
    QList<qint64> queueIds;      // in queue (scope) order, never shuffled
    int currentIndex = 0;        // into queueIds
    double volume = 1.0;         // [0.0, 1.0]

    static PlaybackViewState initial() { return {}; }
    bool operator==(const PlaybackViewState &) const = default;
};

// Turns the user's playback commands into calls on the audio handler, keeps the
// PlaybackViewState the home screen watches, writes what must survive a restart into the
// selected storage's playback context (LibraryController::updateContext, saved to
// "context.json"), and keeps the queue in step with the library: a new storage or a scope
// written anew restores the queue from the saved context; a changed track list rebuilds it
// from the scope. Queues hold playable tracks only (the file is on this device).
//
// Play requests are ordered by a serial: playTrack, playPlaylist and togglePlayPause take a
// new serial when they start and skip their remaining steps (queue load, play, state update)
// once a newer one has started, so only the newest request changes the state.
//
// The queue itself (what is loaded, the index, repeat, shuffle, volume and the random source of
// shuffle) belongs to the handler's PlayQueue: this controller decides from it and reports to the
// view state and the playback context, which are records of it for the screens and the file.
//
// Resume: where the current track stands is written into the context as its resume point when
// playback pauses (for any reason), every kResumeSaveInterval while playing, after a seek while
// paused, and when the application quits (rememberPosition) - only when playback or a seek has
// moved it since it was last written, never on every position tick. A new current track
// clears it. When a storage is opened, its current track is loaded paused at that point.
//
// Ownership: the handler and the library controller outlive this object (both are entries
// created before it, or main()'s handler). Threads: UI thread only; operations interleave at
// their waits, and the handler's streams may update the state at any wait point.
// Operations started from listeners (library changes, a missing file) are not awaited by
// anyone; their failures are logged in ondrel.playback.
class PlaybackController : public QObject
{
    Q_OBJECT
public:
    // Tries to bring a track's missing file onto this device; yields whether it is there now.
    using MissingTrackFetcher = std::function<QCoro::Task<bool>(models::Track track)>;

    // How often the position of a playing track is written down at most.
    static constexpr std::chrono::milliseconds kResumeSaveInterval{5000};

    PlaybackController(LibraryController &library, services::OndrelAudioHandler &handler, QObject *parent = nullptr);
    ~PlaybackController() override;

    const PlaybackViewState &state() const { return m_state; }

    QCoro::Task<> playTrack(models::Track track, models::PlaybackScope scope);
    QCoro::Task<> playPlaylist(models::Playlist playlist);
    // Rebuilds the queue from the scope without starting playback.
    QCoro::Task<> setScope(models::PlaybackScope scope);
    QCoro::Task<> togglePlayPause();
    // In shuffle mode a queue entry drawn uniformly by the play queue's random source (possibly
    // the current one).
    QCoro::Task<> nextTrack();
    // Within the first 6 s of a track the previous one (queue order), else restarts it.
    QCoro::Task<> previousTrack();
    QCoro::Task<> toggleRepeat();
    QCoro::Task<> toggleShuffle();
    QCoro::Task<> seek(std::chrono::milliseconds position);
    QCoro::Task<> setVolume(double volume);
    // Writes where the current track stands as the context's resume point, when playback or a
    // seek has moved it since it was last written (the application calls it when it quits: the
    // write is handed to the library's file worker before this returns to the event loop).
    QCoro::Task<> rememberPosition();
    // Stops following the handler's streams (the library listener ends with the object).
    void dispose();

    // The one place where playback may fetch a track's file from elsewhere (the linked
    // vault): the player installs DownloadOnPlay here. Without a fetcher a track whose file is
    // missing counts as not downloadable.
    void setMissingTrackFetcher(MissingTrackFetcher fetcher) { m_fetchMissingTrack = std::move(fetcher); }

    // Internal, public for tests: path rules against the selected storage.
    QString resolveTrackPath(const models::Track &track) const;
    std::optional<QString> resolveArtworkPath(const models::Track &track) const;
    bool isLocallyPresent(const models::Track &track) const;

Q_SIGNALS:
    void stateChanged(const ondrel::state::PlaybackViewState &next, const ondrel::state::PlaybackViewState &previous);
    // A track could not be played (a damaged or unreadable file); playback paused there.
    void trackUnplayable(const ondrel::models::Track &track);

private:
    // The fields a context write replaces; the others keep the library's current values.
    struct ContextChange
    {
        std::optional<models::PlaybackScope> scope = std::nullopt;
        std::optional<QList<qint64>> queueIds = std::nullopt;
        std::optional<int> currentIndex = std::nullopt;
        std::optional<models::RepeatMode> repeatMode = std::nullopt;
        std::optional<bool> shuffleEnabled = std::nullopt;
        std::optional<std::optional<qint64>> lastPlayedTrackId = std::nullopt; // a value of none clears it
        std::optional<double> volume = std::nullopt;
        std::optional<std::optional<models::ResumePoint>> resume = std::nullopt; // a value of none clears it

        static std::optional<std::optional<qint64>> cleared()
        {
            return std::optional<std::optional<qint64>>(std::in_place);
        }
        static std::optional<std::optional<models::ResumePoint>> noResume()
        {
            return std::optional<std::optional<models::ResumePoint>>(std::in_place);
        }
    };

    void bindStreams();
    void onMissingFile();
    void onMediaItemChanged(qint64 trackId);
    void onLibraryChanged(const LibraryState &next, const LibraryState &previous);
    QCoro::Task<> syncQueueWithScope();
    // By value: it outlives the signal. `resume`: load the current track at the context's resume
    // point (a storage opened, not a scope chosen again).
    QCoro::Task<> restoreFromContext(LibraryState library, bool resume);
    // Callers name the returned task before awaiting it: GCC 12 destroys temporaries built
    // inside a co_await expression (the ContextChange) twice.
    QCoro::Task<> updateContext(ContextChange change);
    // Starts `task` without waiting for it; a failure is logged with `what`.
    void runDetached(QCoro::Task<> task, const char *what);
    QCoro::Task<> forcedRescan();

    QList<models::Track> playableTracks(const QList<models::Track> &tracks) const;
    QList<models::Track> playableTracksForScope(const models::PlaybackScope &scope) const;
    QCoro::Task<bool> ensureTrackAvailable(models::Track track, QString path);
    // Stores the handler's current track and index in the state and the context (after a
    // skip through the handler).
    QCoro::Task<> adoptHandlerIndex(int missingFileReportsBefore);
    std::optional<models::Track> libraryTrack(qint64 id) const;
    std::optional<QString> storagePath() const;

    void setState(PlaybackViewState next);
    // A new current track starts at its beginning: nothing to resume until it moves.
    void forgetPosition() { m_positionMoved = false; }
    // The resume point for the track that has just become current (none: it starts at zero).
    std::optional<models::ResumePoint> resumeFor(const models::LibraryContext &context,
                                                 const models::Track &track) const;

    LibraryController &m_library;
    services::OndrelAudioHandler &m_handler;
    PlaybackViewState m_state;
    QList<QMetaObject::Connection> m_streams; // playback state, media item, position, duration
    int m_playRequestSerial = 0;
    // Orders queue rebuilds from the library (restore, sync): only the newest applies its result.
    int m_queueRebuildSerial = 0;
    // Counts the handler's missing-file reports, so a play step that met one does not
    // overwrite the reset it caused.
    int m_missingFileReports = 0;
    MissingTrackFetcher m_fetchMissingTrack;
    // Runs while playing: writes the resume point every kResumeSaveInterval.
    std::unique_ptr<platform::Timer> m_resumeTimer;
    // Playback or a seek moved the current track's position since it was last written.
    bool m_positionMoved = false;
};

// The ids of the tracks, in order.
QList<qint64> idsOf(const QList<models::Track> &tracks);
// A saved queue mapped onto the playable tracks: the tracks of `playable` in the order of
// `ids`; ids that are not playable are dropped, playable tracks not named are left out.
QList<models::Track> tracksFromQueueIds(const QList<models::Track> &playable, const QList<qint64> &ids);
// The saved index clamped into a queue of `queueSize` tracks (0 for an empty queue).
int resolveIndex(const models::LibraryContext &context, qsizetype queueSize);

} // namespace ondrel::state

Q_DECLARE_METATYPE(ondrel::state::PlaybackViewState)
