#pragma once

#include "models/track.h"
#include "state/provider_container.h"
#include "state/sync/sync_state.h"

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

namespace ondrel::platform {
class Clock;
class PathRules;
class Timer;
} // namespace ondrel::platform
namespace ondrel::state {
class AuthController;
class LibraryController;
class StorageController;
class SyncController;
} // namespace ondrel::state

namespace ondrel::screens {

// The mark of a track row whose file is not on this device.
enum class TrackSyncMark { none, syncing, quotaBlocked, unrecoverable };

// The sync marks of the track rows: which tracks wait for their file (syncing), are held back
// by the day's sync limits (quota-blocked), or can be supplied by no device (unrecoverable).
//
// The rules are static functions over a file-presence answer. The object keeps the marks of
// the selected storage's tracks: whenever the library, the sync state, the login or the link
// changes, it checks on a worker whether the files of the tracks that lack a local file exist
// (the only ones that can be marked), and publishes the marks by track id; a list model reads
// mark() per row (no file-system check on the UI thread) and refreshes its rows on
// marksChanged(). A quota block ends by itself at its retry time (a timer of the injected
// clock). UI thread; the collaborators must outlive it.
class TrackSyncMarks : public QObject
{
    Q_OBJECT
public:
    // Whether a file exists at an absolute path.
    using FilePresence = std::function<bool(const QString &absolutePath)>;

    TrackSyncMarks(state::LibraryController &library, state::SyncController &sync, state::AuthController &auth,
                   state::StorageController &storages, platform::Clock &clock, const platform::PathRules &rules,
                   QObject *parent = nullptr);
    ~TrackSyncMarks() override;

    // Not linked (logged out, or no vault) or a local file: false. No storage path, or a
    // "content://" storage or track path: true. Otherwise whether no file exists at the track's
    // resolved path (a path that cannot be resolved counts as missing).
    static bool isTrackSyncInProgress(const std::optional<QString> &storagePath, bool syncLinked,
                                      const models::Track &track, const platform::PathRules &rules,
                                      const FilePresence &exists);
    // The digest (trimmed, lower case, exactly 64 characters) is in the unrecoverable set and
    // the track has no local file; then as the last two steps of isTrackSyncInProgress.
    static bool isTrackSyncUnrecoverable(const std::optional<QString> &storagePath, const state::SyncState &sync,
                                         const models::Track &track, const platform::PathRules &rules,
                                         const FilePresence &exists);
    // quotaExceeded, and no retry time or `now` before it.
    static bool isSyncQuotaBlocked(const state::SyncState &sync, const QDateTime &now);
    // Unrecoverable wins; quota-blocked needs a sync in progress and the block; syncing is a
    // sync in progress that is neither.
    static TrackSyncMark markOf(bool inProgress, bool unrecoverable, bool quotaBlocked);

    TrackSyncMark mark(qint64 trackId) const { return m_marks.value(trackId, TrackSyncMark::none); }
    const QHash<qint64, TrackSyncMark> &marks() const { return m_marks; }
    // The sync state the marks were computed from (what a quota mark's notice tells).
    const state::SyncState &syncState() const;

    // Checks the files again and publishes the marks (also run by every watched change).
    QCoro::Task<> refresh();

Q_SIGNALS:
    void marksChanged();

private:
    void scheduleRefresh();
    void applyMarks();
    void armQuotaTimer();

    state::LibraryController &m_library;
    state::SyncController &m_sync;
    state::AuthController &m_auth;
    state::StorageController &m_storages;
    platform::Clock &m_clock;
    const platform::PathRules &m_rules;
    QHash<QString, bool> m_present; // resolved path -> a file exists, for the tracks that lack one
    QHash<qint64, TrackSyncMark> m_marks;
    std::unique_ptr<platform::Timer> m_quotaTimer;
    quint64 m_serial = 0;
};

// The marks of the selected storage's tracks, for the home screen.
extern const state::Provider<TrackSyncMarks> trackSyncMarksProvider;

} // namespace ondrel::screens
