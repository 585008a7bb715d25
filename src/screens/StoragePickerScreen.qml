import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ondrel

// "/storage": the registered storage folders; open one, add one, forget several.
Page {
    id: page
    objectName: "storagePickerScreen"
    readonly property alias viewModel: vm
    background: Rectangle { color: Theme.background }

    StoragePickerViewModel {
        id: vm
        onNotice: (messageKey) => notice.show(L10n.t[messageKey])
    }

    header: ToolBar {
        Material.background: Theme.background
        Material.elevation: 0
        height: 56
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            Label {
                text: L10n.t.storageTitle
                font.pixelSize: 20
                color: Theme.text
                Layout.fillWidth: true
            }
            Button {
                objectName: "forgetButton"
                visible: vm.selectionMode
                flat: true
                enabled: vm.canForget
                text: L10n.t.storageForget
                onClicked: vm.forgetSelected()
            }
            Button {
                objectName: "cancelButton"
                visible: vm.selectionMode
                flat: true
                text: L10n.t.commonCancel
                onClicked: vm.cancelSelection()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        PrimaryActionButton {
            objectName: "addStorageButton"
            Layout.fillWidth: true
            text: L10n.t.storageAddStorageFolder
            onClicked: vm.addFolder()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                objectName: "emptyText"
                anchors.centerIn: parent
                visible: vm.isEmpty
                text: L10n.t.storageNoStoragesYet
                color: Theme.mutedText
                font.pixelSize: 15
            }

            ListView {
                id: list
                objectName: "storageList"
                anchors.fill: parent
                visible: !vm.isEmpty
                clip: true
                model: vm.storages
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string name
                    required property string path
                    required property bool marked

                    width: ListView.view.width
                    height: 56
                    color: marked ? Theme.highlightedRow : (hover.hovered ? Qt.lighter(Theme.card, 1.12) : Theme.card)

                    HoverHandler { id: hover }
                    TapHandler {
                        onTapped: vm.tapRow(row.index)
                        onLongPressed: vm.longPressRow(row.index)
                    }

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        spacing: 14

                        Rectangle {
                            visible: vm.selectionMode
                            width: 22
                            height: 22
                            radius: 11
                            color: row.marked ? Theme.primary : "transparent"
                            border.color: Theme.primary
                            border.width: 2
                            Image {
                                anchors.centerIn: parent
                                visible: row.marked
                                source: "qrc:/Ondrel/assets/icons/check.svg"
                                sourceSize: Qt.size(16, 16)
                            }
                        }
                        Image {
                            source: "qrc:/Ondrel/assets/icons/folder.svg"
                            sourceSize: Qt.size(24, 24)
                        }
                        Label {
                            text: row.name
                            color: Theme.text
                            font.pixelSize: 15
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: Theme.divider
                    }
                }
            }
        }
    }

    Notice { id: notice }
}
