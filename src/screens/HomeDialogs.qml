import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ondrel

// The home screen's dialogs, bottom sheets and playlist overlay. Invisible until one of the
// functions below opens something; each dialog follows the view-model's openDialog and
// reports a close without an answer back to it.
Item {
    id: root
    objectName: "homeDialogs"
    readonly property PlaylistDialogsViewModel viewModel: vm

    function addSelectedTracksToPlaylist() { vm.addSelectedTracksToPlaylist() }
    function deleteSelectedTracks() { vm.deleteSelectedTracks() }
    function renameSelectedPlaylist() { vm.renameSelectedPlaylist() }
    function deleteSelectedPlaylists() { vm.deleteSelectedPlaylists() }
    function openPlaylist(playlistId) { vm.openPlaylist(playlistId) }

    PlaylistDialogsViewModel { id: vm }

    AppDialog {
        id: confirmDelete
        objectName: "confirmDeleteTracksDialog"
        readonly property bool wanted: vm.openDialog === PlaylistDialogsViewModel.ConfirmDeleteTracks
        onWantedChanged: wanted ? open() : close()
        onClosed: vm.dismiss(PlaylistDialogsViewModel.ConfirmDeleteTracks)

        width: 420
        title: L10n.t.homeDeleteTracksTitle
        contentItem: Label {
            text: L10n.t.homeDeleteTracksBody
            wrapMode: Text.Wrap
            color: Theme.mutedText
        }
        footer: DialogButtonBox {
            background: null
            Button {
                flat: true
                text: L10n.t.commonCancel
                onClicked: vm.answerDeleteTracks(false)
            }
            Button {
                objectName: "confirmDeleteButton"
                flat: true
                text: L10n.t.commonDelete
                Material.foreground: Theme.error
                onClicked: vm.answerDeleteTracks(true)
            }
        }
    }

    PlaylistNameDialog {
        objectName: "renamePlaylistDialog"
        readonly property bool wanted: vm.openDialog === PlaylistDialogsViewModel.Rename
        onWantedChanged: wanted ? open() : close()
        onClosed: vm.dismiss(PlaylistDialogsViewModel.Rename)
        title: L10n.t.homeRenamePlaylistTitle
        acceptText: L10n.t.commonRename
        initialText: vm.renameText
        onAnswered: (name) => vm.answerRename(name)
    }

    PlaylistNameDialog {
        objectName: "newPlaylistDialog"
        readonly property bool wanted: vm.openDialog === PlaylistDialogsViewModel.NewPlaylist
        onWantedChanged: wanted ? open() : close()
        onClosed: vm.dismiss(PlaylistDialogsViewModel.NewPlaylist)
        title: L10n.t.homeNewPlaylistTitle
        acceptText: L10n.t.commonCreate
        onAnswered: (name) => vm.answerNewPlaylist(name)
    }

    AddToPlaylistSheet {
        objectName: "addToPlaylistSheet"
        readonly property bool wanted: vm.openDialog === PlaylistDialogsViewModel.AddToPlaylist
        onWantedChanged: wanted ? open() : close()
        onClosed: vm.dismiss(PlaylistDialogsViewModel.AddToPlaylist)
        viewModel: vm
    }

    PlaylistOverlay {
        readonly property bool wanted: vm.openDialog === PlaylistDialogsViewModel.PlaylistOverlay
        onWantedChanged: wanted ? open() : close()
        onClosed: vm.dismiss(PlaylistDialogsViewModel.PlaylistOverlay)
        viewModel: vm
    }
}
