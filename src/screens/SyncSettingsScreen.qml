import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ondrel

// "/sync" and "/auth": account and sync settings. Layout only: every rule is in the
// SyncSettingsViewModel.
Page {
    id: screen
    objectName: "syncSettingsScreen"
    background: Rectangle { color: Theme.background }

    readonly property SyncSettingsViewModel viewModel: vm

    SyncSettingsViewModel { id: vm }

    header: ToolBar {
        Material.background: Theme.background
        Material.elevation: 0
        height: 56
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            ToolButton {
                objectName: "backButton"
                icon.source: "qrc:/Ondrel/assets/icons/back.svg"
                Accessible.name: L10n.t.commonBack
                ToolTip.visible: hovered
                ToolTip.text: L10n.t.commonBack
                ToolTip.delay: 500
                onClicked: App.router.back()
            }
            Label {
                text: L10n.t.homeAccountAndSync
                font.pixelSize: 20
                color: Theme.text
                Layout.fillWidth: true
            }
        }
    }

    Label {
        objectName: "selectStorageFirst"
        visible: !vm.hasStorage
        anchors.centerIn: parent
        text: L10n.t.syncSelectStorageFirst
        color: Theme.mutedText
    }

    Flickable {
        id: flick
        visible: vm.hasStorage
        anchors.fill: parent
        contentWidth: width
        contentHeight: cards.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: cards
            x: 16
            y: 16
            width: Math.min(flick.width - 32, 720)
            spacing: 12

            // ---- Account ----
            SectionCard {
                objectName: "accountCard"
                title: L10n.t.syncSectionAccount
                Layout.fillWidth: true

                // Logged in.
                Label {
                    objectName: "accountEmail"
                    visible: vm.loggedIn
                    text: vm.accountEmail !== "" ? vm.accountEmail : L10n.t.homeLoggedIn
                    color: Theme.text
                }
                Button {
                    objectName: "logoutButton"
                    visible: vm.loggedIn
                    text: vm.busy ? L10n.t.commonPleaseWait : L10n.t.commonLogout
                    enabled: !vm.busy
                    onClicked: vm.logout()
                }
                Label {
                    objectName: "encryptionLine"
                    visible: vm.loggedIn
                    text: L10n.fmt.syncEncryptionLabel(L10n.t[vm.e2eeStatusKey])
                    color: Theme.text
                }
                Label {
                    objectName: "encryptionError"
                    visible: vm.loggedIn && vm.e2eeError !== ""
                    text: vm.e2eeError
                    color: Theme.error
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "forgetPasswordButton"
                    visible: vm.loggedIn && vm.e2eeUnlocked
                    text: L10n.t.syncForgetPassword
                    onClicked: vm.forgetPassword()
                }
                RowLayout {
                    visible: vm.loggedIn && !vm.e2eeUnlocked
                    spacing: 8
                    Layout.fillWidth: true
                    TextField {
                        objectName: "passwordField"
                        placeholderText: L10n.t.syncMasterPassword
                        echoMode: TextInput.Password
                        passwordCharacter: "•"
                        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                        text: vm.password
                        onTextEdited: vm.password = text
                        Layout.fillWidth: true
                    }
                    Button {
                        objectName: "setPasswordButton"
                        text: L10n.t.syncSetPassword
                        onClicked: vm.submitPassword()
                    }
                }

                // Not logged in: the code step.
                RowLayout {
                    visible: !vm.loggedIn && vm.showOtpField
                    spacing: 8
                    Layout.fillWidth: true
                    TextField {
                        objectName: "codeField"
                        placeholderText: L10n.t.commonOtpCode
                        inputMethodHints: Qt.ImhDigitsOnly
                        maximumLength: 6
                        text: vm.code
                        onTextEdited: vm.code = text
                        Layout.fillWidth: true
                    }
                    Button {
                        objectName: "verifyButton"
                        text: vm.busy ? L10n.t.syncVerifying : L10n.t.commonVerify
                        enabled: !vm.busy
                        onClicked: vm.verifyCode()
                    }
                    Button {
                        objectName: "cancelCodeButton"
                        flat: true
                        text: L10n.t.commonCancel
                        enabled: !vm.busy
                        onClicked: vm.cancelCodeVerification()
                    }
                }
                Label {
                    objectName: "codeCountdown"
                    visible: !vm.loggedIn && vm.showOtpField && vm.otpCooldownSeconds > 0
                    text: L10n.fmt.syncResendIn(vm.countdownText)
                    color: Theme.mutedText
                }

                // Not logged in: the e-mail step.
                TextField {
                    objectName: "emailField"
                    visible: !vm.loggedIn && !vm.showOtpField
                    placeholderText: L10n.t.commonEmail
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                    text: vm.email
                    onTextEdited: vm.email = text
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "emailError"
                    visible: !vm.loggedIn && !vm.showOtpField && vm.emailInvalid
                    text: L10n.t.commonInvalidEmail
                    color: Theme.error
                    font.pixelSize: 12
                }
                RowLayout {
                    visible: !vm.loggedIn && !vm.showOtpField
                    spacing: 4
                    Layout.fillWidth: true
                    CheckBox {
                        id: consentBox
                        objectName: "consentBox"
                        checked: vm.agreementAccepted
                        // The sentence beside it, without its links, for screen readers.
                        Accessible.name: L10n.t.syncSendCodeAgreementPrefix + L10n.t.syncUserAgreement
                                         + L10n.t.syncAgreementAnd + L10n.t.syncPrivacyPolicy
                                         + L10n.t.syncAgreementDot
                        onToggled: vm.agreementAccepted = checkState === Qt.Checked
                        // Glows while the pointer is over it.
                        Rectangle {
                            anchors.centerIn: parent
                            width: 36
                            height: 36
                            radius: 18
                            z: -1
                            color: Theme.primary
                            opacity: consentBox.hovered ? 0.18 : 0
                        }
                    }
                    Label {
                        objectName: "consentText"
                        textFormat: Text.StyledText
                        wrapMode: Text.Wrap
                        color: Theme.text
                        linkColor: Theme.primary
                        text: L10n.t.syncSendCodeAgreementPrefix
                              + "<a href=\"terms\">" + L10n.t.syncUserAgreement + "</a>"
                              + L10n.t.syncAgreementAnd
                              + "<a href=\"privacy\">" + L10n.t.syncPrivacyPolicy + "</a>"
                              + L10n.t.syncAgreementDot
                        onLinkActivated: (link) => link === "terms" ? vm.openTerms() : vm.openPrivacy()
                        Layout.fillWidth: true
                        HoverHandler { cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor }
                    }
                }
                RowLayout {
                    visible: !vm.loggedIn && !vm.showOtpField
                    spacing: 12
                    Button {
                        objectName: "sendCodeButton"
                        text: vm.busy ? L10n.t.syncSending : L10n.t.syncSendCode
                        enabled: vm.canSendCode
                        onClicked: vm.requestCode()
                    }
                    Label {
                        objectName: "sendCountdown"
                        visible: vm.otpCooldownSeconds > 0
                        text: L10n.fmt.syncResendIn(vm.countdownText)
                        color: Theme.mutedText
                    }
                }

                // Not logged in: where the service is (applies to the next login).
                Label {
                    visible: !vm.loggedIn
                    text: L10n.t.syncServiceAddress
                    color: Theme.mutedText
                    font.pixelSize: 12
                    Layout.topMargin: 4
                }
                RowLayout {
                    visible: !vm.loggedIn
                    spacing: 8
                    Layout.fillWidth: true
                    TextField {
                        objectName: "serviceAddressField"
                        Accessible.name: L10n.t.syncServiceAddress
                        text: vm.serviceAddress
                        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                        onTextEdited: vm.serviceAddress = text
                        font.pixelSize: 13
                        Layout.fillWidth: true
                    }
                    Button {
                        objectName: "saveServiceAddressButton"
                        flat: true
                        text: L10n.t.syncServiceAddressSave
                        enabled: vm.serviceAddressEdited && !vm.busy
                        onClicked: vm.saveServiceAddress()
                    }
                }

                // Every login state.
                Label {
                    objectName: "statusMessage"
                    visible: text !== ""
                    text: vm.statusKey !== "" ? L10n.t[vm.statusKey] : vm.statusText
                    color: Theme.mutedText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "authError"
                    visible: vm.authError !== ""
                    text: vm.authError
                    color: Theme.error
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }

            // ---- Sync ----
            SectionCard {
                objectName: "syncCard"
                title: L10n.t.syncSectionSync
                Layout.fillWidth: true

                Label {
                    objectName: "syncStatusLine"
                    text: L10n.fmt.syncStatusLabel(L10n.t[vm.syncStatusKey])
                    color: Theme.text
                }
                Label {
                    objectName: "syncProgress"
                    visible: vm.progressShown
                    text: L10n.fmt.syncProgress(vm.progress.filesUp, vm.progress.filesUpTotal, vm.progress.bytesUp,
                                                vm.progress.filesDown, vm.progress.filesDownTotal,
                                                vm.progress.bytesDown)
                    color: Theme.mutedText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Rectangle {
                    objectName: "quotaNotice"
                    visible: vm.quotaExceeded
                    radius: 10
                    color: Qt.rgba(0.95, 0.70, 0.24, 0.14)
                    border.color: "#F2B33D"
                    implicitHeight: quotaRow.implicitHeight + 20
                    Layout.fillWidth: true
                    RowLayout {
                        id: quotaRow
                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 10
                        Image {
                            source: "qrc:/Ondrel/assets/icons/warning.svg"
                            sourceSize: Qt.size(22, 22)
                        }
                        Label {
                            text: vm.syncError !== "" ? vm.syncError : L10n.t.homeSyncLimitsExceeded
                            color: "#F2B33D"
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }
                Label {
                    objectName: "syncError"
                    visible: !vm.quotaExceeded && vm.syncError !== ""
                    text: vm.syncError
                    color: Theme.error
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                RowLayout {
                    visible: vm.loggedIn
                    spacing: 8
                    Button {
                        objectName: "syncNowButton"
                        text: L10n.t.syncNow
                        enabled: vm.linked
                        onClicked: vm.syncNow()
                    }
                    Button {
                        objectName: "createVaultButton"
                        text: vm.creatingVault ? L10n.t.syncCreating : L10n.t.syncCreateServerStorage
                        enabled: !vm.creatingVault
                        onClicked: createDialog.open()
                    }
                }
                Rectangle {
                    color: Theme.divider
                    implicitHeight: 1
                    Layout.fillWidth: true
                }

                // Linked.
                Label {
                    visible: vm.loggedIn && vm.linked
                    text: L10n.t.syncConnectedServerStorage
                    color: Theme.mutedText
                }
                VaultCard {
                    objectName: "linkedVault"
                    visible: vm.loggedIn && vm.linked
                    name: vm.linkedVaultFound ? vm.linkedVaultName : L10n.t.syncConnectedServerStorage
                    actionText: L10n.t.commonUnlink
                    deletable: vm.linkedVaultFound
                    onAction: vm.unlink()
                    onDeleteRequested: deleteDialog.ask(vm.linkedVaultId)
                    Layout.fillWidth: true
                }

                // Not linked: the vault list.
                BusyIndicator {
                    objectName: "vaultsLoading"
                    visible: vm.loggedIn && !vm.linked && vm.vaultsLoading
                    running: visible
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    visible: vm.loggedIn && !vm.linked && !vm.vaultsLoading
                    text: L10n.t.syncPleaseSelectServerStorage
                    color: Theme.text
                }
                Label {
                    objectName: "noVaultsHint"
                    visible: vm.loggedIn && !vm.linked && !vm.vaultsLoading && vm.vaults.length === 0
                    text: L10n.t.syncCreateAndLinkHint
                    color: Theme.mutedText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Repeater {
                    model: vm.loggedIn && !vm.linked && !vm.vaultsLoading ? vm.vaults : []
                    delegate: VaultCard {
                        required property var modelData
                        objectName: "vaultRow"
                        name: modelData.name
                        actionText: L10n.t.commonLink
                        onAction: vm.linkVault(modelData.id)
                        onDeleteRequested: deleteDialog.ask(modelData.id)
                        Layout.fillWidth: true
                    }
                }

                // Not logged in.
                Label {
                    visible: !vm.loggedIn
                    text: L10n.t.syncLoginToAccessServerStorages
                    color: Theme.mutedText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }

            // ---- Current folder ----
            SectionCard {
                objectName: "folderCard"
                title: L10n.t.syncSectionCurrentFolder
                Layout.fillWidth: true
                Label {
                    text: vm.storageName
                    color: Theme.mutedText
                    font.pixelSize: 12
                }
            }

            // ---- Language ----
            LanguageSectionCard {
                objectName: "languageCard"
                Layout.fillWidth: true
                title: L10n.t.languageSection
                currentCode: L10n.localeCode
                onChosen: (code) => L10n.chooseLanguage(code)
            }
        }
    }

    Dialog {
        id: createDialog
        objectName: "createVaultDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: L10n.t.syncCreateStorageDialogTitle
        Overlay.modal: Rectangle { color: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b, 0.72) }
        Material.background: Theme.card
        background: Rectangle { radius: 16; color: Theme.card; border.color: Theme.outline }
        width: 400
        onOpened: {
            nameField.text = ""
            nameField.forceActiveFocus()
        }
        contentItem: TextField {
            id: nameField
            objectName: "vaultNameField"
            placeholderText: L10n.t.syncStorageNameHint
        }
        footer: DialogButtonBox {
            Button {
                flat: true
                text: L10n.t.commonCancel
                onClicked: createDialog.close()
            }
            Button {
                objectName: "createVaultAccept"
                flat: true
                text: L10n.t.commonCreate
                onClicked: {
                    createDialog.close()
                    vm.createVault(nameField.text)
                }
            }
        }
    }

    Dialog {
        id: deleteDialog
        objectName: "deleteVaultDialog"
        property string vaultId
        function ask(id) {
            vaultId = id
            open()
        }
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: L10n.t.syncDeleteStorageDialogTitle
        Overlay.modal: Rectangle { color: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b, 0.72) }
        Material.background: Theme.card
        background: Rectangle { radius: 16; color: Theme.card; border.color: Theme.outline }
        width: 420
        contentItem: Label {
            text: L10n.t.syncDeleteStorageDialogBody
            wrapMode: Text.Wrap
            color: Theme.text
        }
        footer: DialogButtonBox {
            Button {
                flat: true
                text: L10n.t.commonCancel
                onClicked: deleteDialog.close()
            }
            Button {
                objectName: "deleteVaultAccept"
                flat: true
                text: L10n.t.commonDelete
                onClicked: {
                    deleteDialog.close()
                    vm.deleteVault(deleteDialog.vaultId)
                }
            }
        }
    }
}
