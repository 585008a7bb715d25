/*
 * Supplies the Hindi interface text through a stateless subclass of AppLocalizations that sits in
 * an unnamed namespace and is reached from outside only through the factory function at the end.
 * Most methods return a fixed literal, while those near the end join caller-supplied names,
 * statuses, counts or times with Hindi fragments. The joins follow Hindi word order, so an
 * argument may land before the words that govern it. Nothing is stored between calls, so the
 * methods can be called in any order.
 */
#include "app_localizations.h"

using namespace Qt::StringLiterals;

namespace ondrel::l10n {
namespace {

// Each method is marked override, so a getter renamed or given another signature in the base class
// stops this file from compiling instead of silently falling out of use.
class AppLocalizationsHi final : public AppLocalizations
{
public:
    // A language code rather than display text, so it stays in Latin letters and must not be
    // translated. It carries no region part.
    QString localeName() const override { return u"hi"_s; }

    // The _s suffix turns a UTF-16 literal into a QString at compile time, so returning it neither
    // converts nor allocates. The Devanagari text is written directly in the source, so the file
    // has to be saved in the encoding the compiler expects.
    QString authCodeRequested() const override { return u"कोड भेज दिया गया है। अपना ईमेल देखें।"_s; }
    QString authLoggedIn() const override { return u"लॉग इन हो गया"_s; }
    QString authLoggedOut() const override { return u"लॉग आउट हो गया"_s; }
    QString commonCancel() const override { return u"रद्द करें"_s; }
    QString commonCouldNotOpenBrowser() const override { return u"ब्राउज़र नहीं खुल सका"_s; }
    QString commonCreate() const override { return u"बनाएं"_s; }
    QString commonDelete() const override { return u"हटाएं"_s; }
    QString commonEmail() const override { return u"ईमेल"_s; }
    QString commonInvalidEmail() const override { return u"अमान्य ईमेल"_s; }
    QString commonLink() const override { return u"लिंक करें"_s; }
    QString commonLogout() const override { return u"लॉग आउट"_s; }
    QString commonOtpCode() const override { return u"OTP कोड"_s; }
    QString commonPleaseWait() const override { return u"कृपया प्रतीक्षा करें..."_s; }
    QString commonRename() const override { return u"नाम बदलें"_s; }
    QString commonUnknownArtist() const override { return u"अज्ञात कलाकार"_s; }
    QString commonUnlink() const override { return u"अनलिंक करें"_s; }
    QString commonVerify() const override { return u"सत्यापित करें"_s; }
    QString e2eeDisabled() const override { return u"अक्षम"_s; }
    QString e2eeError() const override { return u"त्रुटि"_s; }
    QString e2eeLoading() const override { return u"लोड हो रहा है..."_s; }
    QString e2eeOff() const override { return u"बंद"_s; }
    QString e2eeOn() const override { return u"चालू"_s; }
    QString homeAccountAndSync() const override { return u"खाता और सिंक"_s; }
    QString homeAddToNewPlaylist() const override { return u"नई प्लेलिस्ट में जोड़ें"_s; }
    QString homeAddToPlaylist() const override { return u"प्लेलिस्ट में जोड़ें"_s; }
    // The confirmation text promises two effects: the tracks leave every playlist and are also
    // deleted from storage. If deletion ever does less or more than that, this wording has to
    // change with it.
    QString homeDeleteTracksBody() const override
    {
        return u"ट्रैक सभी प्लेलिस्ट से निकाल दिए जाएंगे और स्टोरेज से हटा दिए जाएंगे।"_s;
    }
    QString homeDeleteTracksTitle() const override { return u"ट्रैक हटाएं?"_s; }
    QString homeLoggedIn() const override { return u"लॉग इन हो गया"_s; }
    QString homeNewPlaylistTitle() const override { return u"नई प्लेलिस्ट"_s; }
    // This form is a full sentence closed with a danda (।). The Plain variant below drops both the
    // verb and the danda, so the two are not interchangeable.
    QString homeNoPlaylistsYet() const override { return u"अभी कोई प्लेलिस्ट नहीं है।"_s; }
    QString homeNoPlaylistsYetPlain() const override { return u"अभी कोई प्लेलिस्ट नहीं"_s; }
    QString homeNoTracksYet() const override { return u"अभी कोई ट्रैक नहीं"_s; }
    QString homePlaylistNameHint() const override { return u"प्लेलिस्ट का नाम"_s; }
    QString homeRenamePlaylistTitle() const override { return u"प्लेलिस्ट का नाम बदलें"_s; }
    QString homeSearchHint() const override { return u"ट्रैक या प्लेलिस्ट खोजें"_s; }
    QString homeSettings() const override { return u"सेटिंग्स"_s; }
    QString homeSyncLimitsExceeded() const override { return u"सिंक की सीमा पार हो गई है।"_s; }
    QString homeTrackUnrecoverableNotice() const override
    {
        return u"इस ट्रैक को पुनर्स्थापित नहीं किया जा सकता, क्योंकि वह डिवाइस नहीं मिला जिस पर इसे सहेजा गया था।"_s;
    }
    QString install() const override { return u"इंस्टॉल करें"_s; }
    QString languageSection() const override { return u"भाषा"_s; }
    QString playerRandomShort() const override { return u"रैंडम"_s; }
    QString playlistOverlayNoTracks() const override { return u"प्लेलिस्ट में कोई ट्रैक नहीं है।"_s; }
    QString playlistTracksTooltip() const override { return u"प्लेलिस्ट के ट्रैक"_s; }
    QString skip() const override { return u"छोड़ें"_s; }
    QString storageAddStorageFolder() const override { return u"स्टोरेज फ़ोल्डर जोड़ें"_s; }
    // The text names the .ondrel directory literally, so it must match the real directory name on
    // disk. It offers two ways out: grant access to all files, or pick another folder.
    QString storageCannotCreateMetaFolder() const override
    {
        return u"इस फ़ोल्डर में .ondrel नहीं बनाया जा सकता। सभी फ़ाइलों का एक्सेस दें या कोई दूसरा फ़ोल्डर चुनें।"_s;
    }
    QString storageForget() const override { return u"भूल जाएं"_s; }
    QString storageNoStoragesYet() const override { return u"अभी कोई स्टोरेज नहीं"_s; }
    QString storagePickInternalFolder() const override { return u"आंतरिक स्टोरेज से कोई फ़ोल्डर चुनें (Documents नहीं)।"_s; }
    QString storageTitle() const override { return u"स्टोरेज"_s; }
    QString syncAgreementAnd() const override { return u" देता/देती हूं और पुष्टि करता/करती हूं कि मैंने "_s; }
    // More than a full stop: Hindi puts the verb last, so this closing fragment also carries "have
    // read". Reducing it to punctuation would leave the sentence without its verb.
    QString syncAgreementDot() const override { return u" पढ़ ली है।"_s; }
    QString syncConnectedServerStorage() const override { return u"कनेक्ट किया गया सर्वर स्टोरेज"_s; }
    QString syncCreateAndLinkHint() const override
    {
        return u"अपना संगीत सिंक करने के लिए सर्वर स्टोरेज बनाएं और उसे मौजूदा फ़ोल्डर से लिंक करें।"_s;
    }
    QString syncCreateServerStorage() const override { return u"सर्वर स्टोरेज बनाएं"_s; }
    QString syncCreateStorageDialogTitle() const override { return u"सर्वर स्टोरेज बनाएं"_s; }
    QString syncCreating() const override { return u"बनाया जा रहा है..."_s; }
    QString syncDeleteServerStorageTooltip() const override { return u"सर्वर स्टोरेज हटाएं"_s; }
    // Warns about the side effect that is easy to miss: every folder linked to this server storage
    // stops syncing, not just the current one.
    QString syncDeleteStorageDialogBody() const override
    {
        return u"सर्वर स्टोरेज हटाने पर उससे लिंक किए गए सभी फ़ोल्डर सिंक होना बंद कर देंगे।"_s;
    }
    QString syncDeleteStorageDialogTitle() const override { return u"सर्वर स्टोरेज हटाएं?"_s; }
    QString syncFailedToSetPassword() const override { return u"पासवर्ड सेट नहीं हो सका"_s; }
    // An instruction to discard the password, phrased like storageForget. It is not the "forgot
    // your password?" prompt found on login forms.
    QString syncForgetPassword() const override { return u"पासवर्ड भूल जाएं"_s; }
    QString syncLoginToAccessServerStorages() const override { return u"सर्वर स्टोरेज एक्सेस करने के लिए लॉग इन करें"_s; }
    QString syncMasterPassword() const override { return u"मास्टर पासवर्ड"_s; }
    QString syncNow() const override { return u"अभी सिंक करें"_s; }
    QString syncPasswordOpensNothing() const override
    {
        return u"यह पासवर्ड सर्वर स्टोरेज का डेटा नहीं खोलता। मास्टर पासवर्ड जांचें।"_s;
    }
    QString syncPasswordSaved() const override { return u"पासवर्ड सहेजा गया"_s; }
    QString syncPleaseSelectServerStorage() const override
    {
        return u"कृपया वह सर्वर स्टोरेज चुनें जिसके साथ आप मौजूदा स्टोरेज को सिंक करना चाहते हैं।"_s;
    }
    QString syncPrivacyPolicy() const override { return u"व्यक्तिगत डेटा प्रसंस्करण नीति"_s; }
    QString syncSectionAccount() const override { return u"खाता"_s; }
    QString syncSectionCurrentFolder() const override { return u"मौजूदा फ़ोल्डर"_s; }
    QString syncSectionSync() const override { return u"सिंक"_s; }
    QString syncSelectStorageFirst() const override { return u"पहले स्टोरेज चुनें"_s; }
    QString syncSendCode() const override { return u"कोड भेजें"_s; }
    // Only the pronoun "I" and a space. The rest of the sentence comes from the fragments
    // described at syncAgreementAnd.
    QString syncSendCodeAgreementPrefix() const override { return u"मैं "_s; }
    QString syncSending() const override { return u"भेजा जा रहा है..."_s; }
    QString syncServiceAddress() const override { return u"सिंक सेवा का पता"_s; }
    QString syncServiceAddressSave() const override { return u"पता सहेजें"_s; }
    // Tells the user that the saved address takes effect at the next login, not at once. The
    // wording depends on that timing and must follow it if it changes.
    QString syncServiceAddressSaved() const override { return u"सेवा का पता सहेजा गया। यह अगले लॉगिन पर लागू होगा।"_s; }
    QString syncSetPassword() const override { return u"पासवर्ड सेट करें"_s; }
    QString syncStatusDisabled() const override { return u"अक्षम"_s; }
    QString syncStatusError() const override { return u"त्रुटि"_s; }
    QString syncStatusQuotaExceeded() const override { return u"सिंक की सीमा समाप्त"_s; }
    QString syncStatusSyncing() const override { return u"सिंक हो रहा है"_s; }
    QString syncStatusUpToDate() const override { return u"अप टू डेट"_s; }
    QString syncStorageNameHint() const override { return u"स्टोरेज का नाम"_s; }
    QString syncUserAgreement() const override { return u"व्यक्तिगत डेटा के प्रसंस्करण के लिए सहमति"_s; }
    QString syncVerifying() const override { return u"सत्यापित किया जा रहा है..."_s; }
    QString trackSyncUnrecoverableTooltip() const override { return u"ट्रैक को अभी पुनर्स्थापित नहीं किया जा सकता"_s; }
    QString updateBannerMessage() const override { return u"ऐप का नया संस्करण उपलब्ध है, कृपया अपडेट इंस्टॉल करें"_s; }
    // Keyboard additions, context menus and track info.
    QString keyHelpTitle() const override { return u"कीबोर्ड शॉर्टकट"_s; }
    // The closing keys are spelled out inside the sentence, so a change of key binding has to be
    // repeated here by hand.
    QString keyHelpCloseHint() const override { return u"F1, Esc या क्लिक से यह सूची बंद होती है"_s; }
    QString keyHelpPlayPause() const override { return u"चलाएँ या रोकें"_s; }
    QString keyHelpPlayFocused() const override { return u"फ़ोकस वाला ट्रैक या प्लेलिस्ट चलाएँ"_s; }
    QString keyHelpPlayFirstResult() const override { return u"खोज फ़ील्ड में: पहला परिणाम चलाएँ"_s; }
    QString keyHelpMoveFocus() const override { return u"फ़ोकस ऊपर या नीचे ले जाएँ"_s; }
    QString keyHelpSwitchColumn() const override { return u"ट्रैक और प्लेलिस्ट के बीच बदलें"_s; }
    QString keyHelpTypeToSearch() const override { return u"खोजने के लिए टाइप करें"_s; }
    QString keyHelpFocusSearch() const override { return u"खोज फ़ील्ड पर जाएँ"_s; }
    QString keyHelpRepeat() const override { return u"दोहराने का मोड बदलें"_s; }
    QString keyHelpVolume() const override { return u"आवाज़ बढ़ाएँ या घटाएँ"_s; }
    QString keyHelpDeleteSelected() const override { return u"चुने गए ट्रैक हटाएँ"_s; }
    // Lists three things to leave: the search field, selection mode and this list. Keep it in step
    // with what Esc handles.
    QString keyHelpEscape() const override { return u"खोज फ़ील्ड, चयन मोड या इस सूची से बाहर निकलें"_s; }
    QString keyHelpToggle() const override { return u"यह सूची दिखाएँ या छिपाएँ"_s; }
    QString keyNameSpace() const override { return u"स्पेस"_s; }
    QString keyNameLetters() const override { return u"अक्षर और अंक"_s; }
    QString menuPlay() const override { return u"चलाएँ"_s; }
    QString menuSelect() const override { return u"चुनें"_s; }
    QString menuShowInFolder() const override { return u"फ़ोल्डर में दिखाएँ"_s; }
    QString menuTrackInfo() const override { return u"ट्रैक जानकारी"_s; }
    QString trackInfoPath() const override { return u"पथ"_s; }
    QString trackInfoFormat() const override { return u"फ़ॉर्मैट"_s; }
    QString trackInfoSize() const override { return u"आकार"_s; }
    QString trackInfoDuration() const override { return u"अवधि"_s; }
    QString trackInfoTags() const override { return u"टैग"_s; }
    QString trackInfoNoTags() const override { return u"कोई टैग नहीं"_s; }
    QString trackInfoUnreadable() const override { return u"फ़ाइल पढ़ी नहीं जा सकी"_s; }
    QString trackInfoClose() const override { return u"बंद करें"_s; }
    QString trackInfoTagTitle() const override { return u"शीर्षक"_s; }
    QString trackInfoTagArtist() const override { return u"कलाकार"_s; }
    QString trackInfoTagAlbum() const override { return u"एल्बम"_s; }
    QString trackInfoTagAlbumArtist() const override { return u"एल्बम कलाकार"_s; }
    QString trackInfoTagTrackNumber() const override { return u"ट्रैक संख्या"_s; }
    // The label reads "year" although the method name says date, so a full date shown beside it
    // would not match its caption.
    QString trackInfoTagDate() const override { return u"वर्ष"_s; }
    QString trackInfoTagGenre() const override { return u"शैली"_s; }

    // The folder dialog
    QString folderDialogTitle() const override { return u"संगीत फ़ोल्डर चुनें"_s; }
    QString folderDialogPlaces() const override { return u"स्थान"_s; }
    QString folderDialogHome() const override { return u"होम फ़ोल्डर"_s; }
    QString folderDialogMusic() const override { return u"संगीत"_s; }
    QString folderDialogComputer() const override { return u"कंप्यूटर"_s; }
    QString folderDialogUp() const override { return u"एक स्तर ऊपर"_s; }
    QString folderDialogPathHint() const override { return u"फ़ोल्डर पथ: लिखें और Enter दबाएँ"_s; }
    QString folderDialogNoSuchFolder() const override { return u"ऐसा कोई फ़ोल्डर नहीं है"_s; }
    QString folderDialogCannotRead() const override { return u"यह फ़ोल्डर पढ़ा नहीं जा सकता"_s; }
    QString folderDialogNoSubfolders() const override { return u"कोई सबफ़ोल्डर नहीं"_s; }
    // Ends with a colon, has no trailing space and takes no argument, so the folder itself has to
    // be shown separately by the caller.
    QString folderDialogWillAdd() const override { return u"जोड़ा जाने वाला फ़ोल्डर:"_s; }
    QString folderDialogOpen() const override { return u"खोलें"_s; }
    QString folderDialogLoading() const override { return u"फ़ोल्डर पढ़ा जा रहा है…"_s; }

    // Library that cannot be opened (ui-resume)
    QString homeLibraryFolderUnavailable() const override
    {
        return u"इसका फ़ोल्डर मौजूद नहीं है या उस तक पहुँचा नहीं जा सकता। जिस ड्राइव पर यह है उसे जोड़ें, या कोई दूसरा स्टोरेज चुनें।"_s;
    }
    QString homeLibraryMetadataUnusable() const override
    {
        // The curly quotes are ordinary characters inside the literal. Straight double quotes here
        // would end the string unless escaped.
        return u"इसका “.ondrel” फ़ोल्डर बनाया या उसमें लिखा नहीं जा सकता। फ़ोल्डर की अनुमतियाँ जाँचें।"_s;
    }
    // One message covers two causes, a damaged database and one created by a newer version of the
    // app, so the text alone does not tell which occurred.
    QString homeLibraryDatabaseUnreadable() const override
    {
        return u"इसका लाइब्रेरी डेटाबेस खराब है या ऐप के किसी नए संस्करण ने बनाया है।"_s;
    }
    QString homeLibraryOpenFailedOther() const override { return u"इसे खोलते समय एक अनपेक्षित त्रुटि हुई।"_s; }
    QString homeLibraryRetry() const override { return u"फिर से कोशिश करें"_s; }

    // Playing-track marks, volume and tooltips:
    QString homeClearSearchTooltip() const override { return u"खोज साफ़ करें"_s; }
    QString playerPreviousTooltip() const override { return u"पिछला ट्रैक"_s; }
    QString playerPlayTooltip() const override { return u"चलाएँ"_s; }
    QString playerPauseTooltip() const override { return u"रोकें"_s; }
    QString playerNextTooltip() const override { return u"अगला ट्रैक"_s; }
    // The repeat tooltips name a mode after a colon, "all tracks" here and "this track" below,
    // whereas the play and pause tooltips are plain commands.
    QString playerRepeatAllTooltip() const override { return u"दोहराएँ: सभी ट्रैक"_s; }
    QString playerRepeatOneTooltip() const override { return u"दोहराएँ: यह ट्रैक"_s; }
    QString playerShuffleTooltip() const override { return u"शफ़ल"_s; }
    QString playerVolumeTooltip() const override { return u"वॉल्यूम (माउस व्हील से बदलें)"_s; }
    QString playerShowPlayingTooltip() const override { return u"ट्रैक सूची में दिखाएँ"_s; }
    QString playlistOverlayRemoveTooltip() const override { return u"प्लेलिस्ट से हटाएँ"_s; }
    QString commonBack() const override { return u"वापस"_s; }

    // Album, track number and sorting of the track list.
    QString homeSortTracks() const override { return u"ट्रैक क्रमबद्ध करें"_s; }
    QString homeSortAddedDate() const override { return u"जोड़ने की तारीख"_s; }
    QString homeSortTitle() const override { return u"शीर्षक"_s; }
    QString homeSortArtist() const override { return u"कलाकार"_s; }
    QString homeSortAlbum() const override { return u"एल्बम"_s; }

    // The status is appended unchanged, so it must already be in Hindi. Passing the result of
    // syncStatusSyncing() gives "स्थिति: सिंक हो रहा है". An empty status leaves the label with
    // its colon and a trailing space.
    QString syncStatusLabel(const QString &status) const override { return u"स्थिति: "_s + status; }
    QString syncEncryptionLabel(const QString &status) const override { return u"एन्क्रिप्शन: "_s + status; }
    QString homeLoginWithStatus(const QString &status) const override { return u"लॉग इन करें • "_s + status; }
    // The account comes first and the status after the bullet. Both are inserted as given, so an
    // empty account would leave the text starting with the separator.
    QString homeLoggedInWithStatus(const QString &account, const QString &status) const override
    {
        return account + u" • "_s + status;
    }
    // QString::number writes plain digits without grouping, so 1200 gives "1200 चयनित". No plural
    // branch is needed because the word is the same for one and for many; the same holds for the
    // track count below.
    QString homeSelectedCount(int count) const override { return QString::number(count) + u" चयनित"_s; }
    QString playlistTracksCount(int count) const override { return QString::number(count) + u" ट्रैक"_s; }
    // Hindi places "in" after the time, so the argument leads: "0:30" gives "0:30 में पुनः भेजें".
    // The time arrives already formatted.
    QString syncResendIn(const QString &time) const override { return time + u" में पुनः भेजें"_s; }
    QString homeLimitsUpdatedAt(const QString &time) const override { return u"सीमाएं अपडेट होंगी: "_s + time; }
    // Plain concatenation keeps the title literal. A title containing "%1" appears as is, which
    // would not be certain with chained QString::arg calls.
    QString playerCannotPlay(const QString &title) const override { return u"“"_s + title + u"” नहीं चलाया जा सका"_s; }
    // Library that cannot be opened (ui-resume)
    QString homeLibraryOpenFailed(const QString &name) const override
    {
        return u"“"_s + name + u"” की लाइब्रेरी नहीं खोली जा सकी"_s;
    }
    // Playing-track marks, volume and tooltips:
    QString playerVolumeLevel(int percent) const override { return QString::number(percent) + u"%"_s; }
    // The parameters run done, then total, but the Hindi phrase "of 10, 3 files" needs the total
    // first, so each pair is swapped in the output. For example, (3, 10, "5 MB", 1, 4, "2 MB")
    // gives "अपलोड: 10 में से 3 फ़ाइलें (5 MB) · डाउनलोड: 4 में से 1 फ़ाइलें (2 MB)". The counts
    // are all int, so a mix-up still compiles. The byte amounts arrive as finished text, units
    // included.
    QString syncProgress(int filesUp, int filesUpTotal, const QString &bytesUp, int filesDown, int filesDownTotal,
                         const QString &bytesDown) const override
    {
        return u"अपलोड: "_s + QString::number(filesUpTotal) + u" में से "_s + QString::number(filesUp) + u" फ़ाइलें ("_s
               + bytesUp + u") · डाउनलोड: "_s + QString::number(filesDownTotal) + u" में से "_s
               + QString::number(filesDown) + u" फ़ाइलें ("_s + bytesDown + u")"_s;
    }
    // Album, track number and sorting of the track list.
    QString homeTrackNumber(int number) const override { return u"ट्रैक "_s + QString::number(number); }
};

} // namespace

// Stands outside the unnamed namespace so that other source files can link to it. Each call
// creates a new object and hands its ownership to the caller. The pointer converts to the base
// type on return, so destruction goes through AppLocalizations and relies on its destructor being
// virtual.
std::unique_ptr<AppLocalizations> makeAppLocalizationsHi() { return std::make_unique<AppLocalizationsHi>(); }

} // namespace ondrel::l10n
