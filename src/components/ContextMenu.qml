import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ondrel

// A right-click menu with its own opaque panel, drawn the same by every renderer (the
// style's shadowed panel is not drawn by Qt's software renderer).
Menu {
    id: menu
    focus: true // its keys are its own (the home screen's key map steps aside)
    Material.background: Theme.card
    Material.foreground: Theme.text
    topPadding: 6
    bottomPadding: 6
    background: Rectangle {
        implicitWidth: 220
        radius: 10
        color: Theme.card
        border.color: Theme.outline
    }
    delegate: MenuItem {
        id: item
        objectName: action ? action.objectName : "" // the entry is found by its action's name
        implicitHeight: 40
        background: Rectangle {
            color: item.highlighted ? Theme.highlightedRow : "transparent"
        }
    }
}
