/*
 * Turns the row number of a context menu into a track or playlist of the shown lists and passes
 * the action on. The two view-models arrive as properties and may be absent, so the actions test
 * for them before use. Rows are looked up at the moment of the action, and a row outside the list
 * yields no track, id or path. The library and the launcher in m_deps serve the file path and the
 * folder action alone.
 */
#include "home_context_menus.h"

#include "components/engine_container.h"
#include "config/log_categories.h"
#include "platform/path_rules.h"
#include "platform/url_launcher.h"
#include "screens/home/home_view_model.h"
#include "screens/home/playlist_dialogs_view_model.h"
#include "services/library/storage_root.h"
#include "state/library_controller.h"
#include "state/providers.h"
#include "state/selection_controller.h"

namespace ondrel::screens {

HomeContextMenus::HomeContextMenus(QObject *parent) : QObject(parent), m_trackInfo(this) {}

HomeContextMenus::HomeContextMenus(const Dependencies &deps, QObject *parent) : HomeContextMenus(parent)
{
    m_deps.emplace(deps);
}

void HomeContextMenus::classBegin()
{
    // Dependencies given to the constructor win: the engine's container is not consulted then.
    if (m_deps)
        return;
    state::ProviderContainer &c = components::EngineContainer::of(this);
    m_deps.emplace(Dependencies{c.read(state::libraryControllerProvider), c.read(state::urlLauncherProvider)});
}

void HomeContextMenus::setHome(HomeViewModel *home)
{
    if (m_home == home)
        return;
    m_home = home;
    // One signal serves as the change notice of both home and dialogs, so setting either makes
    // bindings to both evaluate again.
    Q_EMIT bound();
}

void HomeContextMenus::setDialogs(PlaylistDialogsViewModel *dialogs)
{
    if (m_dialogs == dialogs)
        return;
    m_dialogs = dialogs;
    Q_EMIT bound();
}

std::optional<models::Track> HomeContextMenus::trackAt(int row) const
{
    // QList::at() needs a valid index, so negative rows and rows past the end stop here. A null
    // m_home stops here too, which lets callers use m_home unchecked once they hold a track.
    if (!m_home || row < 0 || row >= m_home->tracks()->totalCount())
        return std::nullopt;
    return m_home->tracks()->tracks().at(row);
}

std::optional<qint64> HomeContextMenus::playlistIdAt(int row) const
{
    if (!m_home || row < 0 || row >= m_home->playlists()->totalCount())
        return std::nullopt;
    return m_home->playlists()->playlists().at(row).id;
}

QList<qint64> HomeContextMenus::trackIdsFor(int row) const
{
    const std::optional<models::Track> track = trackAt(row);
    if (!track)
        return {};
    // m_home is not null at this point, because trackAt() returned a track.
    const state::SelectionState &selection = m_home->trackSelection().state();
    // With tracks 3 and 7 selected, the menu on 7 gives {3, 7}, and the menu on 5 gives {5} and
    // leaves the selection as it is.
    if (selection.isSelecting && selection.contains(track->id))
        return selection.selectedIds;
    return {track->id};
}

std::optional<QString> HomeContextMenus::trackFilePath(int row) const
{
    const std::optional<models::Track> track = trackAt(row);
    // The two-argument constructor or classBegin() fills m_deps; before that there is no library
    // to ask for the folder, so there is no path.
    if (!track || !m_deps)
        return std::nullopt;
    const auto &storage = m_deps->library.state().storage;
    const std::optional<QString> folder = storage ? std::optional(storage->path) : std::nullopt;
    return services::StorageRoot(folder, platform::PathRules::native()).resolve(track->path);
}

void HomeContextMenus::playTrack(int row)
{
    if (m_home)
        m_home->playTrackAt(row);
}

void HomeContextMenus::addTrackToPlaylist(int row)
{
    if (m_dialogs)
        m_dialogs->addTracksToPlaylist(trackIdsFor(row));
}

void HomeContextMenus::selectTrack(int row)
{
    if (m_home)
        m_home->selectTrackAt(row);
}

void HomeContextMenus::deleteTrack(int row)
{
    if (m_dialogs)
        m_dialogs->deleteTracks(trackIdsFor(row));
}

void HomeContextMenus::showTrackInFolder(int row)
{
    const std::optional<QString> path = trackFilePath(row);
    if (!path)
        return;
    // m_deps is set here, since trackFilePath() returns nothing without it.
    QCoro::Task<bool> showing = m_deps->launcher.showInFolder(*path);
    // The task finishes later. With this object as the context, the callback is dropped if the
    // object is destroyed first. A refusal is only logged.
    QCoro::connect(std::move(showing), this, [](bool shown) {
        if (!shown)
            qCWarning(lcApp) << "The system did not show the track's folder";
    });
}

void HomeContextMenus::showTrackInfo(int row)
{
    const std::optional<models::Track> track = trackAt(row);
    const std::optional<QString> path = trackFilePath(row);
    // Both lookups must succeed: the title comes from the track and the file from its resolved
    // path, so a track without a path opens no information.
    if (track && path)
        m_trackInfo.show(track->title, *path);
}

void HomeContextMenus::playPlaylist(int row)
{
    if (m_home)
        m_home->playPlaylistAt(row);
}

void HomeContextMenus::openPlaylist(int row)
{
    if (const std::optional<qint64> id = playlistIdAt(row); id && m_dialogs)
        m_dialogs->openPlaylist(*id);
}

// The mode has to be tested here, because longPressPlaylist() returns at once while playlists are
// being selected, and tapPlaylist() would start playback when they are not.
void HomeContextMenus::selectPlaylist(int row)
{
    if (!m_home)
        return;
    // A long press starts the selection; while selecting, a tap toggles the row.
    if (m_home->playlistSelection().state().isSelecting)
        m_home->tapPlaylist(row);
    else
        m_home->longPressPlaylist(row);
}

void HomeContextMenus::renamePlaylist(int row)
{
    if (const std::optional<qint64> id = playlistIdAt(row); id && m_dialogs)
        m_dialogs->renamePlaylist(*id);
}

void HomeContextMenus::deletePlaylist(int row)
{
    if (!m_dialogs)
        return;
    const std::optional<qint64> id = playlistIdAt(row);
    if (!id)
        return;
    // playlistIdAt() found an id, so m_home is not null. With playlists 4 and 9 selected, the menu
    // on 9 passes both ids, and the menu on 6 passes 6 alone.
    const state::SelectionState &selection = m_home->playlistSelection().state();
    m_dialogs->deletePlaylists(selection.isSelecting && selection.contains(*id) ? selection.selectedIds
                                                                                : QList<qint64>{*id});
}

} // namespace ondrel::screens
