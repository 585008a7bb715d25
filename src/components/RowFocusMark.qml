import QtQuick
import Ondrel

// The keyboard focus of a list row: a light ring inside the row's edges. Drawn in the text
// colour, never in the accent colour, so that it cannot be taken for the playing row's mark.
Rectangle {
    objectName: "focusMark"
    anchors.fill: parent
    anchors.margins: 2
    radius: 6
    color: "transparent"
    border.width: 2
    border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.7)
}
