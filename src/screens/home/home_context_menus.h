#pragma once

#include "models/track.h"
#include "screens/home/home_view_model.h"
#include "screens/home/playlist_dialogs_view_model.h"
#include "screens/home/track_info_view_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace ondrel::state {
class LibraryController;
}
namespace ondrel::platform {
class UrlLauncher;
}

namespace ondrel::screens {

// The actions of the rows' context menus (right click), by row of the shown lists. Each one
// goes through the home screen's own actions (HomeViewModel, PlaylistDialogsViewModel), so a
// menu does what a tap, a long press or a selection bar does. A track that is part of the
// active selection stands for the whole selection (add to playlist, delete); any other row
// stands for itself. Adds "Show in folder" (the platform's URL launcher) and "Track info"
// (trackInfo, read on a worker). UI thread only.
class HomeContextMenus : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(ondrel::screens::HomeViewModel *home READ home WRITE setHome NOTIFY bound)
    Q_PROPERTY(ondrel::screens::PlaylistDialogsViewModel *dialogs READ dialogs WRITE setDialogs NOTIFY bound)
    Q_PROPERTY(ondrel::screens::TrackInfoViewModel *trackInfo READ trackInfo CONSTANT)
public:
    struct Dependencies
    {
        state::LibraryController &library;
        platform::UrlLauncher &launcher;
    };

    // For QML: takes its dependencies from the engine's container in classBegin().
    explicit HomeContextMenus(QObject *parent = nullptr);
    HomeContextMenus(const Dependencies &deps, QObject *parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

    HomeViewModel *home() const { return m_home; }
    void setHome(HomeViewModel *home);
    PlaylistDialogsViewModel *dialogs() const { return m_dialogs; }
    void setDialogs(PlaylistDialogsViewModel *dialogs);
    TrackInfoViewModel *trackInfo() { return &m_trackInfo; }

    Q_INVOKABLE void playTrack(int row);
    Q_INVOKABLE void addTrackToPlaylist(int row);
    Q_INVOKABLE void selectTrack(int row);
    Q_INVOKABLE void deleteTrack(int row);
    Q_INVOKABLE void showTrackInFolder(int row);
    Q_INVOKABLE void showTrackInfo(int row);

    Q_INVOKABLE void playPlaylist(int row);
    Q_INVOKABLE void openPlaylist(int row);
    Q_INVOKABLE void selectPlaylist(int row);
    Q_INVOKABLE void renamePlaylist(int row);
    Q_INVOKABLE void deletePlaylist(int row);

    // The tracks a track row's action applies to: the selection when the row's track is
    // selected, else the row's track; empty for a row that is not shown.
    QList<qint64> trackIdsFor(int row) const;
    // The row's file as an absolute path (the storage's path rule); none without a storage.
    std::optional<QString> trackFilePath(int row) const;

Q_SIGNALS:
    void bound();

private:
    std::optional<models::Track> trackAt(int row) const;
    std::optional<qint64> playlistIdAt(int row) const;

    std::optional<Dependencies> m_deps;
    QPointer<HomeViewModel> m_home;
    QPointer<PlaylistDialogsViewModel> m_dialogs;
    TrackInfoViewModel m_trackInfo;
};

} // namespace ondrel::screens
