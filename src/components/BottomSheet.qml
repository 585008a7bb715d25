import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ondrel

// A modal panel that rises from the bottom edge of the window, at most 640 pixels wide and
// 70 % of the window high.
Popup {
    id: sheet
    parent: Overlay.overlay
    modal: true
    Overlay.modal: DimOverlay {}
    Overlay.modeless: DimOverlay {}
    // On whole pixels: the software renderer draws a panel's edges where they fall.
    width: Math.min(parent ? parent.width : 640, 640)
    height: Math.round(Math.min(implicitHeight, parent ? parent.height * 0.7 : implicitHeight))
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? parent.height - height : 0
    topPadding: 12
    bottomPadding: 16
    leftPadding: 0
    rightPadding: 0

    background: Rectangle {
        color: Theme.card
        radius: 16
        Rectangle { // square the bottom corners
            anchors.bottom: parent.bottom
            width: parent.width
            height: 16
            color: parent.color
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 6
            width: 36
            height: 4
            radius: 2
            color: Theme.outlineVariant
        }
    }

    enter: Transition {
        NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 180; easing.type: Easing.OutCubic }
    }
}
