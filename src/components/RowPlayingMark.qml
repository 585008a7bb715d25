import QtQuick
import Ondrel

// The mark of the row whose track is loaded for playback: an accent bar along the row's left
// edge and, over the `cover` thumbnail, a dark veil with bars while playing or a pause sign while
// paused. `mark` is a TrackListModel.PlayingMark.
Item {
    id: root
    required property int mark
    required property Item cover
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
        x: root.cover.x
        y: root.cover.y
        width: root.cover.width
        height: root.cover.height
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
