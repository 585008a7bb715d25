import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ondrel

// The panel at the bottom of the home screen: seek bar, title, times and artist, and the
// playback controls. Creates its own view-model; fills the width it is given.
Rectangle {
    id: card
    objectName: "playerCard"
    readonly property PlayerCardViewModel viewModel: vm
    // The title was clicked: the holder shows the playing track in its list.
    signal titleClicked()

    implicitHeight: column.implicitHeight + 28
    radius: 16
    color: Theme.card

    PlayerCardViewModel {
        id: vm
        onCannotPlay: (title) => cannotPlayNotice.show(L10n.fmt.playerCannotPlay(title))
    }

    // Names a track that could not be played, above the card; a newer one replaces it.
    Notice {
        id: cannotPlayNotice
        objectName: "cannotPlayNotice"
        z: 20
        anchors.bottom: card.top
        anchors.bottomMargin: 12
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 10
        anchors.bottomMargin: 18
        spacing: 4

        SeekBar {
            objectName: "seekBar"
            Layout.fillWidth: true
            model: vm.seekBar
            color: vm.hasTrack ? Theme.primary : Theme.outlineVariant
        }

        Item {
            Layout.fillWidth: true
            implicitHeight: Math.max(titleLabel.implicitHeight, skeleton.implicitHeight)
            Label {
                id: titleLabel
                objectName: "playerTitle"
                visible: vm.hasTrack
                width: parent.width
                text: vm.title
                color: Theme.text
                font.pixelSize: 18
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
                HoverHandler {
                    id: titleHover
                    cursorShape: Qt.PointingHandCursor
                }
                TapHandler {
                    onTapped: card.titleClicked()
                }
                ToolTip.visible: titleHover.hovered
                ToolTip.text: L10n.t.playerShowPlayingTooltip
                ToolTip.delay: 500
            }
            SkeletonBars {
                id: skeleton
                visible: !vm.hasTrack
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Label {
                objectName: "elapsedTime"
                text: vm.elapsedText
                color: Theme.mutedText
                font.pixelSize: 13
            }
            Label {
                objectName: "playerArtist"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: vm.artistUnknown ? L10n.t.commonUnknownArtist : vm.artist
                color: Theme.mutedText
                font.pixelSize: 13
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                objectName: "remainingTime"
                text: vm.remainingText
                color: Theme.mutedText
                font.pixelSize: 13
            }
        }

        RowLayout {
            id: controls
            Layout.fillWidth: true
            Layout.topMargin: 6
            spacing: 0

            Item { Layout.fillWidth: true }
            ToolButton {
                id: randButton
                objectName: "randButton"
                enabled: vm.shuffleAvailable
                text: L10n.t.playerRandomShort
                font.pixelSize: 15
                font.weight: Font.DemiBold
                font.capitalization: Font.MixedCase
                Material.foreground: !enabled ? Theme.outlineVariant
                                              : (vm.shuffleEnabled ? Theme.primary : Theme.mutedText)
                background: FocusRing {
                    control: randButton
                }
                ToolTip.visible: hovered
                ToolTip.text: L10n.t.playerShuffleTooltip
                ToolTip.delay: 500
                onClicked: vm.toggleShuffle()
            }
            Item { Layout.fillWidth: true }
            PlayerIconButton {
                objectName: "previousButton"
                enabled: vm.hasTrack
                icon.source: "qrc:/Ondrel/assets/icons/prev.svg"
                tip: L10n.t.playerPreviousTooltip
                onClicked: vm.previousTrack()
            }
            Item { Layout.preferredWidth: 16 }
            RoundButton {
                objectName: "playPauseButton"
                enabled: vm.hasTrack
                implicitWidth: 64
                implicitHeight: 64
                padding: 0
                topInset: 0
                bottomInset: 0
                leftInset: 0
                rightInset: 0
                display: AbstractButton.IconOnly
                icon.source: vm.isPlaying ? "qrc:/Ondrel/assets/icons/pause.svg" : "qrc:/Ondrel/assets/icons/play.svg"
                icon.width: 30
                icon.height: 30
                icon.color: Theme.onPrimary
                background: Rectangle {
                    radius: 32
                    color: Theme.primary
                    opacity: parent.enabled ? (parent.down ? 0.8 : 1.0) : 0.35
                    border.width: parent.visualFocus ? 3 : 0
                    border.color: Theme.text
                }
                ToolTip.visible: hovered
                ToolTip.text: vm.isPlaying ? L10n.t.playerPauseTooltip : L10n.t.playerPlayTooltip
                ToolTip.delay: 500
                onClicked: vm.togglePlayPause()
            }
            Item { Layout.preferredWidth: 16 }
            PlayerIconButton {
                objectName: "nextButton"
                enabled: vm.hasTrack
                icon.source: "qrc:/Ondrel/assets/icons/next.svg"
                tip: L10n.t.playerNextTooltip
                onClicked: vm.nextTrack()
            }
            Item { Layout.fillWidth: true }
            PlayerIconButton {
                id: repeatButton
                objectName: "repeatButton"
                enabled: vm.hasTrack
                iconSize: 24
                tint: vm.repeatOne ? Theme.primary : Theme.text
                icon.source: "qrc:/Ondrel/assets/icons/repeat.svg"
                tip: vm.repeatOne ? L10n.t.playerRepeatOneTooltip : L10n.t.playerRepeatAllTooltip
                onClicked: vm.toggleRepeat()
                Rectangle {
                    objectName: "repeatOneBadge"
                    visible: vm.repeatOne
                    x: parent.width / 2 + 4
                    y: parent.height / 2 - 14
                    width: 14
                    height: 14
                    radius: 7
                    color: repeatButton.enabled ? Theme.primary : Theme.outlineVariant
                    Label {
                        anchors.centerIn: parent
                        text: "1"
                        color: Theme.onPrimary
                        font.pixelSize: 10
                        font.weight: Font.Bold
                    }
                }
            }
            Item { Layout.fillWidth: true }
            VolumeButton {
                objectName: "volumeButton"
                model: vm.volume
                // The panel opens above the card, where it hides none of the card's texts
                // (the remaining time sits right above the icon).
                panelAbove: -(column.y + controls.y + y)
            }
        }
    }
}
