import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ondrel

// "/home": the search bar, at most one selection bar, the track and playlist columns and the
// player card; the settings drawer opens from the search bar. Every rule lives in
// HomeViewModel; this file lays out and forwards.
Page {
    id: page
    objectName: "homeScreen"
    readonly property alias viewModel: vm
    readonly property alias keyBinding: keys
    background: Rectangle { color: Theme.background }

    HomeViewModel {
        id: vm
        onSearchFocusRequested: (selectAll) => {
            searchField.forceActiveFocus()
            if (selectAll)
                searchField.selectAll()
        }
        onSearchBlurRequested: keySink.forceActiveFocus()
        onSearchCaretToEndRequested: {
            searchField.cursorPosition = searchField.length
            caretAfterFrame.enabled = true
        }
        onScrollToTrackRequested: (row) => {
            trackList.pendingScrollRow = row
            scrollAfterFrame.enabled = true
        }
        onDeleteSelectedTracksRequested: dialogs.deleteSelectedTracks()
    }

    // The drawer's account entry: the login, the sync status and a running attempt's progress.
    AccountEntryViewModel {
        id: account
    }

    // Window-wide keys (by physical key) while this screen is the shown one.
    HomeKeyBinding {
        id: keys
        viewModel: vm
        searchField: searchField
        active: page.enabled && page.visible
    }

    // Holds the keyboard focus when nothing editable has it.
    Item {
        id: keySink
        focus: true
    }

    // Control+G brings the playing track into view (a key the window-wide key map leaves unused).
    Shortcut {
        objectName: "revealPlayingShortcut"
        sequence: "Ctrl+G"
        enabled: page.enabled && page.visible
        onActivated: vm.revealPlayingTrack()
    }

    Connections {
        id: caretAfterFrame
        target: page.Window.window
        enabled: false
        function onFrameSwapped() {
            caretAfterFrame.enabled = false
            searchField.cursorPosition = searchField.length
        }
    }
    Connections {
        id: scrollAfterFrame
        target: page.Window.window
        enabled: false
        function onFrameSwapped() {
            scrollAfterFrame.enabled = false
            trackList.scrollToRow(trackList.pendingScrollRow)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        // ---- Search bar ----
        Rectangle {
            objectName: "searchBar"
            Layout.fillWidth: true
            implicitHeight: 48
            radius: 14
            color: Theme.card
            border.color: searchField.activeFocus ? Theme.primary : Theme.outline

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 4
                spacing: 4
                ToolButton {
                    objectName: "menuButton"
                    icon.source: "qrc:/Ondrel/assets/icons/menu.svg"
                    icon.color: Theme.icon
                    focusPolicy: Qt.NoFocus
                    Accessible.name: L10n.t.homeSettings
                    ToolTip.visible: hovered
                    ToolTip.text: L10n.t.homeSettings
                    ToolTip.delay: 500
                    onClicked: drawer.open()
                }
                Image {
                    source: "qrc:/Ondrel/assets/icons/search.svg"
                    sourceSize: Qt.size(20, 20)
                }
                TextField {
                    id: searchField
                    objectName: "searchField"
                    Layout.fillWidth: true
                    placeholderText: L10n.t.homeSearchHint
                    text: vm.searchText
                    onTextEdited: vm.searchText = text
                    color: Theme.text
                    font.pixelSize: 15
                    background: null
                    topPadding: 0
                    bottomPadding: 0
                    Layout.fillHeight: true
                    verticalAlignment: TextInput.AlignVCenter
                    selectByMouse: true
                }
                ToolButton {
                    objectName: "clearSearchButton"
                    visible: vm.isSearching
                    icon.source: "qrc:/Ondrel/assets/icons/close.svg"
                    icon.color: Theme.icon
                    focusPolicy: Qt.NoFocus
                    ToolTip.visible: hovered
                    ToolTip.text: L10n.t.homeClearSearchTooltip
                    ToolTip.delay: 500
                    onClicked: vm.clearSearch()
                }
                Item {
                    visible: !vm.isSearching
                    implicitWidth: 48
                }
            }
        }

        // ---- Selection bars ----
        Rectangle {
            objectName: "trackSelectionBar"
            visible: vm.trackSelectionActive
            Layout.fillWidth: true
            implicitHeight: 48
            radius: 12
            color: Theme.highlightedRow
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 8
                Label {
                    objectName: "trackSelectionCount"
                    text: L10n.fmt.homeSelectedCount(vm.selectedTrackCount)
                    color: Theme.text
                    font.pixelSize: 15
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "addToPlaylistButton"
                    flat: true
                    text: L10n.t.homeAddToPlaylist
                    onClicked: dialogs.addSelectedTracksToPlaylist()
                }
                Button {
                    objectName: "deleteTracksButton"
                    flat: true
                    text: L10n.t.commonDelete
                    onClicked: dialogs.deleteSelectedTracks()
                }
                Button {
                    objectName: "cancelTrackSelectionButton"
                    flat: true
                    text: L10n.t.commonCancel
                    onClicked: vm.clearTrackSelection()
                }
            }
        }
        Rectangle {
            objectName: "playlistSelectionBar"
            visible: vm.playlistSelectionActive
            Layout.fillWidth: true
            implicitHeight: 48
            radius: 12
            color: Theme.highlightedRow
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 8
                Label {
                    objectName: "playlistSelectionCount"
                    text: L10n.fmt.homeSelectedCount(vm.selectedPlaylistCount)
                    color: Theme.text
                    font.pixelSize: 15
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "deletePlaylistsButton"
                    flat: true
                    text: L10n.t.commonDelete
                    onClicked: dialogs.deleteSelectedPlaylists()
                }
                Button {
                    objectName: "renamePlaylistButton"
                    visible: vm.selectedPlaylistCount === 1
                    flat: true
                    text: L10n.t.commonRename
                    onClicked: dialogs.renameSelectedPlaylist()
                }
                Button {
                    objectName: "cancelPlaylistSelectionButton"
                    flat: true
                    text: L10n.t.commonCancel
                    onClicked: vm.clearPlaylistSelection()
                }
            }
        }

        // ---- The two columns ----
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8

            // The selected storage's library could not be opened: said in place of the columns.
            LibraryFailureState {
                objectName: "libraryFailure"
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: vm.libraryFailed
                storageName: vm.failedStorageName
                problemKey: vm.libraryProblemKey
                onRetryClicked: vm.retryLibrary()
            }

            Item {
                id: trackColumn
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                visible: !vm.libraryFailed
                clip: true

                EmptyState {
                    objectName: "trackEmptyText"
                    anchors.fill: parent
                    visible: vm.libraryLoaded && vm.tracks.totalCount === 0
                    text: L10n.t.homeNoTracksYet
                }

                TrackListHeader {
                    id: trackHeader
                    width: parent.width
                    visible: vm.tracks.totalCount > 0
                    vm: page.viewModel
                }

                ListView {
                    id: trackList
                    objectName: "trackList"
                    property int pendingScrollRow: -1
                    readonly property real offset: contentY - originY
                    readonly property real maxOffset: Math.max(0, contentHeight - height)

                    anchors.fill: parent
                    anchors.topMargin: trackHeader.visible ? trackHeader.height : 0
                    visible: vm.tracks.totalCount > 0
                    model: vm.tracks
                    reuseItems: true
                    boundsBehavior: Flickable.StopAtBounds
                    delegate: TrackTile {
                        width: ListView.view.width
                        Component.onCompleted: if (index === 0) vm.trackDrag.setItemExtent(height)
                    }

                    onOffsetChanged: {
                        reportScroll()
                        vm.trackScrollbar.scrolled()
                    }
                    onMaxOffsetChanged: {
                        reportScroll()
                        // A jump that the column's end held short goes on as the column grows.
                        if (pendingScrollRow >= 0 && !scrollAfterFrame.enabled)
                            scrollToRow(pendingScrollRow)
                    }
                    // A window taller than the built rows: more rows until the column is full
                    // (all built rows in view: the list is at its end).
                    onHeightChanged: if (contentHeight < height) vm.tracks.onScrolled(0, 0)
                    onContentHeightChanged: if (contentHeight < height) vm.tracks.onScrolled(0, 0)
                    onMovementStarted: {
                        pendingScrollRow = -1
                        vm.trackScrollbar.scrollStarted()
                    }
                    onMovementEnded: vm.trackScrollbar.scrollEnded()
                    function reportScroll() {
                        vm.tracks.onScrolled(offset, maxOffset)
                        vm.trackDrag.setScroll(offset, maxOffset)
                    }
                    // Scrolls the row to the top, or as far as the column's end allows. The column
                    // may not have grown to the rows built for the jump yet (its height follows
                    // the model at the next layout): then the jump stays pending and goes on when
                    // the column grows, until it arrives or the user moves the list.
                    function scrollToRow(row) {
                        scrollAnimation.stop()
                        const target = vm.trackDrag.offsetForRow(row)
                        pendingScrollRow = target + 0.5 < maxOffset ? -1 : row
                        scrollAnimation.to = originY + target
                        scrollAnimation.start()
                    }

                    NumberAnimation {
                        id: scrollAnimation
                        target: trackList
                        property: "contentY"
                        duration: 120
                        easing.type: Easing.OutCubic
                    }
                    Connections {
                        target: vm.trackDrag
                        function onScrollRequested(offset) { trackList.contentY = trackList.originY + offset }
                    }

                    ScrollBar.vertical: ScrollBar {
                        id: trackScrollBar
                        policy: ScrollBar.AlwaysOn
                        interactive: true
                        width: 10
                        opacity: vm.trackScrollbar.visible || pressed || hovered ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 150 } }
                        contentItem: Rectangle {
                            implicitWidth: 6
                            radius: 3
                            color: trackScrollBar.pressed ? Theme.primary : Theme.outlineVariant
                        }
                        background: Item {}
                    }
                }

                // Taps play or toggle a row; a long press starts a range selection that
                // follows the pointer and scrolls at the column's edges.
                MouseArea {
                    id: trackPointer
                    objectName: "trackPointer"
                    anchors.fill: trackList
                    anchors.rightMargin: 12
                    visible: trackList.visible
                    pressAndHoldInterval: 500
                    onClicked: (mouse) => {
                        if (vm.trackDrag.isDragSelecting)
                            return
                        const tile = trackList.itemAt(mouse.x, mouse.y + trackList.contentY)
                        const x = tile ? trackPointer.mapToItem(tile, mouse.x, mouse.y).x : -1
                        vm.tapTrack(trackList.indexAt(mouse.x, mouse.y + trackList.contentY),
                                    tile !== null && tile.hitsSyncMark(x))
                    }
                    // The column moves down when the selection bar appears: its place is
                    // reported with every pointer event.
                    onPressAndHold: (mouse) => {
                        const top = trackList.mapToGlobal(0, 0).y
                        vm.trackDrag.setViewport(top, trackList.height)
                        vm.trackDrag.pressStarted(top + mouse.y)
                    }
                    onPositionChanged: (mouse) => {
                        if (!vm.trackDrag.isDragSelecting)
                            return
                        const top = trackList.mapToGlobal(0, 0).y
                        vm.trackDrag.setViewport(top, trackList.height)
                        vm.trackDrag.pressMoved(top + mouse.y)
                    }
                    onReleased: vm.trackDrag.pressEnded()
                    onCanceled: vm.trackDrag.pressEnded()
                }
                TapHandler {
                    objectName: "trackRightClick"
                    acceptedButtons: Qt.RightButton
                    // The handler's item also holds the column's header: the row is found from
                    // the point in the list's own coordinates.
                    onTapped: (point) => {
                        const p = trackList.mapFromItem(null, point.scenePosition.x, point.scenePosition.y)
                        rowMenus.openTrackMenu(trackList.indexAt(p.x, p.y + trackList.contentY))
                    }
                }
            }

            Item {
                id: playlistColumn
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                visible: !vm.libraryFailed
                clip: true

                EmptyState {
                    objectName: "playlistEmptyText"
                    anchors.fill: parent
                    visible: vm.libraryLoaded && vm.playlists.totalCount === 0
                    text: L10n.t.homeNoPlaylistsYetPlain
                }

                ListView {
                    id: playlistList
                    objectName: "playlistList"
                    readonly property real offset: contentY - originY
                    readonly property real maxOffset: Math.max(0, contentHeight - height)

                    anchors.fill: parent
                    visible: vm.playlists.totalCount > 0
                    model: vm.playlists
                    reuseItems: true
                    boundsBehavior: Flickable.StopAtBounds
                    delegate: PlaylistTile {
                        width: ListView.view.width
                        onTapped: vm.tapPlaylist(index)
                        onLongPressed: vm.longPressPlaylist(index)
                        onOpenRequested: dialogs.openPlaylist(playlistId)
                    }
                    onOffsetChanged: vm.playlists.onScrolled(offset, maxOffset)
                    onMaxOffsetChanged: vm.playlists.onScrolled(offset, maxOffset)
                    // A window taller than the built rows: more rows until the column is full
                    // (all built rows in view: the list is at its end).
                    onHeightChanged: if (contentHeight < height) vm.playlists.onScrolled(0, 0)
                    onContentHeightChanged: if (contentHeight < height) vm.playlists.onScrolled(0, 0)
                    ScrollBar.vertical: ScrollBar { width: 10 }
                }
                TapHandler {
                    objectName: "playlistRightClick"
                    acceptedButtons: Qt.RightButton
                    onTapped: (point) => {
                        const p = playlistList.mapFromItem(null, point.scenePosition.x, point.scenePosition.y)
                        rowMenus.openPlaylistMenu(playlistList.indexAt(p.x, p.y + playlistList.contentY))
                    }
                }
            }
        }

        // ---- Player card ----
        PlayerCard {
            id: playerCard
            objectName: "playerCard"
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            onTitleClicked: vm.revealPlayingTrack()
        }
    }

    // Dialogs, sheets and the playlist overlay, above the columns.
    HomeDialogs {
        id: dialogs
        objectName: "homeDialogs"
        anchors.fill: parent
    }

    // Right-click menus, the track info dialog and the list of keys (F1).
    HomeRowMenus {
        id: rowMenus
        objectName: "homeRowMenus"
        anchors.fill: parent
        home: vm
        dialogModel: dialogs.viewModel
    }

    // ---- Settings drawer ----
    Drawer {
        id: drawer
        objectName: "settingsDrawer"
        width: 320
        height: page.height
        edge: Qt.LeftEdge
        // The style's dim is light grey under the software renderer: the window's dark tone.
        Overlay.modal: DimOverlay {}
        Overlay.modeless: DimOverlay {}
        Material.background: Theme.card
        // Drawn here rather than by the style, whose shadowed panel Qt's software renderer (used
        // on machines without a graphics device) cannot draw.
        background: Rectangle {
            color: Theme.card
            Rectangle {
                anchors.right: parent.right
                width: 1
                height: parent.height
                color: Theme.outline
            }
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            Label {
                text: L10n.t.homeSettings
                color: Theme.text
                font.pixelSize: 20
                Layout.margins: 20
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.divider }
            ItemDelegate {
                objectName: "accountEntry"
                Layout.fillWidth: true
                contentItem: ColumnLayout {
                    spacing: 2
                    Label { text: L10n.t.homeAccountAndSync; color: Theme.text; font.pixelSize: 15 }
                    Label {
                        objectName: "accountStatus"
                        text: account.subtitle
                        color: Theme.mutedText
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "accountProgress"
                        visible: account.progressShown
                        text: account.progressText
                        color: Theme.mutedText
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
                onClicked: {
                    drawer.close()
                    vm.openAccountAndSync()
                }
            }
            Item { Layout.fillHeight: true }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.divider }
            ItemDelegate {
                objectName: "storageEntry"
                Layout.fillWidth: true
                icon.source: "qrc:/Ondrel/assets/icons/folder.svg"
                icon.color: "transparent"
                text: vm.storageName.length > 0 ? vm.storageName : L10n.t.storageTitle
                onClicked: {
                    drawer.close()
                    vm.openStorageManager()
                }
            }
        }
    }
}
