import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ondrel

// "/home". The library, search and player arrive here; until then it offers the storage
// picker in manage mode and the settings screen.
Page {
    objectName: "homeScreen"
    background: Rectangle { color: Theme.background }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16
        Label {
            text: L10n.t.homeNoTracksYet
            color: Theme.mutedText
            font.pixelSize: 16
            Layout.alignment: Qt.AlignHCenter
        }
        RowLayout {
            spacing: 12
            Layout.alignment: Qt.AlignHCenter
            Button {
                objectName: "openStorageButton"
                text: L10n.t.storageTitle
                onClicked: App.router.go("/storage?manage=1")
            }
            Button {
                objectName: "openSettingsButton"
                text: L10n.t.homeAccountAndSync.replace("&", "&&") // a single & marks a mnemonic
                onClicked: App.router.push("/sync")
            }
        }
    }
}
