import QtQuick
import Ondrel

// The right-hand column of a track row: the duration on the title's line and the track's
// number within its album below it; either may be empty. As narrow as its longer text.
Item {
    id: details
    property string durationText
    property int trackNumber

    width: Math.max(durationLabel.implicitWidth, numberLabel.implicitWidth)
    height: durationLabel.implicitHeight + 2 + numberLabel.implicitHeight

    Text {
        id: durationLabel
        objectName: "durationText"
        anchors.right: parent.right
        text: details.durationText
        color: Theme.mutedText
        font.family: Theme.fontFamily
        font.pixelSize: 13
    }
    Text {
        id: numberLabel
        objectName: "trackNumberText"
        anchors.right: parent.right
        y: durationLabel.implicitHeight + 2
        text: details.trackNumber > 0 ? L10n.fmt.homeTrackNumber(details.trackNumber) : ""
        color: Theme.mutedText
        font.family: Theme.fontFamily
        font.pixelSize: 12
    }
}
