#include "app_localizations.h"

using namespace Qt::StringLiterals;

namespace ondrel::l10n {
namespace {

class AppLocalizationsEn final : public AppLocalizations
{
public:
    QString localeName() const override { return u"en"_s; }

    QString authCodeRequested() const override { return u"Code requested. Check your email."_s; }
    QString authLoggedIn() const override { return u"Logged in"_s; }
    QString authLoggedOut() const override { return u"Logged out"_s; }
    QString commonCancel() const override { return u"Cancel"_s; }
    QString commonCouldNotOpenBrowser() const override { return u"Could not open browser"_s; }
    QString commonCreate() const override { return u"Create"_s; }
    QString commonDelete() const override { return u"Delete"_s; }
    QString commonEmail() const override { return u"Email"_s; }
    QString commonInvalidEmail() const override { return u"invalid email"_s; }
    QString commonLink() const override { return u"Link"_s; }
    QString commonLogout() const override { return u"Logout"_s; }
    QString commonOtpCode() const override { return u"OTP code"_s; }
    QString commonPleaseWait() const override { return u"Please wait..."_s; }
    QString commonRename() const override { return u"Rename"_s; }
    QString commonUnknownArtist() const override { return u"Unknown artist"_s; }
    QString commonUnlink() const override { return u"Unlink"_s; }
    QString commonVerify() const override { return u"Verify"_s; }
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
        return u"Tracks will be removed from all playlists and deleted from storage."_s;
    }
    QString homeDeleteTracksTitle() const override { return u"Delete tracks?"_s; }
    QString homeLoggedIn() const override { return u"Logged in"_s; }
    QString homeNewPlaylistTitle() const override { return u"New playlist"_s; }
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
        return u"Cannot create .ondrel in this folder. Grant All Files Access or pick another folder."_s;
    }
    QString storageForget() const override { return u"Forget"_s; }
    QString storageNoStoragesYet() const override { return u"No storages yet"_s; }
    QString storagePickInternalFolder() const override
    {
        return u"Pick a folder from internal storage (not Documents)."_s;
    }
    QString storageTitle() const override { return u"Storage"_s; }
    QString syncAgreementAnd() const override { return u" and confirm that I have read the "_s; }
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
    QString syncSetPassword() const override { return u"Set password"_s; }
    QString syncStatusDisabled() const override { return u"Disabled"_s; }
    QString syncStatusError() const override { return u"Error"_s; }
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

    // Album, track number and sorting of the track list.
    QString homeSortTracks() const override { return u"Sort tracks"_s; }
    QString homeSortAddedDate() const override { return u"Date added"_s; }
    QString homeSortTitle() const override { return u"Title"_s; }
    QString homeSortArtist() const override { return u"Artist"_s; }
    QString homeSortAlbum() const override { return u"Album"_s; }

    QString syncStatusLabel(const QString &status) const override { return u"Status: "_s + status; }
    QString syncEncryptionLabel(const QString &status) const override { return u"Encryption: "_s + status; }
    QString homeLoginWithStatus(const QString &status) const override { return u"Log in • "_s + status; }
    QString homeLoggedInWithStatus(const QString &account, const QString &status) const override
    {
        return account + u" • "_s + status;
    }
    QString homeSelectedCount(int count) const override { return QString::number(count) + u" selected"_s; }
    QString playlistTracksCount(int count) const override { return QString::number(count) + u" tracks"_s; }
    QString syncResendIn(const QString &time) const override { return u"Resend in "_s + time; }
    QString homeLimitsUpdatedAt(const QString &time) const override { return u"Limits will be updated: "_s + time; }
    QString playerCannotPlay(const QString &title) const override { return u"Could not play “"_s + title + u"”"_s; }
    // Album, track number and sorting of the track list.
    QString homeTrackNumber(int number) const override { return u"#"_s + QString::number(number); }
};

} // namespace

std::unique_ptr<AppLocalizations> makeAppLocalizationsEn() { return std::make_unique<AppLocalizationsEn>(); }

} // namespace ondrel::l10n
