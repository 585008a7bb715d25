import QtQuick
import Ondrel

// The home screen's right-click menus on track and playlist rows, the track info dialog and
// the list of keys (F1). openTrackMenu/openPlaylistMenu take a row of the shown lists.
Item {
    id: root
    required property HomeViewModel home
    required property PlaylistDialogsViewModel dialogModel
    readonly property HomeContextMenus actions: menus

    function openTrackMenu(row) { trackMenu.openAt(row) }
    function openPlaylistMenu(row) { playlistMenu.openAt(row) }

    HomeContextMenus {
        id: menus
        home: root.home
        dialogs: root.dialogModel
        trackInfo.localeCode: L10n.localeCode
    }
    TrackContextMenu {
        id: trackMenu
        actions: menus
    }
    PlaylistContextMenu {
        id: playlistMenu
        actions: menus
    }
    TrackInfoDialog {
        viewModel: menus.trackInfo
    }
    KeyHelpOverlay {
        home: root.home
    }
}
