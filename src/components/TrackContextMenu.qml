import QtQuick
import QtQuick.Controls
import Ondrel

// The context menu of a track row: what a tap, a long press and the selection bar offer,
// plus the file's folder and its details. Every action is HomeContextMenus'.
ContextMenu {
    id: menu
    objectName: "trackContextMenu"
    required property HomeContextMenus actions
    property int row: -1

    function openAt(row) {
        if (row < 0)
            return
        menu.row = row
        menu.popup()
    }

    Action {
        objectName: "trackMenuPlay"
        text: L10n.t.menuPlay
        onTriggered: menu.actions.playTrack(menu.row)
    }
    Action {
        objectName: "trackMenuAddToPlaylist"
        text: L10n.t.homeAddToPlaylist
        onTriggered: menu.actions.addTrackToPlaylist(menu.row)
    }
    Action {
        objectName: "trackMenuSelect"
        text: L10n.t.menuSelect
        onTriggered: menu.actions.selectTrack(menu.row)
    }
    Action {
        objectName: "trackMenuDelete"
        text: L10n.t.commonDelete
        onTriggered: menu.actions.deleteTrack(menu.row)
    }
    MenuSeparator {
        contentItem: Rectangle { implicitHeight: 1; color: Theme.divider }
    }
    Action {
        objectName: "trackMenuShowInFolder"
        text: L10n.t.menuShowInFolder
        onTriggered: menu.actions.showTrackInFolder(menu.row)
    }
    Action {
        objectName: "trackMenuInfo"
        text: L10n.t.menuTrackInfo
        onTriggered: menu.actions.showTrackInfo(menu.row)
    }
}
