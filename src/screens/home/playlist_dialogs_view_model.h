#pragma once

#include "models/playlist.h"
#include "screens/home/playlist_overlay_model.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <optional>

namespace ondrel::state {
class LibraryController;
class SelectionController;
} // namespace ondrel::state

namespace ondrel::screens {

class HomePlaybackActions;

// The home screen's actions on playlists and on the track selection, and the dialogs they
// open: confirm and delete the selected tracks, delete the selected playlists (no question),
// rename the one selected playlist, add the selected tracks to an existing or a new playlist,
// and the overlay that lists one playlist's tracks. At most one dialog is open (openDialog);
// QML shows it and answers through the methods below. Names are trimmed; an empty name
// changes nothing. A library operation that fails ends its flow before the selection is
// cleared, so the selection stays. Lives as long as the home screen; UI thread only.
class PlaylistDialogsViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(Dialog openDialog READ openDialog NOTIFY openDialogChanged)
    // The rename dialog's starting text: the playlist's current name.
    Q_PROPERTY(QString renameText READ renameText NOTIFY openDialogChanged)
    // The add-to-playlist sheet's choices, in library order.
    Q_PROPERTY(QStringList playlistNames READ playlistNames NOTIFY playlistNamesChanged)
    Q_PROPERTY(QString overlayTitle READ overlayTitle NOTIFY overlayChanged)
    Q_PROPERTY(ondrel::screens::PlaylistOverlayModel *overlayRows READ overlayRows CONSTANT)
    Q_PROPERTY(bool overlayEmpty READ overlayEmpty NOTIFY overlayChanged)
public:
    enum class Dialog { None, ConfirmDeleteTracks, Rename, AddToPlaylist, NewPlaylist, PlaylistOverlay };
    Q_ENUM(Dialog)

    struct Dependencies
    {
        state::LibraryController &library;
        state::SelectionController &trackSelection;
        state::SelectionController &playlistSelection;
        HomePlaybackActions &playback;
    };

    // For QML: takes its dependencies from the engine's container in classBegin().
    explicit PlaylistDialogsViewModel(QObject *parent = nullptr);
    PlaylistDialogsViewModel(const Dependencies &deps, QObject *parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

    Dialog openDialog() const { return m_dialog; }
    QString renameText() const { return m_renameText; }
    QStringList playlistNames() const;
    QString overlayTitle() const;
    PlaylistOverlayModel *overlayRows() { return &m_overlay; }
    bool overlayEmpty() const { return m_overlay.rowCount() == 0; }
    std::optional<qint64> overlayPlaylistId() const;

    // Track selection bar.
    Q_INVOKABLE void deleteSelectedTracks();
    Q_INVOKABLE void addSelectedTracksToPlaylist();
    // Playlist selection bar.
    Q_INVOKABLE void deleteSelectedPlaylists() { deleteSelectedPlaylistsAsync(); }
    Q_INVOKABLE void renameSelectedPlaylist();
    // A playlist row's more button.
    Q_INVOKABLE void openPlaylist(qint64 playlistId);
    // The same flows for given tracks or playlists (a row's context menu). The selection is
    // cleared after success only when the flow acted on exactly the selected ones.
    void deleteTracks(const QList<qint64> &trackIds);
    void addTracksToPlaylist(const QList<qint64> &trackIds);
    void renamePlaylist(qint64 playlistId);
    void deletePlaylists(const QList<qint64> &playlistIds) { deletePlaylistsAsync(playlistIds); }

    // Answers of the open dialog.
    Q_INVOKABLE void answerDeleteTracks(bool yes) { answerDeleteTracksAsync(yes); }
    Q_INVOKABLE void answerRename(const QString &name) { answerRenameAsync(name); }
    Q_INVOKABLE void chooseNewPlaylist();
    Q_INVOKABLE void answerNewPlaylist(const QString &name) { answerNewPlaylistAsync(name); }
    Q_INVOKABLE void addToPlaylistAt(int row) { addToPlaylistAtAsync(row); }
    Q_INVOKABLE void tapOverlayRow(int row);
    Q_INVOKABLE void removeOverlayRow(int row) { removeOverlayRowAsync(row); }
    // The dialog closed without an answer (cancel button, Escape, a tap outside); nothing
    // happens when `dialog` is no longer the open one.
    Q_INVOKABLE void dismiss(ondrel::screens::PlaylistDialogsViewModel::Dialog dialog);

    QCoro::Task<> deleteSelectedPlaylistsAsync();
    QCoro::Task<> deletePlaylistsAsync(QList<qint64> playlistIds);
    QCoro::Task<> answerDeleteTracksAsync(bool yes);
    QCoro::Task<> answerRenameAsync(QString name);
    QCoro::Task<> answerNewPlaylistAsync(QString name);
    QCoro::Task<> addToPlaylistAtAsync(int row);
    QCoro::Task<> removeOverlayRowAsync(int row);

Q_SIGNALS:
    void openDialogChanged();
    void playlistNamesChanged();
    void overlayChanged();

private:
    void bind(const Dependencies &deps);
    void setDialog(Dialog dialog);
    void rebuildOverlay();

    // Set once, by the constructor that takes them or by classBegin().
    std::optional<Dependencies> m_deps;
    Dialog m_dialog = Dialog::None;
    QList<qint64> m_tracksToDelete;    // captured when the confirmation opens
    QList<qint64> m_tracksToAdd;       // captured when the sheet opens
    bool m_tracksAreSelection = false; // the captured tracks are the selection
    std::optional<qint64> m_renameId;
    bool m_renameIsSelection = false;
    QString m_renameText;
    std::optional<models::Playlist> m_overlayPlaylist; // as given, for when it is gone
    PlaylistOverlayModel m_overlay;
};

} // namespace ondrel::screens
