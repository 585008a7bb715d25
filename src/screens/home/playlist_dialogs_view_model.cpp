/*
 * Runs the dialogs and the overlay for tracks and playlists, with at most one open at a time, held
 * in m_dialog. Opening a dialog first stores what it is about, and the matching answer method
 * checks that this dialog is still the open one, closes it and then awaits the library. When the
 * ids came from the selection, success clears that selection, while a failure is logged and leaves
 * it alone. The overlay keeps a copy of its playlist and rebuilds its rows whenever the library or
 * the playback status changes.
 */
#include "playlist_dialogs_view_model.h"

#include "components/engine_container.h"
#include "config/log_categories.h"
#include "platform/path_rules.h"
#include "services/library/storage_root.h"
#include "screens/home/home_playback_actions.h"
#include "state/library_controller.h"
#include "state/selection_controller.h"
#include "state/providers.h"

namespace ondrel::screens {

namespace {

// Returns a copy, so the result stays valid when the library state is replaced later.
std::optional<models::Playlist> findPlaylist(const state::LibraryState &library, qint64 id)
{
    for (const models::Playlist &p : library.playlists) {
        if (p.id == id)
            return p;
    }
    return std::nullopt;
}

// An empty string means there is no artwork to show: the track has none, or its stored path does
// not resolve against the storage root.
QString artworkPath(const state::LibraryState &library, const models::Track &track)
{
    if (!track.artworkPath)
        return QString();
    const std::optional<QString> storagePath = library.storage ? std::optional(library.storage->path) : std::nullopt;
    return services::StorageRoot(storagePath, platform::PathRules::native())
        .resolve(*track.artworkPath)
        .value_or(QString());
}

} // namespace

PlaylistDialogsViewModel::PlaylistDialogsViewModel(QObject *parent) : QObject(parent), m_overlay(this) {}

PlaylistDialogsViewModel::PlaylistDialogsViewModel(const Dependencies &deps, QObject *parent)
    : PlaylistDialogsViewModel(parent)
{
    bind(deps);
}

void PlaylistDialogsViewModel::classBegin()
{
    // Already bound by the constructor that takes dependencies; binding again would connect the
    // signals twice.
    if (m_deps)
        return;
    state::ProviderContainer &c = components::EngineContainer::of(this);
    bind(Dependencies{c.read(state::libraryControllerProvider), c.read(state::trackSelectionProvider),
                      c.read(state::playlistSelectionProvider), c.read(homePlaybackProvider)});
}

void PlaylistDialogsViewModel::bind(const Dependencies &deps)
{
    // Has to come first: the connections below and nearly every other method reach their objects
    // through m_deps.
    m_deps.emplace(deps);
    connect(&m_deps->library, &state::LibraryController::stateChanged, this,
            [this](const state::LibraryState &next, const state::LibraryState &previous) {
                if (next.playlists != previous.playlists)
                    Q_EMIT playlistNamesChanged();
                // Runs on every library change, not just a change of playlists, because the rows
                // also depend on the tracks and the storage path.
                rebuildOverlay();
            });
    connect(&m_deps->playback, &HomePlaybackActions::statusChanged, this, &PlaylistDialogsViewModel::rebuildOverlay);
}

QStringList PlaylistDialogsViewModel::playlistNames() const
{
    QStringList names;
    for (const models::Playlist &p : m_deps->library.state().playlists)
        names << p.name;
    return names;
}

void PlaylistDialogsViewModel::setDialog(Dialog dialog)
{
    if (dialog == m_dialog)
        return;
    m_dialog = dialog;
    Q_EMIT openDialogChanged();
}

void PlaylistDialogsViewModel::dismiss(Dialog dialog)
{
    // Closes only the dialog named by the caller. If AddToPlaylist has already given way to
    // NewPlaylist, a late dismiss of AddToPlaylist leaves the new one open.
    if (dialog == m_dialog)
        setDialog(Dialog::None);
}

// ---- Tracks: delete, add to a playlist ----

void PlaylistDialogsViewModel::deleteSelectedTracks() { deleteTracks(m_deps->trackSelection.state().selectedIds); }

void PlaylistDialogsViewModel::deleteTracks(const QList<qint64> &trackIds)
{
    if (trackIds.isEmpty())
        return;
    m_tracksToDelete = trackIds;
    // Remembers whether success should clear the selection; deleting some other track must not
    // lose it. The comparison includes order, so {3, 5} does not match a selection of {5, 3}.
    m_tracksAreSelection = trackIds == m_deps->trackSelection.state().selectedIds;
    setDialog(Dialog::ConfirmDeleteTracks);
}

QCoro::Task<> PlaylistDialogsViewModel::answerDeleteTracksAsync(bool yes)
{
    if (m_dialog != Dialog::ConfirmDeleteTracks)
        co_return;
    // Closing before the await makes a second answer stop at the check above, so the deletion
    // starts once.
    setDialog(Dialog::None);
    if (!yes)
        co_return;
    state::SelectionController &selection = m_deps->trackSelection;
    // Copied before the await, because opening another dialog meanwhile can overwrite the member.
    const bool fromSelection = m_tracksAreSelection;
    try {
        QCoro::Task<QList<models::Track>> deletion = m_deps->library.deleteTracks(m_tracksToDelete);
        const QList<models::Track> kept = co_await std::move(deletion);
        // Tracks that stay are only logged and the selection is still cleared; an exception is
        // what keeps it.
        if (!kept.isEmpty())
            qCWarning(lcLibrary) << "The files of" << kept.size() << "tracks could not be deleted; they stay";
    } catch (const std::exception &e) {
        qCWarning(lcLibrary).noquote() << "Deleting tracks failed:" << e.what();
        co_return;
    }
    if (fromSelection)
        selection.clear();
}

void PlaylistDialogsViewModel::addSelectedTracksToPlaylist()
{
    addTracksToPlaylist(m_deps->trackSelection.state().selectedIds);
}

void PlaylistDialogsViewModel::addTracksToPlaylist(const QList<qint64> &trackIds)
{
    if (trackIds.isEmpty())
        return;
    m_tracksToAdd = trackIds;
    // Shares its flag with the delete dialog, which works because only one dialog is open at a
    // time.
    m_tracksAreSelection = trackIds == m_deps->trackSelection.state().selectedIds;
    setDialog(Dialog::AddToPlaylist);
}

void PlaylistDialogsViewModel::chooseNewPlaylist()
{
    // The stored track ids and the selection flag carry over, so the new playlist receives the
    // tracks chosen for the first dialog.
    if (m_dialog == Dialog::AddToPlaylist)
        setDialog(Dialog::NewPlaylist);
}

// The name is taken by value so that the coroutine keeps its own copy across the await.
QCoro::Task<> PlaylistDialogsViewModel::answerNewPlaylistAsync(QString name)
{
    if (m_dialog != Dialog::NewPlaylist)
        co_return;
    setDialog(Dialog::None);
    name = name.trimmed();
    // A name of nothing but spaces acts as a cancel: the dialog is already closed and no playlist
    // is made.
    if (name.isEmpty())
        co_return;
    state::SelectionController &selection = m_deps->trackSelection;
    const bool fromSelection = m_tracksAreSelection;
    try {
        QCoro::Task<> creation = m_deps->library.createPlaylist(name, m_tracksToAdd);
        co_await std::move(creation);
    } catch (const std::exception &e) {
        qCWarning(lcLibrary).noquote() << "Creating the playlist failed:" << e.what();
        co_return;
    }
    if (fromSelection)
        selection.clear();
}

QCoro::Task<> PlaylistDialogsViewModel::addToPlaylistAtAsync(int row)
{
    const QList<models::Playlist> &playlists = m_deps->library.state().playlists;
    // The row counts in the order of playlistNames(), as both walk the same library list. A row
    // out of range leaves the dialog open.
    if (m_dialog != Dialog::AddToPlaylist || row < 0 || row >= playlists.size())
        co_return;
    // The id is taken at once, since a row number can point to another playlist after the library
    // changes.
    const qint64 playlistId = playlists.at(row).id;
    setDialog(Dialog::None);
    state::SelectionController &selection = m_deps->trackSelection;
    const bool fromSelection = m_tracksAreSelection;
    try {
        QCoro::Task<> adding = m_deps->library.addTracksToPlaylist(playlistId, m_tracksToAdd);
        co_await std::move(adding);
    } catch (const std::exception &e) {
        qCWarning(lcLibrary).noquote() << "Adding tracks to the playlist failed:" << e.what();
        co_return;
    }
    if (fromSelection)
        selection.clear();
}

// ---- Playlists: delete, rename ----

QCoro::Task<> PlaylistDialogsViewModel::deleteSelectedPlaylistsAsync()
{
    QCoro::Task<> deletion = deletePlaylistsAsync(m_deps->playlistSelection.state().selectedIds);
    co_await std::move(deletion);
}

// Opens no confirmation dialog and deletes right away, so a caller that wants a question must ask
// it first. The ids are taken by value to outlive the caller's list, which may be the selection
// itself.
QCoro::Task<> PlaylistDialogsViewModel::deletePlaylistsAsync(QList<qint64> ids)
{
    if (ids.isEmpty())
        co_return;
    state::SelectionController &selection = m_deps->playlistSelection;
    const bool fromSelection = ids == selection.state().selectedIds;
    try {
        QCoro::Task<> deletion = m_deps->library.deletePlaylists(ids);
        co_await std::move(deletion);
    } catch (const std::exception &e) {
        qCWarning(lcLibrary).noquote() << "Deleting playlists failed:" << e.what();
        co_return;
    }
    if (fromSelection)
        selection.clear();
}

void PlaylistDialogsViewModel::renameSelectedPlaylist()
{
    const QList<qint64> &ids = m_deps->playlistSelection.state().selectedIds;
    // A rename needs exactly one playlist; with none or several selected nothing happens.
    if (ids.size() == 1)
        renamePlaylist(ids.first());
}

void PlaylistDialogsViewModel::renamePlaylist(qint64 playlistId)
{
    const std::optional<models::Playlist> playlist = findPlaylist(m_deps->library.state(), playlistId);
    if (!playlist)
        return;
    m_renameIsSelection = m_deps->playlistSelection.state().selectedIds == QList<qint64>{playlistId};
    m_renameId = playlist->id;
    m_renameText = playlist->name;
    // With the rename dialog already open, setDialog() would see no change and stay silent, so the
    // signal is sent here to announce the new playlist and text. When another dialog or none is
    // open, setDialog() sends it instead, so there is one signal either way.
    if (m_dialog == Dialog::Rename)
        Q_EMIT openDialogChanged();
    setDialog(Dialog::Rename);
}

QCoro::Task<> PlaylistDialogsViewModel::answerRenameAsync(QString name)
{
    if (m_dialog != Dialog::Rename || !m_renameId)
        co_return;
    setDialog(Dialog::None);
    name = name.trimmed();
    // A blank name closes the dialog and the playlist keeps its old name.
    if (name.isEmpty())
        co_return;
    state::SelectionController &selection = m_deps->playlistSelection;
    const bool fromSelection = m_renameIsSelection;
    try {
        QCoro::Task<> renaming = m_deps->library.renamePlaylist(*m_renameId, name);
        co_await std::move(renaming);
    } catch (const std::exception &e) {
        qCWarning(lcLibrary).noquote() << "Renaming the playlist failed:" << e.what();
        co_return;
    }
    if (fromSelection)
        selection.clear();
}

// ---- The playlist overlay ----

void PlaylistDialogsViewModel::openPlaylist(qint64 playlistId)
{
    std::optional<models::Playlist> playlist = findPlaylist(m_deps->library.state(), playlistId);
    if (!playlist)
        return;
    m_overlayPlaylist = std::move(playlist);
    // The rows are filled before the dialog is announced, so the overlay opens with this
    // playlist's tracks and not those of the one shown before.
    rebuildOverlay();
    setDialog(Dialog::PlaylistOverlay);
}

std::optional<qint64> PlaylistDialogsViewModel::overlayPlaylistId() const
{
    return m_overlayPlaylist ? std::optional(m_overlayPlaylist->id) : std::nullopt;
}

QString PlaylistDialogsViewModel::overlayTitle() const
{
    if (!m_overlayPlaylist)
        return {};
    // Prefers the library's current name, so a rename shows at once; the remembered copy serves
    // when the playlist is gone.
    const std::optional<models::Playlist> now = findPlaylist(m_deps->library.state(), m_overlayPlaylist->id);
    return now ? now->name : m_overlayPlaylist->name;
}

void PlaylistDialogsViewModel::rebuildOverlay()
{
    if (!m_overlayPlaylist)
        return;
    const state::LibraryState &library = m_deps->library.state();
    // Takes the live playlist so that added and removed tracks show, or the copy from
    // openPlaylist() if it has been deleted.
    const models::Playlist playlist = findPlaylist(library, m_overlayPlaylist->id).value_or(*m_overlayPlaylist);
    const HomePlaybackStatus status = m_deps->playback.status();
    // A track counts as current only when it plays from this playlist. The same track started from
    // another scope gets no mark here, and a tap on it starts it anew in this playlist.
    const bool thisScope = status.scope.type == models::ScopeType::playlist && status.scope.playlistId == playlist.id;
    QList<PlaylistOverlayRow> rows;
    for (const models::Track &t : PlaylistOverlayModel::tracksOf(playlist, library.tracks)) {
        PlaylistOverlayRow row{t, artworkPath(library, t)};
        row.current = thisScope && status.currentTrackId == t.id;
        row.playing = row.current && status.isPlaying;
        rows << std::move(row);
    }
    m_overlay.setRows(std::move(rows));
    Q_EMIT overlayChanged();
}

void PlaylistDialogsViewModel::tapOverlayRow(int row)
{
    if (m_dialog != Dialog::PlaylistOverlay || !m_overlayPlaylist || row < 0 || row >= m_overlay.rowCount())
        return;
    // Copied because closing the dialog and starting playback send signals, and a status change
    // makes rebuildOverlay() replace the model's rows.
    const PlaylistOverlayRow tapped = m_overlay.rows().at(row);
    const qint64 playlistId = m_overlayPlaylist->id;
    setDialog(Dialog::None);
    if (tapped.current)
        m_deps->playback.togglePlayPause();
    else
        m_deps->playback.playTrack(tapped.track, models::PlaybackScope::ofPlaylist(playlistId));
}

QCoro::Task<> PlaylistDialogsViewModel::removeOverlayRowAsync(int row)
{
    if (!m_overlayPlaylist || row < 0 || row >= m_overlay.rowCount())
        co_return;
    const qint64 playlistId = m_overlayPlaylist->id;
    const qint64 trackId = m_overlay.rows().at(row).track.id;
    try {
        // The model's row is not touched here: it goes when the library reports its new state and
        // rebuildOverlay() runs. After a failure the row therefore stays, and the overlay remains
        // open in both cases.
        QCoro::Task<> removal = m_deps->library.removeTracksFromPlaylist(playlistId, {trackId});
        co_await std::move(removal);
    } catch (const std::exception &e) {
        qCWarning(lcLibrary).noquote() << "Removing the track from the playlist failed:" << e.what();
    }
}

} // namespace ondrel::screens
