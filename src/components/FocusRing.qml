import QtQuick
import QtQuick.Controls
import Ondrel

// The background of a round or pill-shaped button: a light tint while it is hovered or pressed
// and, while it holds the keyboard focus, a ring in the primary colour around it. The button
// draws its own focus mark: the style's ripple draws the keyboard-focus mark of these buttons
// at the window's top-left corner, away from the button.
Rectangle {
    required property Item control // an AbstractButton

    implicitWidth: 48
    implicitHeight: 48
    radius: height / 2
    color: !control.enabled ? "transparent"
                            : control.down ? Qt.rgba(1, 1, 1, 0.16)
                                           : control.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
    border.width: control.visualFocus ? 2 : 0
    border.color: Theme.primary
}
