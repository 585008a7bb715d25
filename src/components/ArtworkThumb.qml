import QtQuick
import QtQuick.Window
import Ondrel

// A cover thumbnail: the file at `path`, decoded off the UI thread at the displayed pixel size
// (image://artwork), on a dark rounded backdrop; a music note while there is no path, while
// decoding, or when the file cannot be decoded.
Rectangle {
    id: thumb
    property string path: ""
    property int size: 44
    readonly property int pixels: Math.round(size * Screen.devicePixelRatio)

    implicitWidth: size
    implicitHeight: size
    radius: 8
    color: Theme.surface

    Image {
        id: cover
        objectName: "artworkImage"
        anchors.fill: parent
        asynchronous: true
        source: thumb.path.length > 0
                ? "image://artwork/" + Math.round(8 * Screen.devicePixelRatio) + "/" + encodeURIComponent(thumb.path)
                : ""
        sourceSize: Qt.size(thumb.pixels, thumb.pixels)
        visible: status === Image.Ready
    }
    Image {
        anchors.centerIn: parent
        visible: cover.status !== Image.Ready
        source: "qrc:/Ondrel/assets/icons/music_note.svg"
        sourceSize: Qt.size(thumb.size >= 44 ? 20 : 18, thumb.size >= 44 ? 20 : 18)
    }
}
