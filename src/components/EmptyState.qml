import QtQuick
import QtQuick.Controls
import Ondrel

// A list's empty state: one centred line of muted text.
Label {
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    color: Theme.mutedText
    font.pixelSize: 15
    wrapMode: Text.WordWrap
}
