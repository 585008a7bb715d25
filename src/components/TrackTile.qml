import QtQuick
import Ondrel

// One row of the track column (44 px of artwork plus padding). The row's flags come from
// TrackListModel; taps, long presses and drags are handled by the list around it.
// Laid out with plain anchors and offsets (no layouts, no Controls) so that a reused row costs
// little while the column scrolls at full speed.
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
    required property int syncMark // TrackListModel.SyncMark
    required property int playingMark // TrackListModel.PlayingMark: loaded for playback, from any queue
    required property string album
    required property int trackNumber
    required property string durationText

    implicitHeight: 56
    // Screen readers read a row by its title.
    Accessible.role: Accessible.ListItem
    Accessible.name: tile.title

    // Whether a point of the row (in its own coordinates) hits its sync mark, with a few pixels
    // around it; a row without a mark has none to hit.
    function hitsSyncMark(px) {
        return syncMark !== TrackListModel.NoSyncMark && px >= syncMarkSlot.x - 8
               && px <= syncMarkSlot.x + syncMarkSlot.width + 8
    }
    readonly property bool lit: hover.hovered || focused
    // Tinted only when lit or pulsing: a plain row is one colour, no per-row tint.
    color: {
        const base = selected ? Theme.card : Theme.background
        const litTone = lit ? Qt.tint(base, Qt.rgba(Theme.highlightedRow.r, Theme.highlightedRow.g,
                                                    Theme.highlightedRow.b, 0.6))
                            : base
        return pulse.intensity > 0 ? Qt.tint(litTone, Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b,
                                                               pulse.intensity))
                                   : litTone
    }

    PulseHighlight {
        id: pulse
        active: tile.current
        playing: tile.playing
    }
    HoverHandler { id: hover }

    RowFocusMark {
        visible: tile.focused
    }

    // Left to right, 12 px apart inside 12 px margins: the check mark (selection mode only),
    // the cover, the two lines of text, the sync mark slot.
    RowCheckMark {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        visible: tile.selectionMode
        checked: tile.selected
    }
    ArtworkThumb {
        id: thumb
        x: tile.selectionMode ? 12 + 22 + 12 : 12
        anchors.verticalCenter: parent.verticalCenter
        size: 44
        path: tile.artworkPath
    }
    RowPlayingMark {
        mark: tile.playingMark
        cover: thumb
    }
    Item {
        id: texts
        x: thumb.x + 44 + 12
        width: Math.max(0, tile.width - x - 12 - details.width - 12 - 24 - 12)
        height: titleText.implicitHeight + 2 + artistText.implicitHeight
        y: Math.round((tile.height - height) / 2) // whole pixels, as a layout places text
        Text {
            id: titleText
            width: parent.width
            text: tile.title
            color: tile.playingMark !== TrackListModel.None ? Theme.primary : Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 15
            elide: Text.ElideRight
        }
        Text {
            id: artistText
            y: titleText.implicitHeight + 2
            width: parent.width
            text: (tile.artist.length > 0 ? tile.artist : L10n.t.commonUnknownArtist)
                  + (tile.album.length > 0 ? "  ·  " + tile.album : "")
            color: Theme.mutedText
            font.family: Theme.fontFamily
            font.pixelSize: 13
            elide: Text.ElideRight
        }
    }
    TrackRowDetails {
        id: details
        x: tile.width - 12 - 24 - 12 - width
        y: texts.y
        durationText: tile.durationText
        trackNumber: tile.trackNumber
    }
    // The row's sync mark (syncing, quota-blocked, unrecoverable).
    RowSyncMark {
        id: syncMarkSlot
        objectName: "syncMarkSlot"
        x: tile.width - 12 - 24
        anchors.verticalCenter: parent.verticalCenter
        mark: tile.syncMark
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.divider
        opacity: 0.5
    }
}
