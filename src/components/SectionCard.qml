import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ondrel

// A titled card of the settings screen: corners of radius 14, the title in bold above the
// content (the children of the card).
Rectangle {
    id: root
    property string title
    default property alias content: body.data

    implicitHeight: column.implicitHeight + 32
    radius: 14
    color: Theme.card

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 12

        Label {
            text: root.title
            font.bold: true
            font.pixelSize: 16
            color: Theme.text
            Layout.fillWidth: true
        }
        ColumnLayout {
            id: body
            spacing: 10
            Layout.fillWidth: true
        }
    }
}
