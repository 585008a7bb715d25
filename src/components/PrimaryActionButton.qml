import QtQuick
import QtQuick.Controls
import Ondrel

// A full-width action filled with the accent colour.
Rectangle {
    id: root
    property alias text: label.text
    signal clicked()

    implicitHeight: label.implicitHeight + 28
    radius: 16
    color: area.pressed ? Qt.darker(Theme.primary, 1.15) : (area.containsMouse ? Qt.lighter(Theme.primary, 1.08) : Theme.primary)

    Label {
        id: label
        anchors.centerIn: parent
        color: Theme.onPrimary
        font.pixelSize: 14
        font.weight: 600
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
