import QtQuick
import QtQuick.Controls
import Ondrel

// The context menu of a playlist row: play, its tracks, select, rename, delete. Every action
// is HomeContextMenus'.
ContextMenu {
    id: menu
    objectName: "playlistContextMenu"
    required property HomeContextMenus actions
    property int row: -1

    function openAt(row) {
        if (row < 0)
            return
        menu.row = row
        menu.popup()
    }

    Action {
        objectName: "playlistMenuPlay"
        text: L10n.t.menuPlay
        onTriggered: menu.actions.playPlaylist(menu.row)
    }
    Action {
        objectName: "playlistMenuOpen"
        text: L10n.t.playlistTracksTooltip
        onTriggered: menu.actions.openPlaylist(menu.row)
    }
    Action {
        objectName: "playlistMenuSelect"
        text: L10n.t.menuSelect
        onTriggered: menu.actions.selectPlaylist(menu.row)
    }
    Action {
        objectName: "playlistMenuRename"
        text: L10n.t.commonRename
        onTriggered: menu.actions.renamePlaylist(menu.row)
    }
    Action {
        objectName: "playlistMenuDelete"
        text: L10n.t.commonDelete
        onTriggered: menu.actions.deletePlaylist(menu.row)
    }
}
