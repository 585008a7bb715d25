import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ondrel

// The tracks of one playlist, newest first, in a bottom sheet. A tap plays the track in this
// playlist (or toggles play/pause on the current one); the delete button removes the track
// from the playlist at once.
BottomSheet {
    id: sheet
    objectName: "playlistOverlay"
    required property PlaylistDialogsViewModel viewModel

    contentItem: ColumnLayout {
        spacing: 4
        Label {
            objectName: "overlayTitle"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 8
            Layout.bottomMargin: 4
            text: sheet.viewModel.overlayTitle
            color: Theme.text
            font.pixelSize: 18
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Label {
            objectName: "overlayEmptyText"
            visible: sheet.viewModel.overlayEmpty
            Layout.leftMargin: 24
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            text: L10n.t.playlistOverlayNoTracks
            color: Theme.mutedText
        }
        ListView {
            objectName: "overlayTracks"
            visible: !sheet.viewModel.overlayEmpty
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: contentHeight
            clip: true
            model: sheet.viewModel.overlayRows
            delegate: Rectangle {
                id: row
                required property int index
                required property string title
                required property string artist
                required property string artworkPath
                required property bool current
                required property bool playing

                width: ListView.view.width
                height: 60
                color: Qt.tint(hover.hovered ? Theme.highlightedRow : Theme.card,
                               Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, pulse.intensity))

                PulseHighlight {
                    id: pulse
                    active: row.current
                    playing: row.playing
                }
                HoverHandler { id: hover }
                TapHandler { onTapped: sheet.viewModel.tapOverlayRow(row.index) }

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 24
                    anchors.rightMargin: 12
                    spacing: 12
                    ArtworkThumb {
                        size: 40
                        path: row.artworkPath
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: row.title
                            color: Theme.text
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.artist.length > 0 ? row.artist : L10n.t.commonUnknownArtist
                            color: Theme.mutedText
                            font.pixelSize: 12
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                    ToolButton {
                        objectName: "overlayRemoveButton"
                        display: AbstractButton.IconOnly
                        icon.source: "qrc:/Ondrel/assets/icons/delete.svg"
                        icon.color: Theme.mutedText
                        icon.width: 20
                        icon.height: 20
                        ToolTip.visible: hovered
                        ToolTip.text: L10n.t.playlistOverlayRemoveTooltip
                        ToolTip.delay: 500
                        onClicked: sheet.viewModel.removeOverlayRow(row.index)
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 24
                    height: 1
                    color: Theme.divider
                    visible: row.index < row.ListView.view.count - 1
                }
            }
            ScrollIndicator.vertical: ScrollIndicator {}
        }
    }
}
