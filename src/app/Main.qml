import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import Ondrel

// The window: the routed screens, and above them the overlay layer (update banner).
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    visible: false
    title: "Ondrel"
    width: 1100
    height: 720
    minimumWidth: 900
    minimumHeight: 600
    color: Theme.background
    font.family: Theme.fontFamily

    Material.theme: Material.Dark
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.background
    Material.foreground: Theme.text

    Item {
        id: routes
        anchors.fill: parent

        Repeater {
            model: App.router.stack
            delegate: Loader {
                required property url screenUrl
                required property bool isTop
                anchors.fill: parent
                source: screenUrl
                visible: isTop
                enabled: isTop
                focus: isTop
            }
        }
    }

    // The overlay layer above every screen; it carries the update banner and the top notice.
    Item {
        id: overlay
        objectName: "overlayLayer"
        anchors.fill: parent
        z: 10

        UpdateBannerViewModel {
            id: updateBanner
        }
        GlobalUpdateBanner {
            objectName: "globalUpdateBanner"
            anchors.fill: parent
            shown: updateBanner.shown
            heightFactor: updateBanner.heightFactor
            onSkipClicked: updateBanner.skip()
            onInstallClicked: updateBanner.install()
        }
        // The one notice of the sync marks, above every screen.
        TopNotice {
            anchors.fill: parent
        }
    }

    Notice {
        id: notice
        z: 20
    }

    function showNotice(messageKey) {
        notice.show(L10n.t[messageKey])
    }

    // Where the platform theme has a native folder dialog, QtQuick.Dialogs opens it; elsewhere
    // the application's own dialog is used.
    FolderDialog {
        id: platformFolderDialog
        onAccepted: App.folderPicker.complete(selectedFolder)
        onRejected: App.folderPicker.cancel()
    }

    FolderPickerDialog {
        id: ownFolderDialog
        onChosen: (path) => App.folderPicker.completePath(path)
        onCancelled: App.folderPicker.cancel()
    }

    Connections {
        target: App.folderPicker
        function onOpenRequested(startCandidates) {
            if (App.folderPicker.platformDialog) {
                platformFolderDialog.currentFolder = App.folderUrl(startCandidates[0])
                platformFolderDialog.open()
            } else {
                ownFolderDialog.openAt(startCandidates)
            }
        }
    }
}
