import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ondrel

// The head of the track column: how many tracks it lists, and the menu that chooses their
// order (the view-model's trackSort).
Item {
    id: header
    required property HomeViewModel vm

    implicitHeight: 36

    ButtonGroup { id: sortChoices }

    Label {
        objectName: "trackCountText"
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: sortButton.x - x - 8
        text: L10n.fmt.playlistTracksCount(header.vm.tracks.totalCount)
        color: Theme.mutedText
        font.family: Theme.fontFamily
        font.pixelSize: 13
        elide: Text.ElideRight
    }

    ToolButton {
        id: sortButton
        objectName: "trackSortButton"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 36
        implicitHeight: 36
        display: AbstractButton.IconOnly
        icon.source: "qrc:/Ondrel/assets/icons/sort.svg"
        icon.width: 20
        icon.height: 20
        icon.color: Theme.mutedText
        ToolTip.visible: hovered && !sortMenu.visible
        ToolTip.text: L10n.t.homeSortTracks
        Accessible.name: L10n.t.homeSortTracks
        onClicked: sortMenu.open()

        Menu {
            id: sortMenu
            objectName: "trackSortMenu"
            y: sortButton.height
            x: sortButton.width - width

            Repeater {
                model: [
                    { sort: HomeViewModel.AddedDate, text: L10n.t.homeSortAddedDate },
                    { sort: HomeViewModel.Title, text: L10n.t.homeSortTitle },
                    { sort: HomeViewModel.Artist, text: L10n.t.homeSortArtist },
                    { sort: HomeViewModel.Album, text: L10n.t.homeSortAlbum }
                ]
                delegate: MenuItem {
                    required property var modelData
                    objectName: "trackSortItem" + modelData.sort
                    text: modelData.text
                    checkable: true
                    // One of the group is checked: clicking the checked one keeps it.
                    ButtonGroup.group: sortChoices
                    checked: header.vm.trackSort === modelData.sort
                    onTriggered: header.vm.trackSort = modelData.sort
                }
            }
        }
    }
}
