import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ondrel

// The volume icon and, while the pointer is over it or over the panel, a 44 x 160 panel with
// a vertical slider whose bottom centre sits 12 pixels above the icon.
Item {
    id: root
    required property VolumeControlModel model

    implicitWidth: 40
    implicitHeight: 40

    Image {
        anchors.centerIn: parent
        source: "qrc:/Ondrel/assets/icons/volume.svg"
        sourceSize: Qt.size(24, 24)
    }
    HoverHandler {
        onHoveredChanged: root.model.setIconHovered(hovered)
    }

    Popup {
        objectName: "volumePanel"
        visible: root.model.overlayVisible
        closePolicy: Popup.NoAutoClose
        x: (root.width - width) / 2
        y: -height - 12
        width: 44
        height: 160
        padding: 8
        background: Rectangle { radius: 12; color: Theme.card; border.color: Theme.outline }

        contentItem: Slider {
            id: slider
            objectName: "volumeSlider"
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
            HoverHandler {
                onHoveredChanged: root.model.setOverlayHovered(hovered)
            }
        }
    }
}
