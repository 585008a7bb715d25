import QtQuick
import Ondrel

// A track row's sync mark (`mark`, a TrackListModel.SyncMark): a turning ring while its file is
// awaited, an hourglass while the day's sync limits hold it back, a crossed-out cloud when no
// device holds it. Nothing is built for an unmarked row.
Item {
    id: root
    required property int mark

    width: 24
    height: 24

    Loader {
        anchors.centerIn: parent
        active: root.mark !== TrackListModel.NoSyncMark
        sourceComponent: root.mark === TrackListModel.Syncing ? spinner : still
    }
    Component {
        id: spinner
        Image {
            objectName: "syncMarkSyncing"
            source: "qrc:/Ondrel/assets/icons/sync_spinner.svg"
            sourceSize: Qt.size(20, 20)
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
                running: root.visible
            }
        }
    }
    Component {
        id: still
        Image {
            objectName: root.mark === TrackListModel.QuotaBlocked ? "syncMarkQuota" : "syncMarkUnrecoverable"
            source: root.mark === TrackListModel.QuotaBlocked ? "qrc:/Ondrel/assets/icons/sync_quota.svg"
                                                              : "qrc:/Ondrel/assets/icons/sync_lost.svg"
            sourceSize: Qt.size(22, 22)
        }
    }
}
