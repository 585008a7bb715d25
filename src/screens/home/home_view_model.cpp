/*
 * Connects the controllers of library, search, selection, playback and storage with the two list
 * models of the home screen. Their change signals lead to the rebuild and update methods, which
 * choose the rows, pass them to the models and then correct the focus. Keys, taps and menu actions
 * go the other way, as calls on the controllers, whose signals bring the outcome back. bind() has
 * to run first, from the constructor or from classBegin(), since nearly everything here reads
 * m_deps.
 */
#include "home_view_model.h"

#include "app/routes.h"
#include "components/engine_container.h"
#include "components/sync_top_notice.h"
#include "config/log_categories.h"
#include "platform/clock.h"
#include "platform/start_detached.h"
#include "screens/home/home_playback_actions.h"
#include "state/library_controller.h"
#include "state/selection_controller.h"
#include "state/providers.h"
#include "state/search_query_provider.h"
#include "state/search_results_provider.h"
#include "state/storage_controller.h"

using namespace Qt::StringLiterals;

namespace ondrel::screens {

// trackSort() and setTrackSort() convert between the two enums by number. If one were reordered
// alone, the wrong order would be applied silently; this stops the build instead.
static_assert(int(HomeViewModel::TrackSort::AddedDate) == int(models::TrackSort::addedDate)
              && int(HomeViewModel::TrackSort::Title) == int(models::TrackSort::title)
              && int(HomeViewModel::TrackSort::Artist) == int(models::TrackSort::artist)
              && int(HomeViewModel::TrackSort::Album) == int(models::TrackSort::album));

namespace {
// The values must stand in the order of the fields of Dependencies. The two selection controllers
// have the same type, so the compiler would not notice if they were swapped. The last two are
// passed as pointers because they may be null.
HomeViewModel::Dependencies fromContainer(state::ProviderContainer &c)
{
    return {c.read(state::libraryControllerProvider),
            c.read(state::searchQueryProvider),
            c.read(state::searchResultsProvider),
            c.read(state::trackSelectionProvider),
            c.read(state::playlistSelectionProvider),
            c.read(homePlaybackProvider),
            c.read(state::storageControllerProvider),
            c.read(app::routerProvider),
            c.read(state::clockProvider),
            &c.read(trackSyncMarksProvider),
            &c.read(components::syncTopNoticeProvider)};
}
} // namespace

HomeViewModel::HomeViewModel(QObject *parent) : QObject(parent), m_tracks(this), m_playlists(this) {}

HomeViewModel::HomeViewModel(const Dependencies &deps, QObject *parent) : HomeViewModel(parent) { bind(deps); }

void HomeViewModel::classBegin()
{
    // A view-model that was given its dependencies is already bound; binding again would connect
    // the signals twice.
    if (!m_deps)
        bind(fromContainer(components::EngineContainer::of(this)));
}

void HomeViewModel::bind(const Dependencies &deps)
{
    m_deps.emplace(deps);
    // These helpers have this object as parent and are also held by smart pointers. The members
    // are destroyed before QObject deletes its children, and a deleted child leaves its parent's
    // list, so neither is deleted twice.
    m_drag = std::make_unique<DragSelection>(m_tracks, deps.trackSelection, deps.playlistSelection, deps.clock, this);
    m_trackScrollbar = std::make_unique<ScrollbarThumbModel>(deps.clock, this);
    // The present state is read once by hand, as the signals connected below report later changes
    // only. The search text and the failure come before the rebuilds, which choose the rows by
    // them.
    m_searchText = m_deps->query.text();
    m_showsResults = isSearching();
    updateLibraryFailure();
    rebuildTracks(true);
    rebuildPlaylists(true);
    updateSelection();
    m_tracks.setPlayback(m_deps->playback.status());
    m_playlists.setPlayback(m_deps->playback.status());
    // Without a source of sync marks the track list simply gets none.
    if (TrackSyncMarks *marks = deps.syncMarks) {
        m_tracks.setSyncMarks(marks->marks());
        connect(marks, &TrackSyncMarks::marksChanged, this, [this, marks] { m_tracks.setSyncMarks(marks->marks()); });
    }
    updateShownFocus();
    updateLibraryLoaded();

    connect(&m_deps->library, &state::LibraryController::stateChanged, this,
            [this](const state::LibraryState &next, const state::LibraryState &previous) {
                // The failure is brought up to date first, because the rebuilds below show no rows
                // while it is set.
                const bool failureChanged = updateLibraryFailure();
                const bool resorted = next.trackSort != previous.trackSort;
                // While results are shown, a library change leaves the rows alone, since they come
                // from the results controller. A changed failure is the exception: it empties both
                // lists or fills them again.
                if (!m_showsResults || failureChanged) {
                    rebuildTracks(failureChanged || resorted); // another order starts at the top
                    rebuildPlaylists(failureChanged);
                }
                if (resorted)
                    Q_EMIT trackSortChanged();
                if (next.storage != previous.storage)
                    Q_EMIT storageNameChanged();
                updateLibraryLoaded(); // after the rows, so that "loaded" never meets rows not yet built
            });
    connect(&m_deps->results, &state::SearchResultsController::stateChanged, this, [this] {
        // Results that arrive outside a search, or while the library has failed, must not replace
        // the rows.
        if (m_showsResults && !m_failure) {
            rebuildTracks(true);
            rebuildPlaylists(true);
        }
    });
    connect(&m_deps->query, &state::SearchQuery::textChanged, this, [this](const QString &text) {
        // setSearchText() stores the text before it passes it on, so this is true only when the
        // query was changed from elsewhere.
        if (text != m_searchText) {
            m_searchText = text;
            Q_EMIT searchTextChanged();
        }
        const bool searching = isSearching();
        // The source of the rows changes only when a search begins or ends. Going from "a" to "ab"
        // leaves the rows until new results arrive.
        if (searching != m_showsResults) {
            m_showsResults = searching;
            rebuildTracks(true);
            rebuildPlaylists(true);
        }
    });
    connect(&m_deps->trackSelection, &state::SelectionController::stateChanged, this, &HomeViewModel::updateSelection);
    connect(&m_deps->playlistSelection, &state::SelectionController::stateChanged, this,
            &HomeViewModel::updateSelection);
    connect(&m_deps->playback, &HomePlaybackActions::statusChanged, this, [this] {
        m_tracks.setPlayback(m_deps->playback.status());
        m_playlists.setPlayback(m_deps->playback.status());
    });
    connect(&m_deps->storages, &state::StorageController::stateChanged, this, [this](const models::StorageState &next) {
        // Which storage is selected decides whether a failure counts, so choosing another one can
        // set or clear it and with it the rows.
        if (updateLibraryFailure()) {
            rebuildTracks(true);
            rebuildPlaylists(true);
        }
        updateLibraryLoaded();
        // With no storage selected there is nothing to show here, so the storage screen takes
        // over.
        if (!next.selected)
            m_deps->router.go(u"/storage"_s);
    });
}

HomeViewModel::~HomeViewModel() = default;

int HomeViewModel::clampIndex(int index, int count)
{
    // An empty list has no valid row. The test also protects std::clamp, whose upper bound must
    // not lie below the lower one. With 4 rows, index 9 becomes 3 and -2 becomes 0.
    if (count < 1)
        return -1;
    return std::clamp(index, 0, count - 1);
}

// The column without the focus gives -1, so at most one list shows a focused row. The stored row
// is clamped when read: row 7 in a list of 3 rows shows as 2.
int HomeViewModel::shownTrackFocus() const
{
    return m_column == Column::Tracks ? clampIndex(m_focusedTrack, m_tracks.totalCount()) : -1;
}

int HomeViewModel::shownPlaylistFocus() const
{
    return m_column == Column::Playlists ? clampIndex(m_focusedPlaylist, m_playlists.totalCount()) : -1;
}

// Text of nothing but white space does not count as a search.
bool HomeViewModel::isSearching() const { return !m_searchText.trimmed().isEmpty(); }

void HomeViewModel::updateLibraryLoaded()
{
    const auto &shown = m_deps->library.state().storage;
    const auto &selected = m_deps->storages.state().selected;
    // Loaded means that the library shows the selected storage, compared by path, or that opening
    // it failed. After a switch this stays false until the library reports the new storage, and a
    // failure ends the wait too.
    const bool loaded = (shown && selected && shown->path == selected->path) || m_failure;
    if (loaded == m_libraryLoaded)
        return;
    m_libraryLoaded = loaded;
    Q_EMIT libraryLoadedChanged();
}

bool HomeViewModel::updateLibraryFailure()
{
    const auto &failure = m_deps->library.state().openFailure;
    const auto &selected = m_deps->storages.state().selected;
    std::optional<state::LibraryOpenFailure> next;
    // A failure of a storage that is no longer selected is ignored, so an old error does not cover
    // the new library.
    if (failure && selected && failure->storage.path == selected->path)
        next = failure;
    // The result tells the caller whether the rows must be rebuilt.
    if (next == m_failure)
        return false;
    m_failure = std::move(next);
    Q_EMIT libraryFailureChanged();
    return true;
}

QString HomeViewModel::problemKey(state::LibraryOpenProblem problem)
{
    switch (problem) {
    case state::LibraryOpenProblem::folderUnavailable:
        return u"homeLibraryFolderUnavailable"_s;
    case state::LibraryOpenProblem::metadataUnusable:
        return u"homeLibraryMetadataUnusable"_s;
    case state::LibraryOpenProblem::databaseUnreadable:
        return u"homeLibraryDatabaseUnreadable"_s;
    // This leaves the switch for the general text below, which also serves a value outside the
    // enum. With no default case, a compiler can warn about a problem added later.
    case state::LibraryOpenProblem::other:
        break;
    }
    return u"homeLibraryOpenFailedOther"_s;
}

QString HomeViewModel::libraryProblemKey() const { return m_failure ? problemKey(m_failure->problem) : QString(); }

void HomeViewModel::retryLibrary()
{
    // Retrying repeats the opening of the selected storage. It is not awaited; success or a new
    // failure arrives through the library's state.
    if (const auto &selected = m_deps->storages.state().selected)
        platform::startDetached(m_deps->library.onStorageChanged(*selected), lcLibrary, "Opening the library failed:");
}

// otherList marks the rows as a different list and not an update of the present one. It forces the
// models to be set even when the rows are equal, as when a new search finds the same tracks.
void HomeViewModel::rebuildTracks(bool otherList)
{
    // A library that could not be opened shows no rows (not those of the storage shown before).
    QList<models::Track> next = m_failure ? QList<models::Track>()
                                : m_showsResults
                                    ? m_deps->results.state().tracks
                                    : m_deps->library.orderedTracksForScope(models::PlaybackScope::allTracks());
    // The rows' covers lie in the storage the rows come from: the library's, or, for results,
    // the one the library shows as they arrive.
    const auto &storage = m_deps->library.state().storage;
    const std::optional<QString> folder = storage ? std::optional(storage->path) : std::nullopt;
    // The folder is compared as well, because equal tracks in another storage have their covers
    // elsewhere.
    if (!otherList && next == m_tracks.tracks() && folder == m_tracks.storagePath())
        return;
    m_tracks.setTracks(std::move(next), otherList, folder);
    // The number of rows may have changed, so the focus is clamped again once the model holds
    // them.
    updateShownFocus();
}

void HomeViewModel::rebuildPlaylists(bool otherList)
{
    QList<models::Playlist> next = m_failure        ? QList<models::Playlist>()
                                   : m_showsResults ? m_deps->results.state().playlists
                                                    : m_deps->library.state().playlists;
    // An update that changes no playlist leaves the model untouched.
    if (!otherList && next == m_playlists.playlists())
        return;
    m_playlists.setPlaylists(std::move(next), otherList);
    updateShownFocus();
}

void HomeViewModel::updateShownFocus()
{
    const int trackRow = shownTrackFocus();
    // std::exchange stores the new row and returns the old one. The view is asked to scroll only
    // if the shown row differs and exists, so a rebuild that keeps row 4 focused does not pull the
    // view back to it.
    const bool trackMoved = trackRow != std::exchange(m_shownTrackFocus, trackRow);
    m_tracks.setFocusedIndex(trackRow);
    m_playlists.setFocusedIndex(shownPlaylistFocus());
    // Emitted on each call, even when no row moved, and after both models have their new focus.
    Q_EMIT focusChanged();
    if (trackMoved && trackRow >= 0)
        Q_EMIT scrollToTrackRequested(trackRow);
}

void HomeViewModel::updateSelection()
{
    const auto &t = m_deps->trackSelection.state();
    const auto &p = m_deps->playlistSelection.state();
    m_tracks.setSelection(t.isSelecting, t.selectedIds);
    m_playlists.setSelection(p.isSelecting, p.selectedIds);
    Q_EMIT selectionChanged();
}

bool HomeViewModel::trackSelectionActive() const { return m_deps->trackSelection.state().isSelecting; }
int HomeViewModel::selectedTrackCount() const { return int(m_deps->trackSelection.state().selectedIds.size()); }
// The track bar takes precedence: only one selection bar is shown.
bool HomeViewModel::playlistSelectionActive() const
{
    return !trackSelectionActive() && m_deps->playlistSelection.state().isSelecting;
}
int HomeViewModel::selectedPlaylistCount() const { return int(m_deps->playlistSelection.state().selectedIds.size()); }

QString HomeViewModel::storageName() const
{
    // This is the storage the library shows, which can differ from the selected one while another
    // is being opened.
    const auto &storage = m_deps->library.state().storage;
    return storage ? storage->name : QString();
}

void HomeViewModel::setSearchText(const QString &text)
{
    if (text != m_searchText) {
        // Stored before the query is told, so that the query's textChanged() finds the text equal
        // and does not announce it again.
        m_searchText = text;
        Q_EMIT searchTextChanged();
    }
    m_deps->query.setText(text);
    if (text.trimmed().isEmpty())
        Q_EMIT searchBlurRequested();
}

HomeViewModel::TrackSort HomeViewModel::trackSort() const { return TrackSort(int(m_deps->library.state().trackSort)); }

// Nothing is kept here: the new order comes back through the library's stateChanged(), which
// rebuilds the tracks and emits trackSortChanged().
void HomeViewModel::setTrackSort(TrackSort sort) { m_deps->library.setTrackSort(models::TrackSort(int(sort))); }

bool HomeViewModel::handleKeyEvent(const KeyInput &key, TextFocus focus, bool popupOpen)
{
    // The scene takes the playlist mode straight from its controller, because
    // playlistSelectionActive() reports false while tracks are being selected.
    const HomeKeyScene scene{popupOpen, m_deps->trackSelection.state().isSelecting,
                             m_deps->playlistSelection.state().isSelecting, m_keyHelpShown};
    const HomeKeyAction action = resolveHomeKey(key, focus, scene);
    // The field is left before the command runs, and only if it had the focus.
    if (action.blursSearch && focus == TextFocus::SearchField)
        Q_EMIT searchBlurRequested();
    switch (action.command) {
    case HomeKeyCommand::None:
    // Nothing remains to be done: the blur was already requested through blursSearch above.
    case HomeKeyCommand::BlurSearch:
        break;
    case HomeKeyCommand::TogglePlayPause:
        m_deps->playback.togglePlayPause();
        break;
    case HomeKeyCommand::PlayFocused:
        playFocusedTrack();
        break;
    case HomeKeyCommand::InsertText:
        focusSearchAndInsert(key.text);
        break;
    case HomeKeyCommand::ToggleRepeat:
        m_deps->playback.toggleRepeat();
        break;
    case HomeKeyCommand::FocusSearch:
        focusSearch();
        break;
    case HomeKeyCommand::MoveDown:
        moveFocus(+1);
        break;
    case HomeKeyCommand::MoveUp:
        moveFocus(-1);
        break;
    case HomeKeyCommand::ColumnLeft:
        switchColumn(-1);
        break;
    case HomeKeyCommand::ColumnRight:
        switchColumn(+1);
        break;
    case HomeKeyCommand::PlayFirstResult:
        playFirstResult();
        break;
    case HomeKeyCommand::LeaveSelection:
        leaveSelection();
        break;
    case HomeKeyCommand::DeleteSelected:
        // Nothing is deleted here; the receiver of the signal takes it from there.
        Q_EMIT deleteSelectedTracksRequested();
        break;
    case HomeKeyCommand::VolumeUp:
        m_deps->playback.changeVolume(kVolumeStep);
        break;
    case HomeKeyCommand::VolumeDown:
        m_deps->playback.changeVolume(-kVolumeStep);
        break;
    case HomeKeyCommand::ToggleKeyHelp:
        setKeyHelpShown(!m_keyHelpShown);
        break;
    case HomeKeyCommand::HideKeyHelp:
        setKeyHelpShown(false);
        break;
    }
    // A key counts as consumed even if its command found nothing to do, such as moving the focus
    // in an empty list.
    return action.consumed;
}

void HomeViewModel::moveFocus(int delta)
{
    if (m_column == Column::Playlists) {
        // For an empty list clampIndex() would give -1, which must not become the stored row.
        if (m_playlists.totalCount() == 0)
            return;
        m_focusedPlaylist = clampIndex(m_focusedPlaylist + delta, m_playlists.totalCount());
    } else {
        if (m_tracks.totalCount() == 0)
            return;
        // The focus stops at both ends and does not wrap: in a list of 5 rows, moving down from
        // row 4 stays at 4.
        m_focusedTrack = clampIndex(m_focusedTrack + delta, m_tracks.totalCount());
    }
    updateShownFocus();
}

void HomeViewModel::switchColumn(int delta)
{
    // A column without rows cannot be entered, so the focus stays where it was.
    if (delta < 0 && m_tracks.totalCount() > 0) {
        m_column = Column::Tracks;
        m_focusedTrack = clampIndex(m_focusedTrack, m_tracks.totalCount());
    } else if (delta > 0 && m_playlists.totalCount() > 0) {
        m_column = Column::Playlists;
        m_focusedPlaylist = clampIndex(m_focusedPlaylist, m_playlists.totalCount());
    } else {
        return;
    }
    updateShownFocus();
}

// Plays the focused playlist too, when that column has the focus. In an empty column the row is
// -1, which the play methods ignore.
void HomeViewModel::playFocusedTrack()
{
    if (m_column == Column::Playlists)
        playPlaylistAt(clampIndex(m_focusedPlaylist, m_playlists.totalCount()));
    else
        playTrackAt(clampIndex(m_focusedTrack, m_tracks.totalCount()));
}

void HomeViewModel::playTrackAt(int row)
{
    // The scope is all tracks even when the row comes from search results.
    if (row >= 0 && row < m_tracks.totalCount())
        m_deps->playback.playTrack(m_tracks.tracks().at(row), models::PlaybackScope::allTracks());
}

void HomeViewModel::playPlaylistAt(int row)
{
    if (row >= 0 && row < m_playlists.totalCount())
        m_deps->playback.playPlaylist(m_playlists.playlists().at(row));
}

void HomeViewModel::playFirstResult()
{
    // If both lists are empty, row 0 fails the range test of playPlaylistAt() and nothing plays.
    if (m_tracks.totalCount() > 0)
        playTrackAt(0);
    else
        playPlaylistAt(0);
}

void HomeViewModel::selectTrackAt(int row)
{
    if (row < 0 || row >= m_tracks.totalCount())
        return;
    const qint64 id = m_tracks.tracks().at(row).id;
    if (m_deps->trackSelection.state().isSelecting) {
        m_deps->trackSelection.toggle(id);
        return;
    }
    // The other selection ends first, so that starting one here does not leave both modes active.
    m_deps->playlistSelection.clear();
    m_deps->trackSelection.startSelection(id);
}

void HomeViewModel::leaveSelection()
{
    m_deps->trackSelection.clear();
    m_deps->playlistSelection.clear();
}

void HomeViewModel::setKeyHelpShown(bool shown)
{
    if (shown == m_keyHelpShown)
        return;
    m_keyHelpShown = shown;
    Q_EMIT keyHelpShownChanged();
}

void HomeViewModel::focusSearch() { Q_EMIT searchFocusRequested(true); }

void HomeViewModel::focusSearchAndInsert(const QString &character)
{
    // The argument says whether the present text gets selected; here it must stay, since the
    // character is appended to it. With "ab" in the field, "c" gives "abc", and the caret then
    // goes to the end so that typing continues there.
    Q_EMIT searchFocusRequested(false);
    setSearchText(m_searchText + character);
    Q_EMIT searchCaretToEndRequested();
}

void HomeViewModel::clearSearch()
{
    setSearchText(QString());
    Q_EMIT searchBlurRequested();
}

void HomeViewModel::tapTrack(int row, bool onSyncMark)
{
    // A tap hits a row the view already has, so the limit is rowCount() and not the total.
    if (row < 0 || row >= m_tracks.rowCount())
        return;
    // A tap on a mark that explains a problem shows the notice and goes no further, even in
    // selection mode. If the notice or the marks are absent, it counts as a tap on the row.
    if (onSyncMark && m_deps->notice && m_deps->syncMarks) {
        switch (m_tracks.syncMarkAt(row)) {
        case TrackSyncMark::quotaBlocked:
            m_deps->notice->showSyncQuotaBlockedSnackBar(m_deps->syncMarks->syncState());
            return;
        case TrackSyncMark::unrecoverable:
            m_deps->notice->showTrackUnrecoverableSnackBar();
            return;
        case TrackSyncMark::none:
        case TrackSyncMark::syncing:
            break; // the spinner has no action of its own: the row is tapped
        }
    }
    const models::Track &track = m_tracks.tracks().at(row);
    if (m_deps->trackSelection.state().isSelecting) {
        m_deps->trackSelection.toggle(track.id);
        return;
    }
    const HomePlaybackStatus status = m_deps->playback.status();
    // Only the current track in the scope of all tracks is paused or resumed. If the same track
    // plays from a playlist, the tap plays it anew in the scope of all tracks.
    if (status.scope.type == models::ScopeType::all && status.currentTrackId == track.id)
        m_deps->playback.togglePlayPause();
    else
        m_deps->playback.playTrack(track, models::PlaybackScope::allTracks());
}

void HomeViewModel::tapPlaylist(int row)
{
    if (row < 0 || row >= m_playlists.rowCount())
        return;
    const models::Playlist &playlist = m_playlists.playlists().at(row);
    // Outside selection mode a tap plays the playlist, even if it is already playing; there is no
    // pause here as there is for tracks.
    if (m_deps->playlistSelection.state().isSelecting)
        m_deps->playlistSelection.toggle(playlist.id);
    else
        m_deps->playback.playPlaylist(playlist);
}

void HomeViewModel::longPressPlaylist(int row)
{
    // During a selection a long press does nothing, so the selection under way is not started
    // over.
    if (row < 0 || row >= m_playlists.rowCount() || m_deps->playlistSelection.state().isSelecting)
        return;
    m_deps->trackSelection.clear();
    m_deps->playlistSelection.startSelection(m_playlists.playlists().at(row).id);
}

void HomeViewModel::clearTrackSelection() { m_deps->trackSelection.clear(); }
void HomeViewModel::clearPlaylistSelection() { m_deps->playlistSelection.clear(); }

bool HomeViewModel::revealPlayingTrack()
{
    const int row = m_tracks.playingTrackIndex();
    // The playing track may not be among the shown rows, for example when a search leaves it out;
    // false tells the caller that there was nothing to reveal.
    if (row < 0)
        return false;
    // The row has to be built before the scroll is requested, or the view could be sent to a row
    // it does not have yet.
    m_tracks.buildUpTo(row);
    Q_EMIT scrollToTrackRequested(row);
    return true;
}

void HomeViewModel::openAccountAndSync() { m_deps->router.push(u"/sync"_s); }
void HomeViewModel::openStorageManager() { m_deps->router.go(u"/storage?manage=1"_s); }

} // namespace ondrel::screens
