import QtQuick
import Ondrel

// What a modal drawer, dialog or sheet lays over the window: the window's own dark tone at
// 72 %, one plain colour that every scene graph renderer draws alike (the style's dim colour
// came out light grey under the software renderer).
Rectangle {
    objectName: "dimOverlay"
    color: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b, 0.72)
}
