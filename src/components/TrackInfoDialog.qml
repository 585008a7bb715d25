import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ondrel

// The details of one track's file: path, format, size, duration and every tag, read on a
// worker by TrackInfoViewModel (this dialog shows "please wait" until they arrive).
Dialog {
    id: dialog
    objectName: "trackInfoDialog"
    required property TrackInfoViewModel viewModel

    readonly property bool wanted: viewModel.open
    onWantedChanged: wanted ? open() : close()
    onClosed: viewModel.close()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    Overlay.modal: Rectangle { color: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b, 0.72) }
    Material.background: Theme.card
    background: Rectangle { radius: 16; color: Theme.card; border.color: Theme.outline }
    width: Math.min(560, parent ? parent.width - 48 : 560)
    height: Math.min(implicitHeight, parent ? parent.height - 48 : implicitHeight)
    title: viewModel.title.length > 0 ? viewModel.title : L10n.t.menuTrackInfo
    // Title and buttons sit on the panel itself: the style's own square strips showed past
    // the rounded panel's corners and edges.
    header: Label {
        text: dialog.title
        color: Theme.text
        font.pixelSize: 18
        font.bold: true
        elide: Text.ElideRight
        padding: 24
        bottomPadding: 0
    }

    component InfoRow: RowLayout {
        required property string label
        required property string value
        Layout.fillWidth: true
        spacing: 12
        Label {
            text: parent.label
            color: Theme.mutedText
            font.pixelSize: 13
            Layout.preferredWidth: 130
            Layout.alignment: Qt.AlignTop
            elide: Text.ElideRight
        }
        Label {
            text: parent.value
            color: Theme.text
            font.pixelSize: 13
            wrapMode: Text.WrapAnywhere
            Layout.fillWidth: true
        }
    }

    contentItem: Flickable {
        objectName: "trackInfoContent"
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: parent.width
            spacing: 8

            Label {
                objectName: "trackInfoLoading"
                visible: dialog.viewModel.loading
                text: L10n.t.commonPleaseWait
                color: Theme.mutedText
            }
            Label {
                objectName: "trackInfoFailed"
                visible: dialog.viewModel.failed
                text: L10n.t.trackInfoUnreadable
                color: Theme.error
            }
            Repeater {
                model: dialog.viewModel.rows
                delegate: InfoRow {
                    required property var modelData
                    label: modelData.label
                    value: modelData.value
                }
            }
            Label {
                visible: dialog.viewModel.rows.length > 0
                text: L10n.t.trackInfoTags
                color: Theme.primary
                font.pixelSize: 14
                Layout.topMargin: 8
            }
            Label {
                visible: dialog.viewModel.rows.length > 0 && dialog.viewModel.tags.length === 0
                text: L10n.t.trackInfoNoTags
                color: Theme.mutedText
                font.pixelSize: 13
            }
            Repeater {
                model: dialog.viewModel.tags
                delegate: InfoRow {
                    required property var modelData
                    label: modelData.label
                    value: modelData.value
                }
            }
        }
    }

    footer: DialogButtonBox {
        background: Item {}
        Button {
            objectName: "trackInfoCloseButton"
            flat: true
            text: L10n.t.trackInfoClose
            onClicked: dialog.close()
        }
    }
}
