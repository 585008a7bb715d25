import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ondrel

// One row of the playlist column. `tapped`, `longPressed` and `openRequested` (the more
// button) are answered by the list around it.
Rectangle {
    id: tile
    required property int index
    required property int playlistId
    required property string name
    required property int trackCount
    required property bool selected
    required property bool selectionMode
    required property bool current
    required property bool playing
    required property bool focused

    signal tapped()
    signal longPressed()
    signal openRequested()

    implicitHeight: 56
    readonly property color baseTone: selected ? Theme.card : Theme.background
    readonly property color litTone: hover.hovered || focused
                                     ? Qt.tint(baseTone, Qt.rgba(Theme.highlightedRow.r, Theme.highlightedRow.g, Theme.highlightedRow.b, 0.6))
                                     : baseTone
    color: Qt.tint(litTone, Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, pulse.intensity))

    PulseHighlight {
        id: pulse
        active: tile.current
        playing: tile.playing
    }
    HoverHandler { id: hover }
    TapHandler {
        onTapped: tile.tapped()
        onLongPressed: tile.longPressed()
    }

    RowFocusMark {
        visible: tile.focused
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 4
        spacing: 12

        RowCheckMark {
            visible: tile.selectionMode
            checked: tile.selected
        }
        Rectangle {
            implicitWidth: 44
            implicitHeight: 44
            radius: 8
            color: Theme.surface
            Image {
                anchors.centerIn: parent
                source: "qrc:/Ondrel/assets/icons/playlist.svg"
                sourceSize: Qt.size(22, 22)
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                text: tile.name
                color: tile.current ? Theme.primary : Theme.text
                font.pixelSize: 15
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                text: L10n.fmt.playlistTracksCount(tile.trackCount)
                color: Theme.mutedText
                font.pixelSize: 13
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        ToolButton {
            id: moreButton
            objectName: "playlistMoreButton"
            visible: !tile.selectionMode
            icon.source: "qrc:/Ondrel/assets/icons/more_vert.svg"
            icon.color: Theme.mutedText
            ToolTip.visible: hovered
            ToolTip.text: L10n.t.playlistTracksTooltip
            background: FocusRing {
                control: moreButton
            }
            onClicked: tile.openRequested()
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.divider
        opacity: 0.5
    }
}
