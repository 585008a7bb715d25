import QtQuick
import Ondrel

// The round check mark of a row in selection mode: a filled circle with a tick when
// `checked`, an empty ring otherwise.
Rectangle {
    property bool checked: false
    implicitWidth: 22
    implicitHeight: 22
    radius: 11
    color: checked ? Theme.primary : "transparent"
    border.color: checked ? Theme.primary : Theme.mutedText
    border.width: 2
    Image {
        anchors.centerIn: parent
        visible: parent.checked
        // Loaded only once checked: an unchecked ring (and a hidden one) loads no image.
        source: parent.checked ? "qrc:/Ondrel/assets/icons/check.svg" : ""
        sourceSize: Qt.size(16, 16)
    }
}
