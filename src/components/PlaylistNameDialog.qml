import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ondrel

// Asks for a playlist name: one text field, focused at once; Enter does not submit.
Dialog {
    id: dialog
    property string initialText: ""
    property string acceptText
    signal answered(string name)

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    Overlay.modal: Rectangle { color: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b, 0.72) }
    Material.background: Theme.card // the title and the buttons sit on it too
    background: Rectangle { radius: 16; color: Theme.card; border.color: Theme.outline }
    width: 400

    onOpened: {
        field.text = initialText
        field.forceActiveFocus()
    }

    contentItem: TextField {
        id: field
        objectName: "playlistNameField"
        placeholderText: L10n.t.homePlaylistNameHint
    }

    footer: DialogButtonBox {
        Button {
            flat: true
            text: L10n.t.commonCancel
            onClicked: dialog.close()
        }
        Button {
            objectName: "playlistNameAccept"
            flat: true
            text: dialog.acceptText
            onClicked: dialog.answered(field.text)
        }
    }
}
