import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ondrel

// One server storage: its name, a text button and, when `deletable`, a delete icon button.
Rectangle {
    id: root
    property string name
    property string actionText
    property bool deletable: true
    signal action()
    signal deleteRequested()

    implicitHeight: row.implicitHeight + 12
    radius: 10
    color: Theme.background

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 4
        spacing: 4
        Label {
            text: root.name
            color: Theme.text
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Button {
            objectName: "vaultAction"
            flat: true
            text: root.actionText
            onClicked: root.action()
        }
        ToolButton {
            objectName: "vaultDelete"
            visible: root.deletable
            icon.source: "qrc:/Ondrel/assets/icons/delete.svg"
            ToolTip.visible: hovered
            ToolTip.text: L10n.t.syncDeleteServerStorageTooltip
            Accessible.name: L10n.t.syncDeleteServerStorageTooltip
            onClicked: root.deleteRequested()
        }
    }
}
