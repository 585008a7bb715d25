import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ondrel

// The add-to-playlist sheet: a new playlist, or one of the library's playlists.
BottomSheet {
    id: sheet
    required property PlaylistDialogsViewModel viewModel

    contentItem: ColumnLayout {
        spacing: 4
        Label {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.topMargin: 8
            text: L10n.t.homeAddToPlaylist
            color: Theme.text
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        ItemDelegate {
            objectName: "addToNewPlaylistButton"
            Layout.fillWidth: true
            leftPadding: 24
            icon.source: "qrc:/Ondrel/assets/icons/plus.svg"
            icon.color: Theme.primary
            text: L10n.t.homeAddToNewPlaylist
            onClicked: sheet.viewModel.chooseNewPlaylist()
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.divider }
        Label {
            objectName: "noPlaylistsText"
            visible: sheet.viewModel.playlistNames.length === 0
            Layout.leftMargin: 24
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            text: L10n.t.homeNoPlaylistsYet
            color: Theme.mutedText
        }
        ListView {
            objectName: "sheetPlaylists"
            visible: count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: contentHeight
            clip: true
            model: sheet.viewModel.playlistNames
            delegate: ItemDelegate {
                required property string modelData
                required property int index
                width: ListView.view.width
                leftPadding: 24
                text: modelData
                icon.source: "qrc:/Ondrel/assets/icons/playlist.svg"
                icon.color: Theme.primary
                onClicked: sheet.viewModel.addToPlaylistAt(index)
            }
            ScrollIndicator.vertical: ScrollIndicator {}
        }
    }
}
