import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ondrel

// "/sync" and "/auth": account and sync settings. For now it holds the language card.
Page {
    objectName: "syncSettingsScreen"
    background: Rectangle { color: Theme.background }

    header: ToolBar {
        Material.background: Theme.background
        Material.elevation: 0
        height: 56
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            ToolButton {
                objectName: "backButton"
                icon.source: "qrc:/Ondrel/assets/icons/back.svg"
                ToolTip.visible: hovered
                ToolTip.text: L10n.t.commonBack
                ToolTip.delay: 500
                onClicked: App.router.back()
            }
            Label {
                text: L10n.t.homeAccountAndSync
                font.pixelSize: 20
                color: Theme.text
                Layout.fillWidth: true
            }
        }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 12

        LanguageSectionCard {
            objectName: "languageCard"
            Layout.fillWidth: true
            Layout.maximumWidth: 720
            title: L10n.t.languageSection
            currentCode: L10n.localeCode
            onChosen: (code) => L10n.chooseLanguage(code)
        }
    }
}
