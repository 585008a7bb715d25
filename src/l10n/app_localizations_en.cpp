/*
 * Supplies the English interface text behind the AppLocalizations interface.
 * makeAppLocalizationsEn builds the file-local class and hands it out as the base type, so callers
 * reach the text through virtual calls. Fixed phrases come straight from UTF-16 literals, while
 * the methods with parameters join ready-made strings and numbers into one phrase. The objects
 * hold no fields of their own here, so the calls need no order and the same arguments give the
 * same text. The _s suffix comes from Qt::StringLiterals and makes a QString from the literal
 * without a conversion at run time.
 */
#include "app_localizations.h"

using namespace Qt::StringLiterals;

namespace ondrel::l10n {
namespace {

// Because the methods are marked override, the compiler rejects one whose name, parameters or
// constness stops matching a virtual method of the base. A changed signature therefore has to be
// carried through the base and the language classes together. The unnamed namespace keeps the
// class name out of other source files.
class AppLocalizationsEn final : public AppLocalizations
{
public:
    // A language code rather than text for display, so it is not to be translated. The Spanish
    // class answers the same call with es.
    QString localeName() const override { return u"en"_s; }

    QString authCodeRequested() const override { return u"Code requested. Check your email."_s; }
    QString authLoggedIn() const override { return u"Logged in"_s; }
    QString authLoggedOut() const override { return u"Logged out"_s; }
    QString commonCancel() const override { return u"Cancel"_s; }
    QString commonCouldNotOpenBrowser() const override { return u"Could not open browser"_s; }
    QString commonCreate() const override { return u"Create"_s; }
    QString commonDelete() const override { return u"Delete"_s; }
    QString commonEmail() const override { return u"Email"_s; }
    // Starts in lower case, unlike the labels around it, so it reads as a fragment and not as a
    // full sentence. Capitalising it would change how it looks after other text.
    QString commonInvalidEmail() const override { return u"invalid email"_s; }
    QString commonLink() const override { return u"Link"_s; }
    QString commonLogout() const override { return u"Logout"_s; }
    QString commonOtpCode() const override { return u"OTP code"_s; }
    QString commonPleaseWait() const override { return u"Please wait..."_s; }
    QString commonRename() const override { return u"Rename"_s; }
    QString commonUnknownArtist() const override { return u"Unknown artist"_s; }
    QString commonUnlink() const override { return u"Unlink"_s; }
    QString commonVerify() const override { return u"Verify"_s; }
    // The e2ee texts for Disabled and Error equal the syncStatus ones in English but remain
    // separate methods. Other languages need the split: Spanish has Deshabilitado here and
    // Desactivada in syncStatusDisabled.
    QString e2eeDisabled() const override { return u"Disabled"_s; }
    QString e2eeError() const override { return u"Error"_s; }
    QString e2eeLoading() const override { return u"Loading..."_s; }
    QString e2eeOff() const override { return u"Off"_s; }
    QString e2eeOn() const override { return u"On"_s; }
    QString homeAccountAndSync() const override { return u"Account & Sync"_s; }
    QString homeAddToNewPlaylist() const override { return u"Add to new playlist"_s; }
    QString homeAddToPlaylist() const override { return u"Add to playlist"_s; }
    QString homeDeleteTracksBody() const override
    {
        // Names both effects of the action, removal from playlists and deletion from storage. The
        // question itself is in homeDeleteTracksTitle, so this text must make sense directly below
        // it and must change if the effects do.
        return u"Tracks will be removed from all playlists and deleted from storage."_s;
    }
    QString homeDeleteTracksTitle() const override { return u"Delete tracks?"_s; }
    QString homeLoggedIn() const override { return u"Logged in"_s; }
    QString homeNewPlaylistTitle() const override { return u"New playlist"_s; }
    // Differs from homeNoPlaylistsYetPlain only by the closing full stop. Merging the two would
    // change the punctuation in one of the places that show them.
    QString homeNoPlaylistsYet() const override { return u"No playlists yet."_s; }
    QString homeNoPlaylistsYetPlain() const override { return u"No playlists yet"_s; }
    QString homeNoTracksYet() const override { return u"No tracks yet"_s; }
    QString homePlaylistNameHint() const override { return u"Playlist name"_s; }
    QString homeRenamePlaylistTitle() const override { return u"Rename playlist"_s; }
    QString homeSearchHint() const override { return u"Search tracks or playlists"_s; }
    QString homeSettings() const override { return u"Settings"_s; }
    QString homeSyncLimitsExceeded() const override { return u"Sync limits exceeded."_s; }
    QString homeTrackUnrecoverableNotice() const override
    {
        return u"This track cannot be restored because no device was found where it was saved."_s;
    }
    QString install() const override { return u"Install"_s; }
    QString languageSection() const override { return u"Language"_s; }
    QString playerRandomShort() const override { return u"rand"_s; }
    QString playlistOverlayNoTracks() const override { return u"No tracks in playlist."_s; }
    QString playlistTracksTooltip() const override { return u"Playlist tracks"_s; }
    QString skip() const override { return u"Skip"_s; }
    QString storageAddStorageFolder() const override { return u"Add storage folder"_s; }
    QString storageCannotCreateMetaFolder() const override
    {
        // The folder name .ondrel is literal and is repeated in homeLibraryMetadataUnusable, so a
        // rename has to reach both texts. All Files Access is the name Android gives to the
        // permission, which is why it is capitalised.
        return u"Cannot create .ondrel in this folder. Grant All Files Access or pick another folder."_s;
    }
    QString storageForget() const override { return u"Forget"_s; }
    QString storageNoStoragesYet() const override { return u"No storages yet"_s; }
    QString storagePickInternalFolder() const override
    {
        return u"Pick a folder from internal storage (not Documents)."_s;
    }
    QString storageTitle() const override { return u"Storage"_s; }
    // A middle piece of a consent sentence that is split over five methods. The spaces at both
    // ends belong to the text: without them the neighbouring pieces would run together, as in
    // "dataand confirm".
    QString syncAgreementAnd() const override { return u" and confirm that I have read the "_s; }
    // The full stop is a piece of its own, so it can follow the policy name without being part of
    // that phrase.
    QString syncAgreementDot() const override { return u"."_s; }
    QString syncConnectedServerStorage() const override { return u"Connected server storage"_s; }
    QString syncCreateAndLinkHint() const override
    {
        return u"To sync your music, create a server storage and link it to the current folder."_s;
    }
    QString syncCreateServerStorage() const override { return u"Create server storage"_s; }
    QString syncCreateStorageDialogTitle() const override { return u"Create server storage"_s; }
    QString syncCreating() const override { return u"Creating..."_s; }
    QString syncDeleteServerStorageTooltip() const override { return u"Delete server storage"_s; }
    QString syncDeleteStorageDialogBody() const override
    {
        return u"When you delete a server storage, all folders linked to it will stop synchronizing."_s;
    }
    QString syncDeleteStorageDialogTitle() const override { return u"Delete server storage?"_s; }
    QString syncFailedToSetPassword() const override { return u"Failed to set password"_s; }
    QString syncForgetPassword() const override { return u"Forget password"_s; }
    QString syncLoginToAccessServerStorages() const override { return u"Log in to access server storages"_s; }
    QString syncMasterPassword() const override { return u"Master password"_s; }
    QString syncNow() const override { return u"Sync now"_s; }
    QString syncPasswordOpensNothing() const override
    {
        return u"This password does not open the data of the server storage. Check the master password."_s;
    }
    QString syncPasswordSaved() const override { return u"Password saved"_s; }
    QString syncPleaseSelectServerStorage() const override
    {
        return u"Please select the server storage with which you want to synchronize the current one."_s;
    }
    QString syncPrivacyPolicy() const override { return u"personal data processing policy"_s; }
    QString syncSectionAccount() const override { return u"Account"_s; }
    QString syncSectionCurrentFolder() const override { return u"Current folder"_s; }
    QString syncSectionSync() const override { return u"Sync"_s; }
    QString syncSelectStorageFirst() const override { return u"Select storage first"_s; }
    QString syncSendCode() const override { return u"Send code"_s; }
    QString syncSendCodeAgreementPrefix() const override { return u"I give "_s; }
    QString syncSending() const override { return u"Sending..."_s; }
    QString syncServiceAddress() const override { return u"Sync service address"_s; }
    QString syncServiceAddressSave() const override { return u"Save address"_s; }
    QString syncServiceAddressSaved() const override
    {
        // Tells the user that a saved address takes effect at the next login and not in the
        // present session. The wording depends on that behaviour and has to follow it.
        return u"Service address saved. It applies to the next login."_s;
    }
    QString syncSetPassword() const override { return u"Set password"_s; }
    QString syncStatusDisabled() const override { return u"Disabled"_s; }
    QString syncStatusError() const override { return u"Error"_s; }
    // Short form for a status value, without a full stop, so that it can stand after a label such
    // as "Status: ". homeSyncLimitsExceeded is the full-sentence counterpart.
    QString syncStatusQuotaExceeded() const override { return u"Sync limits exhausted"_s; }
    QString syncStatusSyncing() const override { return u"Syncing"_s; }
    QString syncStatusUpToDate() const override { return u"Up to date"_s; }
    QString syncStorageNameHint() const override { return u"Storage name"_s; }
    QString syncUserAgreement() const override { return u"consent to the processing of personal data"_s; }
    QString syncVerifying() const override { return u"Verifying..."_s; }
    QString trackSyncUnrecoverableTooltip() const override { return u"Track is unrecoverable right now"_s; }
    QString updateBannerMessage() const override
    {
        return u"A new version of the app is available, please install updates"_s;
    }
    // Keyboard additions, context menus and track info.
    QString keyHelpTitle() const override { return u"Keyboard shortcuts"_s; }
    // The keys are written into the text and not passed in, so a changed shortcut needs an edit
    // here and in the other languages.
    QString keyHelpCloseHint() const override { return u"F1, Esc or a click closes this list"_s; }
    QString keyHelpPlayPause() const override { return u"Play or pause"_s; }
    QString keyHelpPlayFocused() const override { return u"Play the focused track or playlist"_s; }
    QString keyHelpPlayFirstResult() const override { return u"In the search field: play the first result"_s; }
    QString keyHelpMoveFocus() const override { return u"Move the focus up or down"_s; }
    QString keyHelpSwitchColumn() const override { return u"Switch between tracks and playlists"_s; }
    QString keyHelpTypeToSearch() const override { return u"Type to search"_s; }
    QString keyHelpFocusSearch() const override { return u"Go to the search field"_s; }
    QString keyHelpRepeat() const override { return u"Switch the repeat mode"_s; }
    QString keyHelpVolume() const override { return u"Volume up or down"_s; }
    QString keyHelpDeleteSelected() const override { return u"Delete the selected tracks"_s; }
    QString keyHelpEscape() const override { return u"Leave the search field, selection mode or this list"_s; }
    QString keyHelpToggle() const override { return u"Show or hide this list"_s; }
    // Word for a key that has no printed character of its own. Keys such as F1 and Esc appear
    // unchanged in both languages, but this one is translated.
    QString keyNameSpace() const override { return u"Space"_s; }
    QString keyNameLetters() const override { return u"Letters and digits"_s; }
    QString menuPlay() const override { return u"Play"_s; }
    QString menuSelect() const override { return u"Select"_s; }
    QString menuShowInFolder() const override { return u"Show in folder"_s; }
    QString menuTrackInfo() const override { return u"Track info"_s; }
    QString trackInfoPath() const override { return u"Path"_s; }
    QString trackInfoFormat() const override { return u"Format"_s; }
    QString trackInfoSize() const override { return u"Size"_s; }
    QString trackInfoDuration() const override { return u"Duration"_s; }
    QString trackInfoTags() const override { return u"Tags"_s; }
    QString trackInfoNoTags() const override { return u"No tags"_s; }
    QString trackInfoUnreadable() const override { return u"The file could not be read"_s; }
    QString trackInfoClose() const override { return u"Close"_s; }
    QString trackInfoTagTitle() const override { return u"Title"_s; }
    QString trackInfoTagArtist() const override { return u"Artist"_s; }
    QString trackInfoTagAlbum() const override { return u"Album"_s; }
    QString trackInfoTagAlbumArtist() const override { return u"Album artist"_s; }
    QString trackInfoTagTrackNumber() const override { return u"Track number"_s; }
    // The visible label is Year although the method name says Date.
    QString trackInfoTagDate() const override { return u"Year"_s; }
    QString trackInfoTagGenre() const override { return u"Genre"_s; }

    // The folder dialog
    QString folderDialogTitle() const override { return u"Choose a music folder"_s; }
    QString folderDialogPlaces() const override { return u"Places"_s; }
    QString folderDialogHome() const override { return u"Home"_s; }
    QString folderDialogMusic() const override { return u"Music"_s; }
    QString folderDialogComputer() const override { return u"Computer"_s; }
    QString folderDialogUp() const override { return u"Up one folder"_s; }
    QString folderDialogPathHint() const override { return u"Folder path: type it and press Enter"_s; }
    QString folderDialogNoSuchFolder() const override { return u"No such folder"_s; }
    QString folderDialogCannotRead() const override { return u"This folder cannot be read"_s; }
    QString folderDialogNoSubfolders() const override { return u"No subfolders"_s; }
    // Ends with a colon and no space, unlike syncStatusLabel, which carries its own space.
    // Whatever shows the folder after it has to provide the gap.
    QString folderDialogWillAdd() const override { return u"Folder to add:"_s; }
    QString folderDialogOpen() const override { return u"Open"_s; }
    // Uses the single ellipsis character, while syncCreating and its neighbours use three dots.
    // The compiler must read the source as UTF-8 for this and the curly quotes to come out right.
    QString folderDialogLoading() const override { return u"Reading the folder…"_s; }

    // Library that cannot be opened (ui-resume)
    QString homeLibraryFolderUnavailable() const override
    {
        // "Its" has nothing to refer to in this string alone. The sentence is worded to follow
        // homeLibraryOpenFailed, which names the storage, and the same holds for the other
        // homeLibrary reasons below.
        return u"Its folder is missing or cannot be reached. Connect the drive it is on, or choose another storage."_s;
    }
    QString homeLibraryMetadataUnusable() const override
    {
        return u"Its “.ondrel” folder cannot be created or written. Check the permissions of the folder."_s;
    }
    QString homeLibraryDatabaseUnreadable() const override
    {
        // Covers two causes in one message, damage and a database from a newer app, so the text
        // alone does not tell them apart.
        return u"Its library database is damaged or was made by a newer version of the app."_s;
    }
    QString homeLibraryOpenFailedOther() const override { return u"An unexpected error occurred while opening it."_s; }
    QString homeLibraryRetry() const override { return u"Try again"_s; }

    // Playing-track marks, volume and tooltips:
    QString homeClearSearchTooltip() const override { return u"Clear search"_s; }
    QString playerPreviousTooltip() const override { return u"Previous track"_s; }
    QString playerPlayTooltip() const override { return u"Play"_s; }
    QString playerPauseTooltip() const override { return u"Pause"_s; }
    QString playerNextTooltip() const override { return u"Next track"_s; }
    QString playerRepeatAllTooltip() const override { return u"Repeat: all tracks"_s; }
    QString playerRepeatOneTooltip() const override { return u"Repeat: this track"_s; }
    QString playerShuffleTooltip() const override { return u"Shuffle"_s; }
    QString playerVolumeTooltip() const override { return u"Volume (the mouse wheel changes it)"_s; }
    QString playerShowPlayingTooltip() const override { return u"Show in the track list"_s; }
    QString playlistOverlayRemoveTooltip() const override { return u"Remove from playlist"_s; }
    QString commonBack() const override { return u"Back"_s; }

    // Album, track number and sorting of the track list.
    QString homeSortTracks() const override { return u"Sort tracks"_s; }
    QString homeSortAddedDate() const override { return u"Date added"_s; }
    QString homeSortTitle() const override { return u"Title"_s; }
    QString homeSortArtist() const override { return u"Artist"_s; }
    QString homeSortAlbum() const override { return u"Album"_s; }

    // The label brings its own colon and space and the status is appended unchanged. With
    // syncStatusUpToDate as the argument the result is "Status: Up to date". An empty status
    // leaves just "Status: ".
    QString syncStatusLabel(const QString &status) const override { return u"Status: "_s + status; }
    QString syncEncryptionLabel(const QString &status) const override { return u"Encryption: "_s + status; }
    QString homeLoginWithStatus(const QString &status) const override { return u"Log in • "_s + status; }
    QString homeLoggedInWithStatus(const QString &account, const QString &status) const override
    {
        // The account comes first and the bullet is added in every case, so "user1" and "Syncing"
        // give "user1 • Syncing". Both parameters have the same type, so swapped arguments still
        // compile.
        return account + u" • "_s + status;
    }
    // QString::number writes plain digits without group separators, so 1200 becomes "1200
    // selected".
    QString homeSelectedCount(int count) const override { return QString::number(count) + u" selected"_s; }
    QString playlistTracksCount(int count) const override { return QString::number(count) + u" tracks"_s; }
    // The time arrives as finished text and no unit is added: "0:42" gives "Resend in 0:42".
    QString syncResendIn(const QString &time) const override { return u"Resend in "_s + time; }
    QString homeLimitsUpdatedAt(const QString &time) const override { return u"Limits will be updated: "_s + time; }
    // The title is joined in, not put through a placeholder, so a percent sign or "%1" in it stays
    // as typed. Curly quotes mark its ends and remain distinct from straight quotes inside the
    // title.
    QString playerCannotPlay(const QString &title) const override { return u"Could not play “"_s + title + u"”"_s; }
    // Library that cannot be opened (ui-resume)
    QString homeLibraryOpenFailed(const QString &name) const override
    {
        return u"Could not open the library of “"_s + name + u"”"_s;
    }
    // Playing-track marks, volume and tooltips:
    QString playerVolumeLevel(int percent) const override { return QString::number(percent) + u"%"_s; }
    // The upload values come first and the download values second, each as done, total, size. The
    // four counts are all int, so a swapped pair compiles and shows wrong figures. The sizes are
    // strings that already include their unit.
    QString syncProgress(int filesUp, int filesUpTotal, const QString &bytesUp, int filesDown, int filesDownTotal,
                         const QString &bytesDown) const override
    {
        // For 3, 10, "1.2 MB", 0, 4 and "0 B" this gives "Uploaded 3 of 10 files (1.2 MB) ·
        // Downloaded 0 of 4 files (0 B)". Both halves are written even when a total is zero.
        return u"Uploaded "_s + QString::number(filesUp) + u" of "_s + QString::number(filesUpTotal) + u" files ("_s
               + bytesUp + u") · Downloaded "_s + QString::number(filesDown) + u" of "_s
               + QString::number(filesDownTotal) + u" files ("_s + bytesDown + u")"_s;
    }
    // Album, track number and sorting of the track list.
    QString homeTrackNumber(int number) const override { return u"#"_s + QString::number(number); }
};

} // namespace

// Each call creates a new object and passes its ownership to the caller. It is later deleted
// through an AppLocalizations pointer, which relies on that base having a virtual destructor. If a
// pure virtual method of the base had no override above, this line would not compile.
std::unique_ptr<AppLocalizations> makeAppLocalizationsEn() { return std::make_unique<AppLocalizationsEn>(); }

} // namespace ondrel::l10n
