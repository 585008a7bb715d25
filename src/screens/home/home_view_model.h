#pragma once

#include "screens/home/drag_selection.h"
#include "screens/home/scrollbar_thumb_model.h"
#include "screens/home/home_key_map.h"
#include "screens/home/key_input.h"
#include "screens/home/playlist_list_model.h"
#include "screens/home/track_list_model.h"
#include "state/library_open_failure.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace ondrel::state {
class LibraryController;
class SearchQuery;
class SearchResultsController;
class StorageController;
class SelectionController;
} // namespace ondrel::state
namespace ondrel::app {
class Router;
}
namespace ondrel::platform {
class Clock;
}
namespace ondrel::components {
class SyncTopNotice;
}

namespace ondrel::screens {

class HomePlaybackActions;

// The home screen's state and rules: which tracks and playlists the two columns show (the
// library, or the search results while the query is not blank), the keyboard focus in them,
// the key map, taps and long presses on rows, the selection bars and the drawer's navigation.
// The search field itself lives in QML; the view-model asks it to take or drop the focus
// through signals and learns its text through setSearchText. Lives as long as the screen;
// UI thread only.
class HomeViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(ondrel::screens::TrackListModel *tracks READ tracks CONSTANT)
    Q_PROPERTY(ondrel::screens::PlaylistListModel *playlists READ playlists CONSTANT)
    Q_PROPERTY(ondrel::screens::DragSelection *trackDrag READ trackDrag CONSTANT)
    Q_PROPERTY(ondrel::screens::ScrollbarThumbModel *trackScrollbar READ trackScrollbar CONSTANT)
    Q_PROPERTY(Column focusedColumn READ focusedColumn NOTIFY focusChanged)
    Q_PROPERTY(int shownTrackFocus READ shownTrackFocus NOTIFY focusChanged)
    Q_PROPERTY(int shownPlaylistFocus READ shownPlaylistFocus NOTIFY focusChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY searchTextChanged)
    Q_PROPERTY(bool trackSelectionActive READ trackSelectionActive NOTIFY selectionChanged)
    Q_PROPERTY(int selectedTrackCount READ selectedTrackCount NOTIFY selectionChanged)
    Q_PROPERTY(bool playlistSelectionActive READ playlistSelectionActive NOTIFY selectionChanged)
    Q_PROPERTY(int selectedPlaylistCount READ selectedPlaylistCount NOTIFY selectionChanged)
    Q_PROPERTY(QString storageName READ storageName NOTIFY storageNameChanged)
    // Reading the stored library of the selected storage has ended: read into the columns, or
    // failed (libraryFailed). Until then (a start, a switch of storage) an empty column means
    // "not read yet", not "empty".
    Q_PROPERTY(bool libraryLoaded READ libraryLoaded NOTIFY libraryLoadedChanged)
    // The list of keys (F1) is shown.
    Q_PROPERTY(bool keyHelpShown READ keyHelpShown WRITE setKeyHelpShown NOTIFY keyHelpShownChanged)
    // The selected storage's library could not be opened: the columns are empty and the screen
    // names the storage (failedStorageName) and the problem (libraryProblemKey, a message key).
    Q_PROPERTY(bool libraryFailed READ libraryFailed NOTIFY libraryFailureChanged)
    Q_PROPERTY(QString failedStorageName READ failedStorageName NOTIFY libraryFailureChanged)
    Q_PROPERTY(QString libraryProblemKey READ libraryProblemKey NOTIFY libraryFailureChanged)
    // The order of the track list (and of the queue when all tracks play); the library owns it.
    Q_PROPERTY(TrackSort trackSort READ trackSort WRITE setTrackSort NOTIFY trackSortChanged)
public:
    enum class Column { Tracks, Playlists };
    Q_ENUM(Column)
    enum class TrackSort { AddedDate, Title, Artist, Album }; // models::TrackSort for QML
    Q_ENUM(TrackSort)

    struct Dependencies
    {
        state::LibraryController &library;
        state::SearchQuery &query;
        state::SearchResultsController &results;
        state::SelectionController &trackSelection;
        state::SelectionController &playlistSelection;
        HomePlaybackActions &playback;
        state::StorageController &storages;
        app::Router &router;
        platform::Clock &clock;
        // The rows' sync marks and the notice their taps show; without them no row is marked.
        TrackSyncMarks *syncMarks = nullptr;
        components::SyncTopNotice *notice = nullptr;
    };

    // For QML: takes its dependencies from the engine's container in classBegin().
    explicit HomeViewModel(QObject *parent = nullptr);
    HomeViewModel(const Dependencies &deps, QObject *parent = nullptr);
    ~HomeViewModel() override;

    void classBegin() override;
    void componentComplete() override {}

    TrackListModel *tracks() { return &m_tracks; }
    PlaylistListModel *playlists() { return &m_playlists; }
    DragSelection *trackDrag() { return m_drag.get(); }
    ScrollbarThumbModel *trackScrollbar() { return m_trackScrollbar.get(); }

    // -1 when count < 1, else index clamped to [0, count - 1].
    static int clampIndex(int index, int count);

    // The stored focus (kept unclamped until a key changes it) and what the columns show.
    int focusedTrackIndex() const { return m_focusedTrack; }
    int focusedPlaylistIndex() const { return m_focusedPlaylist; }
    Column focusedColumn() const { return m_column; }
    int shownTrackFocus() const;
    int shownPlaylistFocus() const;

    QString searchText() const { return m_searchText; }
    // The search field's text changed (typed, pasted, cleared).
    void setSearchText(const QString &text);
    bool isSearching() const;

    bool trackSelectionActive() const;
    int selectedTrackCount() const;
    bool playlistSelectionActive() const;
    int selectedPlaylistCount() const;
    QString storageName() const;
    bool libraryLoaded() const { return m_libraryLoaded; }
    bool libraryFailed() const { return m_failure.has_value(); }
    QString failedStorageName() const { return m_failure ? m_failure->storage.name : QString(); }
    QString libraryProblemKey() const;
    // The message key that tells a problem of opening a library.
    static QString problemKey(state::LibraryOpenProblem problem);

    TrackSort trackSort() const;
    void setTrackSort(TrackSort sort);

    // The volume step of Alt+Up and Alt+Down.
    static constexpr double kVolumeStep = 0.05;

    // The key handler: returns whether the key was consumed. `popupOpen`: a menu, sheet or
    // dialog of the window is open.
    bool handleKeyEvent(const KeyInput &key, TextFocus focus, bool popupOpen = false);

    Q_INVOKABLE void moveFocus(int delta);
    Q_INVOKABLE void switchColumn(int delta);
    Q_INVOKABLE void playFocusedTrack();
    Q_INVOKABLE void focusSearch();
    Q_INVOKABLE void focusSearchAndInsert(const QString &character);
    Q_INVOKABLE void clearSearch();

    // `onSyncMark`: the tap hit the row's sync mark. A quota mark shows the quota notice and an
    // unrecoverable mark the unrecoverable one; any other tap plays, toggles or selects the row.
    Q_INVOKABLE void tapTrack(int row, bool onSyncMark = false);
    Q_INVOKABLE void tapPlaylist(int row);
    Q_INVOKABLE void longPressPlaylist(int row);
    Q_INVOKABLE void clearTrackSelection();
    Q_INVOKABLE void clearPlaylistSelection();

    // Scrolls the track column to the track loaded for playback (built first when needed);
    // the keyboard focus stays. False when the column does not list that track.
    Q_INVOKABLE bool revealPlayingTrack();

    Q_INVOKABLE void openAccountAndSync();
    Q_INVOKABLE void openStorageManager();
    // Opens the selected storage's library again (after the user mended what failed).
    Q_INVOKABLE void retryLibrary();

    // Keys the fixed map leaves unused, and the rows' context menus.
    bool keyHelpShown() const { return m_keyHelpShown; }
    void setKeyHelpShown(bool shown);
    // The first track of the shown list, else the first playlist.
    Q_INVOKABLE void playFirstResult();
    // Plays the row's track (all tracks) or playlist, whatever is playing or selected.
    Q_INVOKABLE void playTrackAt(int row);
    Q_INVOKABLE void playPlaylistAt(int row);
    // Starts track selection with the row's track (the playlist selection ends), or, while
    // selecting, toggles it.
    Q_INVOKABLE void selectTrackAt(int row);
    // The track or playlist selection ends.
    Q_INVOKABLE void leaveSelection();

    state::SelectionController &trackSelection() { return m_deps->trackSelection; }
    state::SelectionController &playlistSelection() { return m_deps->playlistSelection; }

Q_SIGNALS:
    void focusChanged();
    void searchTextChanged();
    void selectionChanged();
    void storageNameChanged();
    void libraryLoadedChanged();
    void keyHelpShownChanged();
    // Delete was pressed in track selection mode: the delete question should open.
    void deleteSelectedTracksRequested();
    void libraryFailureChanged();
    void trackSortChanged();
    // Requests to the search field in QML.
    void searchFocusRequested(bool selectAll);
    void searchBlurRequested();
    // Put the caret at the end now, and once more after the next frame.
    void searchCaretToEndRequested();
    // The shown track focus moved, or the playing track is to be shown: after the next frame
    // the column scrolls this (built) row to the top (the track list's pendingScrollRow in
    // HomeScreen.qml).
    void scrollToTrackRequested(int row);

private:
    void bind(const Dependencies &deps);
    void rebuildTracks(bool otherList);
    void rebuildPlaylists(bool otherList);
    void updateShownFocus();
    void updateSelection();
    void updateLibraryLoaded();
    // Takes the library's open failure when it is the selected storage's; true when it changed.
    bool updateLibraryFailure();

    // Set once, by the constructor that takes them or by classBegin().
    std::optional<Dependencies> m_deps;
    TrackListModel m_tracks;
    PlaylistListModel m_playlists;
    std::unique_ptr<DragSelection> m_drag;
    std::unique_ptr<ScrollbarThumbModel> m_trackScrollbar;
    int m_focusedTrack = 0;
    int m_focusedPlaylist = 0;
    Column m_column = Column::Tracks;
    QString m_searchText;
    bool m_showsResults = false;
    int m_shownTrackFocus = -1;
    bool m_libraryLoaded = false;
    bool m_keyHelpShown = false;
    std::optional<state::LibraryOpenFailure> m_failure; // of the selected storage
};

} // namespace ondrel::screens
