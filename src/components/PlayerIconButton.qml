import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ondrel

// A round icon button of the player card, its vector icon tinted with `tint`, dimmed when
// disabled, with its own focus ring and the tooltip `tip` while the pointer rests on it.
ToolButton {
    id: root
    property color tint: Theme.text
    property int iconSize: 28
    property string tip

    ToolTip.visible: hovered && tip.length > 0
    ToolTip.text: tip
    ToolTip.delay: 500

    display: AbstractButton.IconOnly
    icon.width: iconSize
    icon.height: iconSize
    icon.color: enabled ? tint : Theme.outlineVariant
    implicitWidth: iconSize + 20
    implicitHeight: iconSize + 20
    background: FocusRing {
        control: root
    }
}
