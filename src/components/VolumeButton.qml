import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ondrel

// The volume icon and, while the pointer is over it or over the panel, a 44 x 160 panel with
// the level in percent above a vertical slider, centred on the icon, whose bottom sits 12
// pixels above `panelAbove` (the icon's top unless the holder lifts it clear of its own
// texts). The way up from the icon to the panel counts as the panel, so crossing it keeps the
// panel open; it takes no clicks. The mouse wheel over the icon or the panel steps the volume.
Item {
    id: root
    required property VolumeControlModel model
    // A y in this item's coordinates, at or above its top.
    property real panelAbove: 0
    readonly property bool overPanel: panelHover.hovered || wayHover.hovered
    onOverPanelChanged: root.model.setOverlayHovered(overPanel)

    implicitWidth: 40
    implicitHeight: 40

    Image {
        anchors.centerIn: parent
        source: "qrc:/Ondrel/assets/icons/volume.svg"
        sourceSize: Qt.size(24, 24)
    }
    HoverHandler {
        id: iconHover
        onHoveredChanged: root.model.setIconHovered(hovered)
    }
    WheelHandler {
        objectName: "volumeWheel"
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: (event) => root.model.wheel(event.angleDelta.y)
    }
    // Left of the icon: the panel takes the space above it.
    ToolTip {
        objectName: "volumeTooltip"
        visible: iconHover.hovered
        delay: 500
        text: L10n.t.playerVolumeTooltip
        x: -implicitWidth - 8
        y: (root.height - implicitHeight) / 2
    }
    Item {
        objectName: "volumePanelWay"
        y: root.panelAbove - 12
        width: root.width
        height: -y
        HoverHandler {
            id: wayHover
            enabled: root.model.overlayVisible
        }
    }

    Popup {
        objectName: "volumePanel"
        visible: root.model.overlayVisible
        closePolicy: Popup.NoAutoClose
        x: Math.round((root.width - width) / 2)
        y: Math.round(root.panelAbove - height - 12)
        width: 44
        height: 160
        padding: 8
        background: Rectangle { radius: 12; color: Theme.card; border.color: Theme.outline }

        contentItem: Item {
            HoverHandler {
                id: panelHover
            }
            WheelHandler {
                acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
                onWheel: (event) => root.model.wheel(event.angleDelta.y)
            }
            Label {
                objectName: "volumeLevel"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: L10n.fmt.playerVolumeLevel(root.model.percent)
                color: Theme.text
                font.pixelSize: 11
            }
            Slider {
                id: slider
                objectName: "volumeSlider"
                y: 20
                width: parent.width
                height: parent.height - y
                orientation: Qt.Vertical
                from: 0.0
                to: 1.0
                value: root.model.value
                onMoved: root.model.setValueFromSlider(value)
                handle: Item {}
                background: Rectangle {
                    x: (slider.width - width) / 2
                    width: 6
                    height: slider.availableHeight
                    y: slider.topPadding
                    radius: 3
                    color: Theme.outline
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: parent.height * slider.position
                        radius: 3
                        color: Theme.primary
                    }
                }
            }
        }
    }
}
