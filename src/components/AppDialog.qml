import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ondrel

// A modal dialog centred on the window that every scene graph renderer draws alike: one opaque
// rounded panel with its outline (the style's panel needs a shadow effect, and its title and
// button bar lay square panels of their own over the rounded corners, which left only the
// outline's sides showing), placed on whole pixels, over a dark dim. A footer's
// DialogButtonBox should set `background: null`, for the same reason as the title.
Dialog {
    id: dialog
    parent: Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    modal: true
    Overlay.modal: DimOverlay {}
    Overlay.modeless: DimOverlay {}
    Material.background: Theme.card // the buttons' tones are taken from it
    background: Rectangle {
        radius: 16
        color: Theme.card
        border.color: Theme.outline
    }
    header: Label {
        text: dialog.title
        visible: dialog.title.length > 0
        elide: Label.ElideRight
        padding: 24
        bottomPadding: 0
        font.bold: true
        font.pixelSize: 16
        color: Theme.text
    }
}
