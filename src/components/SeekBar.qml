import QtQuick
import Ondrel

// The player card's seek bar: an 8-pixel bar in a 26-pixel hit area. Taps and horizontal
// drags go to the model, which decides where and when to seek.
Item {
    id: root
    required property SeekBarModel model
    property color color: Theme.primary

    implicitHeight: 26

    Binding { target: root.model; property: "barWidth"; value: root.width }

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: 8
        radius: 4
        color: Theme.outline

        Rectangle {
            objectName: "seekBarFill"
            width: parent.width * root.model.displayProgress
            height: parent.height
            radius: 4
            color: root.color
        }
    }

    TapHandler {
        enabled: root.model.enabled
        onTapped: (eventPoint) => root.model.tapDown(eventPoint.pressPosition.x)
    }
    DragHandler {
        target: null
        enabled: root.model.enabled
        yAxis.enabled: false
        onActiveChanged: active ? root.model.dragStart(centroid.pressPosition.x) : root.model.dragEnd()
        onCentroidChanged: if (active) root.model.dragUpdate(centroid.position.x)
    }
}
