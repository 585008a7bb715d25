import QtQuick
import Ondrel

// The mark of the row whose track is loaded for playback: an accent bar along the row's left
// edge and, over the cover `thumb`, a dark veil with bars while playing or a pause sign while
// paused. `mark` is a TrackListModel.PlayingMark.
Item {
    id: root
    required property int mark
    required property Item thumb
    readonly property bool shown: mark !== TrackListModel.None

    objectName: "playingMark"
    anchors.fill: parent
    visible: shown

    Rectangle {
        width: 4
        height: parent.height
        color: Theme.primary
    }
    Rectangle {
        x: root.thumb.x
        y: root.thumb.y
        width: root.thumb.width
        height: root.thumb.height
        radius: 8
        color: Qt.rgba(0, 0, 0, 0.6)
        Image {
            objectName: root.mark === TrackListModel.Playing ? "playingMarkPlaying" : "playingMarkPaused"
            anchors.centerIn: parent
            source: root.mark === TrackListModel.Playing ? "qrc:/Ondrel/assets/icons/now_playing.svg"
                                                         : "qrc:/Ondrel/assets/icons/pause.svg"
            sourceSize: Qt.size(22, 22)
        }
    }
}
