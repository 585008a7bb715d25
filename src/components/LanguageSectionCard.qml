import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ondrel

// The language picker: a translate icon, the title and a drop-down of the five languages,
// each named in its own language.
Rectangle {
    id: root
    property string title
    property string currentCode
    signal chosen(string code)

    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: Theme.card

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        Image {
            source: "qrc:/Ondrel/assets/icons/translate.svg"
            sourceSize: Qt.size(22, 22)
        }
        Label {
            text: root.title
            color: Theme.text
            font.pixelSize: 15
            Layout.fillWidth: true
        }
        ComboBox {
            id: combo
            objectName: "languageCombo"
            Layout.preferredWidth: 180
            model: L10n.languages
            textRole: "name"
            valueRole: "code"
            currentIndex: L10n.pickerIndex(root.currentCode)
            onActivated: root.chosen(currentValue)
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                width: combo.width
                contentItem: Label {
                    text: modelData.name
                    horizontalAlignment: Text.AlignRight
                    elide: Text.ElideNone
                }
                highlighted: combo.highlightedIndex === index
            }
            contentItem: Label {
                leftPadding: 12
                rightPadding: combo.indicator.width + 8
                text: combo.displayText
                horizontalAlignment: Text.AlignRight
                verticalAlignment: Text.AlignVCenter
            }
            // The box and its list are drawn here rather than by the style, whose shadowed
            // panels Qt's software renderer (used without a graphics device) cannot draw.
            background: Rectangle {
                implicitWidth: 120
                implicitHeight: 40
                radius: 4
                color: Theme.background
            }
            popup.background: Rectangle {
                radius: 4
                color: Theme.card
                border.color: Theme.outline
            }
        }
    }
}
