import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ondrel

// The application's own folder dialog: usual places, a path field, the subfolders of the
// current folder, and OPEN, which takes what the view-model chooses (the explicitly selected
// subfolder, else the folder entered). It draws its own opaque panel and dim layer, so it
// looks the same under every renderer.
Popup {
    id: dialog
    objectName: "folderPickerDialog"
    readonly property alias viewModel: vm
    property bool answered: false
    signal chosen(string path)
    signal cancelled()

    function openAt(startCandidates) {
        answered = false
        vm.start(startCandidates)
        open()
    }
    function accept() {
        const path = vm.accept()
        if (path === "")
            return
        answered = true
        close()
        chosen(path)
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent.width - 64, 880)
    height: Math.min(parent.height - 64, 620)
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    Overlay.modal: Rectangle { color: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b, 0.72) }
    background: Rectangle { radius: 16; color: Theme.card; border.color: Theme.outline }

    onOpened: folderList.forceActiveFocus()
    onClosed: if (!answered) cancelled()

    FolderBrowserViewModel { id: vm }

    Connections {
        target: vm
        function onCurrentPathChanged() { pathField.text = vm.currentPath }
        function onSelectionChanged() {
            if (vm.selectedRow >= 0)
                folderList.positionViewAtIndex(vm.selectedRow, ListView.Contain)
        }
    }

    contentItem: ColumnLayout {
        spacing: 12

        Label {
            Layout.topMargin: 20
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.fillWidth: true
            text: L10n.t.folderDialogTitle
            font.pixelSize: 20
            color: Theme.text
            elide: Text.ElideRight
        }

        RowLayout {
            Layout.leftMargin: 16
            Layout.rightMargin: 24
            spacing: 8
            ToolButton {
                objectName: "folderUpButton"
                enabled: vm.canGoUp
                icon.source: "qrc:/Ondrel/assets/icons/arrow_up.svg"
                icon.color: Theme.text
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: L10n.t.folderDialogUp
                onClicked: vm.goUp()
            }
            TextField {
                id: pathField
                objectName: "folderPathField"
                Layout.fillWidth: true
                placeholderText: L10n.t.folderDialogPathHint
                selectByMouse: true
                onAccepted: vm.enterTypedPath(text)
            }
        }

        Label {
            objectName: "folderDialogError"
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.fillWidth: true
            visible: vm.errorKey !== ""
            text: vm.errorKey !== "" ? L10n.t[vm.errorKey] : ""
            color: Theme.error
            font.pixelSize: 13
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.divider }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            ColumnLayout {
                Layout.leftMargin: 1 // the rows stay inside the panel's border
                Layout.preferredWidth: 220
                Layout.maximumWidth: 220
                Layout.fillWidth: false
                Layout.fillHeight: true
                spacing: 4
                Label {
                    Layout.leftMargin: 20
                    Layout.topMargin: 4
                    text: L10n.t.folderDialogPlaces
                    color: Theme.mutedText
                    font.pixelSize: 13
                }
                ListView {
                    id: placesList
                    objectName: "folderPlacesList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: vm.places
                    boundsBehavior: Flickable.StopAtBounds
                    delegate: Rectangle {
                        id: place
                        required property int index
                        required property string name
                        required property string path
                        required property string kind
                        required property string labelKey
                        objectName: "folderPlace_" + kind
                        width: ListView.view.width
                        height: 40
                        color: path === vm.currentPath ? Theme.highlightedRow
                                                       : (placeHover.hovered ? Qt.lighter(Theme.card, 1.15) : Theme.card)
                        HoverHandler { id: placeHover }
                        TapHandler { onTapped: vm.enterPlace(place.index) }
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 20
                            anchors.rightMargin: 8
                            spacing: 10
                            Image {
                                source: place.kind === "home" ? "qrc:/Ondrel/assets/icons/home.svg"
                                      : place.kind === "music" ? "qrc:/Ondrel/assets/icons/music_note.svg"
                                      : place.kind === "folder" ? "qrc:/Ondrel/assets/icons/folder.svg"
                                      : "qrc:/Ondrel/assets/icons/drive.svg"
                                sourceSize: Qt.size(20, 20)
                            }
                            Label {
                                Layout.fillWidth: true
                                text: place.labelKey !== "" ? L10n.t[place.labelKey] : place.name
                                color: Theme.text
                                font.pixelSize: 14
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }

            Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: Theme.divider }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.rightMargin: 1

                ListView {
                    id: folderList
                    objectName: "folderList"
                    anchors.fill: parent
                    clip: true
                    model: vm.folders
                    keyNavigationEnabled: false // the view-model owns the selection
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}

                    Keys.onUpPressed: (event) => {
                        if (event.modifiers & Qt.AltModifier)
                            vm.goUp()
                        else
                            vm.selectRow(vm.selectedRow < 0 ? count - 1 : Math.max(0, vm.selectedRow - 1))
                    }
                    Keys.onDownPressed: vm.selectRow(Math.min(count - 1, vm.selectedRow + 1))
                    Keys.onReturnPressed: if (vm.selectedRow >= 0) vm.enterRow(vm.selectedRow)
                    Keys.onEnterPressed: if (vm.selectedRow >= 0) vm.enterRow(vm.selectedRow)
                    Keys.onPressed: (event) => {
                        if (event.key === Qt.Key_Backspace) {
                            vm.goUp()
                            event.accepted = true
                        }
                    }

                    delegate: Rectangle {
                        id: row
                        required property int index
                        required property string name
                        objectName: "folderRow_" + name
                        width: ListView.view.width
                        height: 44
                        color: index === vm.selectedRow ? Theme.highlightedRow
                                                        : (rowHover.hovered ? Qt.lighter(Theme.card, 1.15) : Theme.card)
                        HoverHandler { id: rowHover }
                        TapHandler {
                            // One tap selects the row, or clears its selection (OPEN then
                            // takes the current folder again); the second tap of a double-tap
                            // only enters.
                            onTapped: {
                                folderList.forceActiveFocus()
                                if (tapCount === 1)
                                    vm.selectRow(row.index === vm.selectedRow ? -1 : row.index)
                            }
                            // Entering replaces the list, this row included: after the event.
                            onDoubleTapped: {
                                const entered = row.index
                                Qt.callLater(() => vm.enterRow(entered))
                            }
                        }
                        Rectangle {
                            visible: row.index === vm.selectedRow
                            width: 3
                            height: parent.height
                            color: Theme.primary
                        }
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 20
                            anchors.rightMargin: 16
                            spacing: 12
                            Image {
                                source: "qrc:/Ondrel/assets/icons/folder.svg"
                                sourceSize: Qt.size(22, 22)
                            }
                            Label {
                                Layout.fillWidth: true
                                text: row.name
                                color: Theme.text
                                font.pixelSize: 15
                                elide: Text.ElideRight
                            }
                        }
                    }
                }

                Label {
                    objectName: "folderListNote"
                    anchors.centerIn: parent
                    visible: vm.loading || (folderList.count === 0 && vm.errorKey === "")
                    text: vm.loading ? L10n.t.folderDialogLoading : L10n.t.folderDialogNoSubfolders
                    color: Theme.mutedText
                    font.pixelSize: 14
                }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.divider }

        RowLayout {
            Layout.leftMargin: 24
            Layout.rightMargin: 16
            Layout.bottomMargin: 12
            spacing: 8
            Label {
                text: L10n.t.folderDialogWillAdd
                color: Theme.mutedText
                font.pixelSize: 13
            }
            Label {
                objectName: "folderChosenPath"
                Layout.fillWidth: true
                text: vm.chosenPath
                color: Theme.text
                font.pixelSize: 14
                elide: Text.ElideMiddle
            }
            Button {
                objectName: "folderDialogCancelButton"
                flat: true
                text: L10n.t.commonCancel
                onClicked: dialog.close()
            }
            Button {
                objectName: "folderDialogOpenButton"
                flat: true
                enabled: vm.chosenPath !== ""
                text: L10n.t.folderDialogOpen
                onClicked: dialog.accept()
            }
        }
    }
}
