import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ondrel

// In place of the columns when the selected storage's library could not be opened: which
// storage, what happened (a message key), and a way to try again once it is mended.
Item {
    id: root
    property string storageName
    property string problemKey
    signal retryClicked()

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 560)
        spacing: 12

        Label {
            objectName: "libraryFailureTitle"
            Layout.fillWidth: true
            text: L10n.fmt.homeLibraryOpenFailed(root.storageName)
            color: Theme.text
            font.pixelSize: 18
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
        Label {
            objectName: "libraryFailureReason"
            Layout.fillWidth: true
            text: root.problemKey.length > 0 ? L10n.t[root.problemKey] : ""
            color: Theme.mutedText
            font.pixelSize: 15
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
        PrimaryActionButton {
            objectName: "libraryRetryButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            implicitWidth: Math.max(160, implicitHeight * 4)
            text: L10n.t.homeLibraryRetry
            onClicked: root.retryClicked()
        }
    }
}
