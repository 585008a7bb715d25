import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ondrel

// F1: every key of the home screen and what it does, in the current language (KeyHelpModel,
// made from the key map itself). F1, Escape (the key map) or a click close it.
Popup {
    id: overlay
    objectName: "keyHelpOverlay"
    required property HomeViewModel home

    readonly property bool wanted: home.keyHelpShown
    onWantedChanged: wanted ? open() : close()
    onClosed: home.keyHelpShown = false

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b, 0.72) }
    width: Math.min(640, parent ? parent.width - 48 : 640)
    height: Math.min(implicitHeight, parent ? parent.height - 48 : implicitHeight)
    padding: 24
    background: Rectangle { radius: 16; color: Theme.card; border.color: Theme.outline }

    KeyHelpModel {
        id: help
        localeCode: L10n.localeCode
    }

    // A click anywhere on the panel closes it too.
    TapHandler { onTapped: overlay.close() }

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            text: L10n.t.keyHelpTitle
            color: Theme.text
            font.pixelSize: 20
        }
        GridLayout {
            objectName: "keyHelpRows"
            columns: 2
            columnSpacing: 20
            rowSpacing: 8
            Layout.fillWidth: true
            Repeater {
                model: help.rows
                delegate: Label {
                    required property var modelData
                    required property int index
                    Layout.row: index
                    Layout.column: 0
                    Layout.alignment: Qt.AlignTop
                    text: modelData.keys
                    color: Theme.primary
                    font.pixelSize: 14
                    font.bold: true
                }
            }
            Repeater {
                model: help.rows
                delegate: Label {
                    required property var modelData
                    required property int index
                    Layout.row: index
                    Layout.column: 1
                    Layout.fillWidth: true
                    text: modelData.action
                    color: Theme.text
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                }
            }
        }
        Label {
            text: L10n.t.keyHelpCloseHint
            color: Theme.mutedText
            font.pixelSize: 12
            Layout.topMargin: 4
        }
    }
}
