import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ondrel

// The update banner: floats at the top of the window, above every screen. It slides down
// from just above the top edge and fades in when shown, and runs both backwards when hidden;
// while hidden it takes no pointer input.
Item {
    id: root
    property bool shown: false
    property real heightFactor: 0.25
    signal skipClicked()
    signal installClicked()

    Rectangle {
        id: panel
        objectName: "updateBannerPanel"
        readonly property real shownY: 12
        width: Math.min(860, root.width - 24)
        height: root.height * root.heightFactor
        x: (root.width - width) / 2
        y: root.shown ? shownY : -height
        opacity: root.shown ? 1 : 0
        visible: opacity > 0
        enabled: root.shown
        radius: 16
        color: Theme.card
        border.color: Theme.outlineVariant
        border.width: 1

        Behavior on y {
            NumberAnimation { duration: 260; easing.type: root.shown ? Easing.OutQuad : Easing.InQuad }
        }
        Behavior on opacity {
            NumberAnimation { duration: 220 }
        }

        // Catches clicks on the panel so they never reach the screen below.
        MouseArea {
            anchors.fill: parent
        }

        RowLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: buttons.top
            anchors.margins: 16
            spacing: 14

            Image {
                objectName: "updateBannerIcon"
                Layout.alignment: Qt.AlignTop
                source: "qrc:/Ondrel/assets/icons/system_update.svg"
                sourceSize: Qt.size(28, 28)
            }
            Label {
                objectName: "updateBannerMessage"
                Layout.fillWidth: true
                Layout.fillHeight: true
                text: L10n.t.updateBannerMessage
                color: Theme.text
                font.pixelSize: 15
                wrapMode: Text.WordWrap
                elide: Text.ElideRight
                verticalAlignment: Text.AlignTop
            }
        }

        Row {
            id: buttons
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 12
            spacing: 8

            Button {
                id: skipButton
                objectName: "updateBannerSkip"
                text: L10n.t.skip
                flat: true
                leftPadding: 16
                rightPadding: 16
                onClicked: root.skipClicked()
                contentItem: Label {
                    text: skipButton.text
                    color: Theme.primary
                    font.pixelSize: 14
                    font.weight: 600
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitWidth: 72
                    implicitHeight: 36
                    radius: 18
                    color: skipButton.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
                }
            }
            Button {
                id: installButton
                objectName: "updateBannerInstall"
                text: L10n.t.install
                leftPadding: 20
                rightPadding: 20
                onClicked: root.installClicked()
                contentItem: Label {
                    text: installButton.text
                    color: Theme.onPrimary
                    font.pixelSize: 14
                    font.weight: 600
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                // Drawn by hand: the style's shadowed fills are not drawn by the software renderer.
                background: Rectangle {
                    implicitWidth: 96
                    implicitHeight: 36
                    radius: 18
                    color: installButton.pressed ? Qt.darker(Theme.primary, 1.15)
                                                 : (installButton.hovered ? Qt.lighter(Theme.primary, 1.08) : Theme.primary)
                }
            }
        }
    }
}
