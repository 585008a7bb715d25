import QtQuick
import Ondrel

// The window's one top notice (the SyncTopNotice singleton): a rounded panel across the window
// less 12 px each side, 10 px below the top, sliding down into place in 260 ms. An error icon
// and the border in the notice's accent, the text on as many lines as it needs, a small close
// sign; a tap anywhere on it hides it. Lives in the window's overlay layer, which it declares to
// the notice while it exists.
Item {
    id: root
    readonly property color accent: SyncTopNotice.tone === SyncTopNotice.Error ? Theme.error : Theme.primary
    readonly property int serial: SyncTopNotice.serial

    Component.onCompleted: SyncTopNotice.attachOverlay()
    Component.onDestruction: SyncTopNotice.detachOverlay()
    onSerialChanged: slideIn.restart()

    Rectangle {
        id: panel
        objectName: "syncTopNotice"
        property real slide: 0
        visible: SyncTopNotice.shown
        x: 12
        y: 10 + slide
        width: root.width - 24
        height: content.implicitHeight + 24
        radius: 12
        color: Theme.card
        border.width: 1
        border.color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.45)

        NumberAnimation {
            id: slideIn
            target: panel
            property: "slide"
            from: -44
            to: 0
            duration: 260
            easing.type: Easing.OutCubic
        }

        MouseArea {
            objectName: "syncTopNoticeTap"
            anchors.fill: parent
            onClicked: SyncTopNotice.hideSyncQuotaNotice()
        }

        // The text's lines are 1.35 times the font's height, the extra below each line: the
        // signs are centred on the first line's letters and the last line's extra is not counted.
        FontMetrics {
            id: metrics
            font: label.font
        }
        Item {
            id: content
            readonly property real letters: metrics.height
            x: 14
            y: 12
            width: panel.width - 28
            implicitHeight: Math.max(22, label.implicitHeight - (label.font.pixelSize * 0.35))

            // The error sign: a ring with an exclamation mark, in the accent.
            Rectangle {
                y: Math.round(content.letters / 2 - height / 2)
                width: 22
                height: 22
                radius: 11
                color: "transparent"
                border.width: 2
                border.color: root.accent
                Rectangle {
                    x: 10
                    y: 5
                    width: 2
                    height: 7
                    radius: 1
                    color: root.accent
                }
                Rectangle {
                    x: 10
                    y: 14
                    width: 2
                    height: 2
                    radius: 1
                    color: root.accent
                }
            }
            Text {
                id: label
                objectName: "syncTopNoticeText"
                x: 22 + 12
                width: content.width - x - 12 - 16
                text: SyncTopNotice.text
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 13
                lineHeight: 1.35
                wrapMode: Text.Wrap
            }
            Image {
                x: content.width - 16
                y: Math.round(content.letters / 2 - height / 2)
                source: "qrc:/Ondrel/assets/icons/close.svg"
                sourceSize: Qt.size(16, 16)
                opacity: 0.8
            }
        }
    }
}
