import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ondrel

// A transient notice at the bottom of the window, dismissed after four seconds.
Rectangle {
    id: root
    objectName: "notice"
    property alias text: label.text

    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 24
    width: Math.min(parent.width - 48, label.implicitWidth + 48)
    height: label.implicitHeight + 28
    radius: 6
    color: "#E6EDF5"
    opacity: 0
    visible: opacity > 0

    function show(message) {
        label.text = message
        opacity = 1
        hideTimer.restart()
    }

    Behavior on opacity { NumberAnimation { duration: 150 } }

    Label {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.parent.width - 96)
        wrapMode: Text.Wrap
        color: Theme.background
    }

    Timer {
        id: hideTimer
        interval: 4000
        onTriggered: root.opacity = 0
    }
}
