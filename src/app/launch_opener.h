#pragma once

#include "app/launch_target.h"
#include "models/storage_info.h"
#include "models/track.h"

#include <QObject>
#include <QCoroTask>

#include <optional>

namespace ondrel::state {
class LibraryController;
class PlaybackController;
class StorageController;
struct LibraryState;
} // namespace ondrel::state

namespace ondrel::app {

class Router;

// Opens what the player was started with (a file or folder from the file manager): the folder
// becomes the selected storage - the registered storage that holds it, else the folder itself,
// added as the picker adds one - the home screen is shown, and once the library holds the
// target it plays: the file, or the folder's first track in the list's order, in the queue of
// all tracks. A file the library does not list yet is looked for by forced scans (two at most).
//
// UI thread. The opener must outlive a running open(); it gives up (logged) when the library
// moves to another storage or fails to open this one.
class LaunchOpener : public QObject
{
    Q_OBJECT
public:
    LaunchOpener(state::StorageController &storages, state::LibraryController &library,
                 state::PlaybackController &playback, Router &router, QObject *parent = nullptr);

    // Completes when playback has been started (true) or cannot be (false, logged).
    QCoro::Task<bool> open(LaunchTarget target);

    // The registered storage holding `folder` (the deepest when storages nest), if any.
    static std::optional<models::StorageInfo> storageHolding(const QList<models::StorageInfo> &storages,
                                                             const QString &folder);

private:
    // The storage to play from: found or added and selected. None when the folder cannot hold a
    // library (logged).
    QCoro::Task<std::optional<models::StorageInfo>> selectStorageFor(const QString &folder);
    // The track to start with, when the library of `storagePath` lists it.
    std::optional<models::Track> trackToPlay(const LaunchTarget &target, const QString &storagePath) const;
    bool libraryShows(const QString &storagePath) const;

    state::StorageController &m_storages;
    state::LibraryController &m_library;
    state::PlaybackController &m_playback;
    Router &m_router;
};

} // namespace ondrel::app
