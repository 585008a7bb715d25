import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ondrel

// One row of the track column (44 px of artwork plus padding). The row's flags come from
// TrackListModel; taps, long presses and drags are handled by the list around it.
Rectangle {
    id: tile
    required property int index
    required property string title
    required property string artist
    required property string artworkPath
    required property bool selected
    required property bool selectionMode
    required property bool current
    required property bool playing
    required property bool focused
    required property var syncMarks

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

    Rectangle {
        objectName: "focusMark"
        visible: tile.focused
        width: 3
        height: parent.height
        color: Theme.primary
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12

        RowCheckMark {
            visible: tile.selectionMode
            checked: tile.selected
        }
        ArtworkThumb {
            size: 44
            path: tile.artworkPath
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                text: tile.title
                color: tile.current ? Theme.primary : Theme.text
                font.pixelSize: 15
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                text: tile.artist.length > 0 ? tile.artist : L10n.t.commonUnknownArtist
                color: Theme.mutedText
                font.pixelSize: 13
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        // The row's sync mark (syncing, quota-blocked, unrecoverable) sits here.
        Item {
            objectName: "syncMarkSlot"
            implicitWidth: 24
            implicitHeight: 24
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
