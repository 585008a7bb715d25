import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ondrel

// Asks for a playlist name: one text field, focused at once; Enter does not submit.
AppDialog {
    id: dialog
    property string initialText: ""
    property string acceptText
    signal answered(string name)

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
        background: null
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
