#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace ondrel::l10n {

// Every plain message key, in one list: it declares the table's getters, names the keys
// that QML reads, and lets tests check that every language has every text.
#define ONDREL_PLAIN_MESSAGES(X)                                                                                       \
    X(authCodeRequested)                                                                                               \
    X(authLoggedIn)                                                                                                    \
    X(authLoggedOut)                                                                                                   \
    X(commonCancel)                                                                                                    \
    X(commonCouldNotOpenBrowser)                                                                                       \
    X(commonCreate)                                                                                                    \
    X(commonDelete)                                                                                                    \
    X(commonEmail)                                                                                                     \
    X(commonInvalidEmail)                                                                                              \
    X(commonLink)                                                                                                      \
    X(commonLogout)                                                                                                    \
    X(commonOtpCode)                                                                                                   \
    X(commonPleaseWait)                                                                                                \
    X(commonRename)                                                                                                    \
    X(commonUnknownArtist)                                                                                             \
    X(commonUnlink)                                                                                                    \
    X(commonVerify)                                                                                                    \
    X(e2eeDisabled)                                                                                                    \
    X(e2eeError)                                                                                                       \
    X(e2eeLoading)                                                                                                     \
    X(e2eeOff)                                                                                                         \
    X(e2eeOn)                                                                                                          \
    X(homeAccountAndSync)                                                                                              \
    X(homeAddToNewPlaylist)                                                                                            \
    X(homeAddToPlaylist)                                                                                               \
    X(homeDeleteTracksBody)                                                                                            \
    X(homeDeleteTracksTitle)                                                                                           \
    X(homeLoggedIn)                                                                                                    \
    X(homeNewPlaylistTitle)                                                                                            \
    X(homeNoPlaylistsYet)                                                                                              \
    X(homeNoPlaylistsYetPlain)                                                                                         \
    X(homeNoTracksYet)                                                                                                 \
    X(homePlaylistNameHint)                                                                                            \
    X(homeRenamePlaylistTitle)                                                                                         \
    X(homeSearchHint)                                                                                                  \
    X(homeSettings)                                                                                                    \
    X(homeSyncLimitsExceeded)                                                                                          \
    X(homeTrackUnrecoverableNotice)                                                                                    \
    X(install)                                                                                                         \
    X(languageSection)                                                                                                 \
    X(playerRandomShort)                                                                                               \
    X(playlistOverlayNoTracks)                                                                                         \
    X(playlistTracksTooltip)                                                                                           \
    X(skip)                                                                                                            \
    X(storageAddStorageFolder)                                                                                         \
    X(storageCannotCreateMetaFolder)                                                                                   \
    X(storageForget)                                                                                                   \
    X(storageNoStoragesYet)                                                                                            \
    X(storagePickInternalFolder)                                                                                       \
    X(storageTitle)                                                                                                    \
    X(syncAgreementAnd)                                                                                                \
    X(syncAgreementDot)                                                                                                \
    X(syncConnectedServerStorage)                                                                                      \
    X(syncCreateAndLinkHint)                                                                                           \
    X(syncCreateServerStorage)                                                                                         \
    X(syncCreateStorageDialogTitle)                                                                                    \
    X(syncCreating)                                                                                                    \
    X(syncDeleteServerStorageTooltip)                                                                                  \
    X(syncDeleteStorageDialogBody)                                                                                     \
    X(syncDeleteStorageDialogTitle)                                                                                    \
    X(syncFailedToSetPassword)                                                                                         \
    X(syncForgetPassword)                                                                                              \
    X(syncLoginToAccessServerStorages)                                                                                 \
    X(syncMasterPassword)                                                                                              \
    X(syncNow)                                                                                                         \
    X(syncPasswordOpensNothing)                                                                                        \
    X(syncPasswordSaved)                                                                                               \
    X(syncPleaseSelectServerStorage)                                                                                   \
    X(syncPrivacyPolicy)                                                                                               \
    X(syncSectionAccount)                                                                                              \
    X(syncSectionCurrentFolder)                                                                                        \
    X(syncSectionSync)                                                                                                 \
    X(syncSelectStorageFirst)                                                                                          \
    X(syncSendCode)                                                                                                    \
    X(syncSendCodeAgreementPrefix)                                                                                     \
    X(syncSending)                                                                                                     \
    X(syncServiceAddress)                                                                                              \
    X(syncServiceAddressSave)                                                                                          \
    X(syncServiceAddressSaved)                                                                                         \
    X(syncSetPassword)                                                                                                 \
    X(syncStatusDisabled)                                                                                              \
    X(syncStatusError)                                                                                                 \
    X(syncStatusQuotaExceeded)                                                                                         \
    X(syncStatusSyncing)                                                                                               \
    X(syncStatusUpToDate)                                                                                              \
    X(syncStorageNameHint)                                                                                             \
    X(syncUserAgreement)                                                                                               \
    X(syncVerifying)                                                                                                   \
    X(trackSyncUnrecoverableTooltip)                                                                                   \
    X(updateBannerMessage)                                                                                             \
    /* The folder dialog */                                                                                            \
    X(folderDialogTitle)                                                                                               \
    X(folderDialogPlaces)                                                                                              \
    X(folderDialogHome)                                                                                                \
    X(folderDialogMusic)                                                                                               \
    X(folderDialogComputer)                                                                                            \
    X(folderDialogUp)                                                                                                  \
    X(folderDialogPathHint)                                                                                            \
    X(folderDialogNoSuchFolder)                                                                                        \
    X(folderDialogCannotRead)                                                                                          \
    X(folderDialogNoSubfolders)                                                                                        \
    X(folderDialogWillAdd)                                                                                             \
    X(folderDialogOpen)                                                                                                \
    X(folderDialogLoading)                                                                                             \
    /* keyboard additions, context menus and track info */                                                             \
    X(keyHelpTitle)                                                                                                    \
    X(keyHelpCloseHint)                                                                                                \
    X(keyHelpPlayPause)                                                                                                \
    X(keyHelpPlayFocused)                                                                                              \
    X(keyHelpPlayFirstResult)                                                                                          \
    X(keyHelpMoveFocus)                                                                                                \
    X(keyHelpSwitchColumn)                                                                                             \
    X(keyHelpTypeToSearch)                                                                                             \
    X(keyHelpFocusSearch)                                                                                              \
    X(keyHelpRepeat)                                                                                                   \
    X(keyHelpVolume)                                                                                                   \
    X(keyHelpDeleteSelected)                                                                                           \
    X(keyHelpEscape)                                                                                                   \
    X(keyHelpToggle)                                                                                                   \
    X(keyNameSpace)                                                                                                    \
    X(keyNameLetters)                                                                                                  \
    X(menuPlay)                                                                                                        \
    X(menuSelect)                                                                                                      \
    X(menuShowInFolder)                                                                                                \
    X(menuTrackInfo)                                                                                                   \
    X(trackInfoPath)                                                                                                   \
    X(trackInfoFormat)                                                                                                 \
    X(trackInfoSize)                                                                                                   \
    X(trackInfoDuration)                                                                                               \
    X(trackInfoTags)                                                                                                   \
    X(trackInfoNoTags)                                                                                                 \
    X(trackInfoUnreadable)                                                                                             \
    X(trackInfoClose)                                                                                                  \
    X(trackInfoTagTitle)                                                                                               \
    X(trackInfoTagArtist)                                                                                              \
    X(trackInfoTagAlbum)                                                                                               \
    X(trackInfoTagAlbumArtist)                                                                                         \
    X(trackInfoTagTrackNumber)                                                                                         \
    X(trackInfoTagDate)                                                                                                \
    X(trackInfoTagGenre)                                                                                               \
    /* Library that cannot be opened (ui-resume) */                                                                    \
    X(homeLibraryFolderUnavailable)                                                                                    \
    X(homeLibraryMetadataUnusable)                                                                                     \
    X(homeLibraryDatabaseUnreadable)                                                                                   \
    X(homeLibraryOpenFailedOther)                                                                                      \
    X(homeLibraryRetry)                                                                                                \
    /* Playing-track marks, volume and tooltips: */                                                                    \
    X(homeClearSearchTooltip)                                                                                          \
    X(playerPreviousTooltip)                                                                                           \
    X(playerPlayTooltip)                                                                                               \
    X(playerPauseTooltip)                                                                                              \
    X(playerNextTooltip)                                                                                               \
    X(playerRepeatAllTooltip)                                                                                          \
    X(playerRepeatOneTooltip)                                                                                          \
    X(playerShuffleTooltip)                                                                                            \
    X(playerVolumeTooltip)                                                                                             \
    X(playerShowPlayingTooltip)                                                                                        \
    X(playlistOverlayRemoveTooltip)                                                                                    \
    X(commonBack)                                                                                                      \
    /* Album, track number and sorting of the track list. */                                                           \
    X(homeSortTracks)                                                                                                  \
    X(homeSortAddedDate)                                                                                               \
    X(homeSortTitle)                                                                                                   \
    X(homeSortArtist)                                                                                                  \
    X(homeSortAlbum)

// The message table of one language. Every user-visible text of the application is a key
// of this table; each language implements every key (a missing one does not compile).
// Implementations are stateless; a new one is made for every load. Any thread.
class AppLocalizations
{
public:
    virtual ~AppLocalizations() = default;

    // The language code of this table: "en", "ru", "es", "zh" or "hi".
    virtual QString localeName() const = 0;

#define ONDREL_DECLARE_MESSAGE(key) virtual QString key() const = 0;
    ONDREL_PLAIN_MESSAGES(ONDREL_DECLARE_MESSAGE)
#undef ONDREL_DECLARE_MESSAGE

    // Parametrised messages. Counts are inserted as plain decimal integers.
    virtual QString syncStatusLabel(const QString &status) const = 0;
    virtual QString syncEncryptionLabel(const QString &status) const = 0;
    virtual QString homeLoginWithStatus(const QString &status) const = 0;
    virtual QString homeLoggedInWithStatus(const QString &account, const QString &status) const = 0;
    virtual QString homeSelectedCount(int count) const = 0;
    virtual QString playlistTracksCount(int count) const = 0;
    virtual QString syncResendIn(const QString &time) const = 0;
    virtual QString homeLimitsUpdatedAt(const QString &time) const = 0;
    virtual QString playerCannotPlay(const QString &title) const = 0;
    // Library that cannot be opened (ui-resume)
    virtual QString homeLibraryOpenFailed(const QString &storageName) const = 0;
    // Playing-track marks, volume and tooltips:
    virtual QString playerVolumeLevel(int percent) const = 0;
    // The running sync attempt: files done of those known so far and bytes, each direction.
    virtual QString syncProgress(int filesUp, int filesUpTotal, const QString &bytesUp, int filesDown,
                                 int filesDownTotal, const QString &bytesDown) const = 0;
    // Album, track number and sorting of the track list.
    virtual QString homeTrackNumber(int number) const = 0; // a track's number within its album

    // The plain keys in table order.
    static const QStringList &plainKeys();
    // Every plain message of this table by key (what QML binds to).
    QVariantMap plainMessages() const;
    // One plain message by key; a null QString for an unknown key.
    QString plainMessage(const QString &key) const;
};

// The supported language codes in the order the application declares them.
const QStringList &supportedLanguageCodes();

// The current form of a language code: lower case, and a deprecated subtag ("iw", "in",
// "ji", "jw", "mo", ...) mapped to its current one.
QString canonicalLanguageCode(const QString &code);

// Raised for a language that has no table.
class UnsupportedLocaleError : public std::runtime_error
{
public:
    explicit UnsupportedLocaleError(const QString &code);
};

// A new table for the language code (after canonicalLanguageCode). Throws
// UnsupportedLocaleError for any code other than "en", "es", "hi", "ru", "zh".
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString &languageCode);

// The loader that hands tables to the user interface.
class AppLocalizationsDelegate
{
public:
    static bool isSupported(const QString &languageCode);
    static std::unique_ptr<AppLocalizations> load(const QString &languageCode)
    {
        return lookupAppLocalizations(languageCode);
    }
    static bool shouldReload() { return false; }
};

// Factories of the five tables, one per language file.
std::unique_ptr<AppLocalizations> makeAppLocalizationsEn();
std::unique_ptr<AppLocalizations> makeAppLocalizationsRu();
std::unique_ptr<AppLocalizations> makeAppLocalizationsEs();
std::unique_ptr<AppLocalizations> makeAppLocalizationsZh();
std::unique_ptr<AppLocalizations> makeAppLocalizationsHi();

} // namespace ondrel::l10n
