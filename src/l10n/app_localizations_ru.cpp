/*
 * Supplies the Russian interface text as one class in which each method returns one phrase. Plain
 * phrases are fixed literals, while methods with arguments join literals to the caller's values
 * and format integers through QString::number. The class adds no fields, so its methods can be
 * called in any order and the same arguments give the same text. It sits in an unnamed namespace,
 * and makeAppLocalizationsRu at the end hands it out as a pointer to the AppLocalizations base.
 */
#include "app_localizations.h"

using namespace Qt::StringLiterals;

namespace ondrel::l10n {
namespace {

class AppLocalizationsRu final : public AppLocalizations
{
public:
    QString localeName() const override { return u"ru"_s; }

    QString authCodeRequested() const override { return u"Код запрошен. Проверьте почту."_s; }
    QString authLoggedIn() const override { return u"Вход выполнен"_s; }
    QString authLoggedOut() const override { return u"Выход выполнен"_s; }
    QString commonCancel() const override { return u"Отмена"_s; }
    QString commonCouldNotOpenBrowser() const override { return u"Не удалось открыть браузер"_s; }
    QString commonCreate() const override { return u"Создать"_s; }
    QString commonDelete() const override { return u"Удалить"_s; }
    QString commonEmail() const override { return u"Эл. почта"_s; }
    // Starts in lower case without a full stop, unlike its neighbours, so it reads as part of a
    // longer message. Check where it is shown before changing the capital letter.
    QString commonInvalidEmail() const override { return u"неверный адрес почты"_s; }
    QString commonLink() const override { return u"Привязать"_s; }
    QString commonLogout() const override { return u"Выйти"_s; }
    QString commonOtpCode() const override { return u"OTP-код"_s; }
    QString commonPleaseWait() const override { return u"Подождите..."_s; }
    QString commonRename() const override { return u"Переименовать"_s; }
    QString commonUnknownArtist() const override { return u"Неизвестный исполнитель"_s; }
    QString commonUnlink() const override { return u"Отвязать"_s; }
    QString commonVerify() const override { return u"Подтвердить"_s; }
    // Neuter, to agree with «Шифрование» in syncEncryptionLabel: "Шифрование: Отключено".
    // syncStatusDisabled uses the feminine «Отключена», which agrees with «Синхронизация», so the
    // two cannot share one string.
    QString e2eeDisabled() const override { return u"Отключено"_s; }
    QString e2eeError() const override { return u"Ошибка"_s; }
    QString e2eeLoading() const override { return u"Загрузка..."_s; }
    QString e2eeOff() const override { return u"Выкл."_s; }
    QString e2eeOn() const override { return u"Вкл."_s; }
    QString homeAccountAndSync() const override { return u"Аккаунт и синхронизация"_s; }
    QString homeAddToNewPlaylist() const override { return u"Добавить в новый плейлист"_s; }
    QString homeAddToPlaylist() const override { return u"Добавить в плейлист"_s; }
    QString homeDeleteTracksBody() const override
    {
        // Names both effects: the tracks leave the playlists and are also deleted from storage.
        // Keep both halves, because playlistOverlayRemoveTooltip speaks of removal from a playlist
        // alone.
        return u"Треки будут убраны из всех плейлистов и удалены из хранилища."_s;
    }
    QString homeDeleteTracksTitle() const override { return u"Удалить треки?"_s; }
    QString homeLoggedIn() const override { return u"Вход выполнен"_s; }
    QString homeNewPlaylistTitle() const override { return u"Новый плейлист"_s; }
    // The full stop is the only difference from homeNoPlaylistsYetPlain, so a change of wording
    // has to be made in both.
    QString homeNoPlaylistsYet() const override { return u"Плейлистов пока нет."_s; }
    QString homeNoPlaylistsYetPlain() const override { return u"Плейлистов пока нет"_s; }
    QString homeNoTracksYet() const override { return u"Треков пока нет"_s; }
    QString homePlaylistNameHint() const override { return u"Название плейлиста"_s; }
    QString homeRenamePlaylistTitle() const override { return u"Переименовать плейлист"_s; }
    QString homeSearchHint() const override { return u"Поиск треков и плейлистов"_s; }
    QString homeSettings() const override { return u"Настройки"_s; }
    QString homeSyncLimitsExceeded() const override { return u"Лимиты синхронизации превышены."_s; }
    QString homeTrackUnrecoverableNotice() const override
    {
        return u"Этот трек нельзя восстановить: не найдено устройство, на котором он был сохранён."_s;
    }
    QString install() const override { return u"Установить"_s; }
    QString languageSection() const override { return u"Язык"_s; }
    // A shortened word whose full stop marks the abbreviation; playerShuffleTooltip carries the
    // full verb «Перемешать».
    QString playerRandomShort() const override { return u"случ."_s; }
    QString playlistOverlayNoTracks() const override { return u"В плейлисте нет треков."_s; }
    QString playlistTracksTooltip() const override { return u"Треки плейлиста"_s; }
    QString skip() const override { return u"Пропустить"_s; }
    QString storageAddStorageFolder() const override { return u"Добавить папку хранилища"_s; }
    QString storageCannotCreateMetaFolder() const override
    {
        // .ondrel is a literal folder name and must not be translated or declined.
        // homeLibraryMetadataUnusable quotes the same name, so both texts change together if the
        // folder is renamed.
        return u"Не удалось создать .ondrel в этой папке. Предоставьте доступ ко всем файлам или выберите другую папку."_s;
    }
    QString storageForget() const override { return u"Забыть"_s; }
    QString storageNoStoragesYet() const override { return u"Хранилищ пока нет"_s; }
    QString storagePickInternalFolder() const override
    {
        return u"Выберите папку во внутренней памяти (не в «Документах»)."_s;
    }
    QString storageTitle() const override { return u"Хранилище"_s; }
    // Middle piece of a consent sentence made of five strings: syncSendCodeAgreementPrefix,
    // syncUserAgreement, this one, syncPrivacyPolicy and syncAgreementDot. In that order they read
    // «Я даю согласие на обработку персональных данных и подтверждаю, что ознакомился(ась) с
    // политикой обработки персональных данных.» The spaces at both ends belong to the text;
    // without them the neighbouring words would run together.
    QString syncAgreementAnd() const override { return u" и подтверждаю, что ознакомился(ась) с "_s; }
    // Separate because the closing mark depends on the language: an ASCII full stop here, an
    // ideographic one in Chinese. It follows the policy name directly, so it has no space in
    // front.
    QString syncAgreementDot() const override { return u"."_s; }
    QString syncConnectedServerStorage() const override { return u"Подключённое серверное хранилище"_s; }
    QString syncCreateAndLinkHint() const override
    {
        return u"Чтобы синхронизировать музыку, создайте серверное хранилище и привяжите его к текущей папке."_s;
    }
    QString syncCreateServerStorage() const override { return u"Создать серверное хранилище"_s; }
    QString syncCreateStorageDialogTitle() const override { return u"Создать серверное хранилище"_s; }
    QString syncCreating() const override { return u"Создание..."_s; }
    QString syncDeleteServerStorageTooltip() const override { return u"Удалить серверное хранилище"_s; }
    QString syncDeleteStorageDialogBody() const override
    {
        return u"При удалении серверного хранилища все привязанные к нему папки перестанут синхронизироваться."_s;
    }
    QString syncDeleteStorageDialogTitle() const override { return u"Удалить серверное хранилище?"_s; }
    QString syncFailedToSetPassword() const override { return u"Не удалось установить пароль"_s; }
    QString syncForgetPassword() const override { return u"Забыть пароль"_s; }
    QString syncLoginToAccessServerStorages() const override
    {
        return u"Войдите, чтобы получить доступ к серверным хранилищам"_s;
    }
    QString syncMasterPassword() const override { return u"Мастер-пароль"_s; }
    // A verb, since it names an action. The noun «Синхронизация» serves the section title and the
    // running state, which keeps the command distinct from the status.
    QString syncNow() const override { return u"Синхронизировать"_s; }
    QString syncPasswordOpensNothing() const override
    {
        return u"Этот пароль не открывает данные серверного хранилища. Проверьте мастер-пароль."_s;
    }
    QString syncPasswordSaved() const override { return u"Пароль сохранён"_s; }
    QString syncPleaseSelectServerStorage() const override
    {
        return u"Выберите серверное хранилище, с которым нужно синхронизировать текущее."_s;
    }
    // Instrumental case, because it follows «ознакомился(ась) с» in the consent sentence. As a
    // heading on its own it would need the nominative «политика».
    QString syncPrivacyPolicy() const override { return u"политикой обработки персональных данных"_s; }
    QString syncSectionAccount() const override { return u"Аккаунт"_s; }
    QString syncSectionCurrentFolder() const override { return u"Текущая папка"_s; }
    QString syncSectionSync() const override { return u"Синхронизация"_s; }
    QString syncSelectStorageFirst() const override { return u"Сначала выберите хранилище"_s; }
    QString syncSendCode() const override { return u"Отправить код"_s; }
    QString syncSendCodeAgreementPrefix() const override { return u"Я даю "_s; }
    QString syncSending() const override { return u"Отправка..."_s; }
    QString syncServiceAddress() const override { return u"Адрес сервиса синхронизации"_s; }
    QString syncServiceAddressSave() const override { return u"Сохранить адрес"_s; }
    QString syncServiceAddressSaved() const override
    {
        // Tells the user that the saved address takes effect at the next login, not at once. If
        // that behaviour changes, this sentence has to follow.
        return u"Адрес сервиса сохранён. Он будет использован при следующем входе."_s;
    }
    QString syncSetPassword() const override { return u"Установить пароль"_s; }
    QString syncStatusDisabled() const override { return u"Отключена"_s; }
    QString syncStatusError() const override { return u"Ошибка"_s; }
    QString syncStatusQuotaExceeded() const override { return u"Лимиты синхронизации исчерпаны"_s; }
    QString syncStatusSyncing() const override { return u"Синхронизация"_s; }
    QString syncStatusUpToDate() const override { return u"Актуально"_s; }
    QString syncStorageNameHint() const override { return u"Название хранилища"_s; }
    QString syncUserAgreement() const override { return u"согласие на обработку персональных данных"_s; }
    QString syncVerifying() const override { return u"Проверка..."_s; }
    QString trackSyncUnrecoverableTooltip() const override { return u"Трек сейчас невозможно восстановить"_s; }
    QString updateBannerMessage() const override
    {
        return u"Доступна новая версия приложения, установите обновления"_s;
    }
    // Keyboard additions, context menus and track info.
    QString keyHelpTitle() const override { return u"Сочетания клавиш"_s; }
    QString keyHelpCloseHint() const override { return u"F1, Esc или щелчок закрывают этот список"_s; }
    QString keyHelpPlayPause() const override { return u"Воспроизведение или пауза"_s; }
    QString keyHelpPlayFocused() const override { return u"Воспроизвести трек или плейлист в фокусе"_s; }
    // The words before the colon limit the shortcut to the search field; keyHelpPlayFocused covers
    // playing the focused track or playlist.
    QString keyHelpPlayFirstResult() const override { return u"В поле поиска: воспроизвести первый результат"_s; }
    QString keyHelpMoveFocus() const override { return u"Переместить фокус вверх или вниз"_s; }
    QString keyHelpSwitchColumn() const override { return u"Переключиться между треками и плейлистами"_s; }
    QString keyHelpTypeToSearch() const override { return u"Печатайте, чтобы искать"_s; }
    QString keyHelpFocusSearch() const override { return u"Перейти к полю поиска"_s; }
    QString keyHelpRepeat() const override { return u"Переключить режим повтора"_s; }
    QString keyHelpVolume() const override { return u"Громкость выше или ниже"_s; }
    QString keyHelpDeleteSelected() const override { return u"Удалить выбранные треки"_s; }
    QString keyHelpEscape() const override { return u"Выйти из поля поиска, режима выбора или этого списка"_s; }
    QString keyHelpToggle() const override { return u"Показать или скрыть этот список"_s; }
    QString keyNameSpace() const override { return u"Пробел"_s; }
    QString keyNameLetters() const override { return u"Буквы и цифры"_s; }
    QString menuPlay() const override { return u"Воспроизвести"_s; }
    QString menuSelect() const override { return u"Выбрать"_s; }
    QString menuShowInFolder() const override { return u"Показать в папке"_s; }
    QString menuTrackInfo() const override { return u"Информация о треке"_s; }
    QString trackInfoPath() const override { return u"Путь"_s; }
    QString trackInfoFormat() const override { return u"Формат"_s; }
    QString trackInfoSize() const override { return u"Размер"_s; }
    QString trackInfoDuration() const override { return u"Длительность"_s; }
    QString trackInfoTags() const override { return u"Теги"_s; }
    QString trackInfoNoTags() const override { return u"Нет тегов"_s; }
    QString trackInfoUnreadable() const override { return u"Не удалось прочитать файл"_s; }
    QString trackInfoClose() const override { return u"Закрыть"_s; }
    QString trackInfoTagTitle() const override { return u"Название"_s; }
    QString trackInfoTagArtist() const override { return u"Исполнитель"_s; }
    QString trackInfoTagAlbum() const override { return u"Альбом"_s; }
    QString trackInfoTagAlbumArtist() const override { return u"Исполнитель альбома"_s; }
    QString trackInfoTagTrackNumber() const override { return u"Номер трека"_s; }
    QString trackInfoTagDate() const override { return u"Год"_s; }
    QString trackInfoTagGenre() const override { return u"Жанр"_s; }

    // The folder dialog
    QString folderDialogTitle() const override { return u"Выберите папку с музыкой"_s; }
    QString folderDialogPlaces() const override { return u"Места"_s; }
    QString folderDialogHome() const override { return u"Домашняя папка"_s; }
    QString folderDialogMusic() const override { return u"Музыка"_s; }
    QString folderDialogComputer() const override { return u"Компьютер"_s; }
    QString folderDialogUp() const override { return u"На уровень выше"_s; }
    QString folderDialogPathHint() const override { return u"Путь к папке: введите и нажмите Enter"_s; }
    QString folderDialogNoSuchFolder() const override { return u"Такой папки нет"_s; }
    QString folderDialogCannotRead() const override { return u"Эту папку нельзя прочитать"_s; }
    QString folderDialogNoSubfolders() const override { return u"Нет вложенных папок"_s; }
    // Ends at the colon with no space, unlike syncStatusLabel and the other labels that append
    // their own value. Whatever shows the folder has to supply the gap or start a new line.
    QString folderDialogWillAdd() const override { return u"Будет добавлена папка:"_s; }
    QString folderDialogOpen() const override { return u"Открыть"_s; }
    // One ellipsis character, U+2026, where syncCreating and e2eeLoading use three ASCII dots. A
    // text search for one form does not find the other.
    QString folderDialogLoading() const override { return u"Чтение папки…"_s; }

    // Library that cannot be opened (ui-resume)
    QString homeLibraryFolderUnavailable() const override
    {
        // «Её» refers back to «библиотеку» in homeLibraryOpenFailed, so this reason makes sense
        // only next to that heading. Its second sentence offers two ways out: connect the disk or
        // choose another storage.
        return u"Её папка отсутствует или недоступна. Подключите диск, на котором она находится, или выберите другое хранилище."_s;
    }
    QString homeLibraryMetadataUnusable() const override
    {
        return u"Не удаётся создать папку «.ondrel» или записать в неё. Проверьте права доступа к папке."_s;
    }
    QString homeLibraryDatabaseUnreadable() const override
    {
        return u"База данных библиотеки повреждена или создана более новой версией приложения."_s;
    }
    QString homeLibraryOpenFailedOther() const override { return u"При открытии произошла непредвиденная ошибка."_s; }
    QString homeLibraryRetry() const override { return u"Повторить"_s; }

    // Playing-track marks, volume and tooltips:
    QString homeClearSearchTooltip() const override { return u"Очистить поиск"_s; }
    QString playerPreviousTooltip() const override { return u"Предыдущий трек"_s; }
    QString playerPlayTooltip() const override { return u"Воспроизвести"_s; }
    QString playerPauseTooltip() const override { return u"Пауза"_s; }
    QString playerNextTooltip() const override { return u"Следующий трек"_s; }
    QString playerRepeatAllTooltip() const override { return u"Повтор: все треки"_s; }
    QString playerRepeatOneTooltip() const override { return u"Повтор: этот трек"_s; }
    QString playerShuffleTooltip() const override { return u"Перемешать"_s; }
    QString playerVolumeTooltip() const override { return u"Громкость (меняется колёсиком мыши)"_s; }
    QString playerShowPlayingTooltip() const override { return u"Показать в списке треков"_s; }
    QString playlistOverlayRemoveTooltip() const override { return u"Удалить из плейлиста"_s; }
    QString commonBack() const override { return u"Назад"_s; }

    // Album, track number and sorting of the track list.
    QString homeSortTracks() const override { return u"Сортировка треков"_s; }
    QString homeSortAddedDate() const override { return u"Дата добавления"_s; }
    QString homeSortTitle() const override { return u"Название"_s; }
    QString homeSortArtist() const override { return u"Исполнитель"_s; }
    QString homeSortAlbum() const override { return u"Альбом"_s; }

    // The status is appended unchanged, so syncStatusError gives "Статус: Ошибка" with its capital
    // letter kept. An empty status leaves the label with a trailing space.
    QString syncStatusLabel(const QString &status) const override { return u"Статус: "_s + status; }
    QString syncEncryptionLabel(const QString &status) const override { return u"Шифрование: "_s + status; }
    QString homeLoginWithStatus(const QString &status) const override { return u"Войти • "_s + status; }
    // The account comes first with no words before it. The bullet and its spaces are added even
    // when either argument is empty.
    QString homeLoggedInWithStatus(const QString &account, const QString &status) const override
    {
        return account + u" • "_s + status;
    }
    // Putting the count after a colon lets «Выбрано» keep one form for any number: "Выбрано: 1",
    // "Выбрано: 25".
    QString homeSelectedCount(int count) const override { return u"Выбрано: "_s + QString::number(count); }
    QString playlistTracksCount(int count) const override { return QString::number(count) + u" треков"_s; }
    QString syncResendIn(const QString &time) const override { return u"Повторная отправка через "_s + time; }
    QString homeLimitsUpdatedAt(const QString &time) const override { return u"Лимиты обновятся: "_s + time; }
    QString playerCannotPlay(const QString &title) const override
    {
        // The title goes between guillemets exactly as received. An empty title leaves an empty
        // pair, not a shorter sentence.
        return u"Не удалось воспроизвести «"_s + title + u"»"_s;
    }
    // Library that cannot be opened (ui-resume)
    QString homeLibraryOpenFailed(const QString &name) const override
    {
        // The name stands in quotes after «библиотеку», so it needs no case ending whatever it is.
        return u"Не удалось открыть библиотеку «"_s + name + u"»"_s;
    }
    // Playing-track marks, volume and tooltips:
    QString playerVolumeLevel(int percent) const override { return QString::number(percent) + u"\u00A0%"_s; }
    // Takes two groups of files done, files in total and bytes, upload first and download second.
    // Four of the six arguments are plain int, so swapped counts still compile and show wrong
    // numbers.
    QString syncProgress(int filesUp, int filesUpTotal, const QString &bytesUp, int filesDown, int filesDownTotal,
                         const QString &bytesDown) const override
    {
        // With 3, 10, "12 МБ", 1, 4 and "5 МБ" the result is "Отправлено файлов: 3 из 10 (12 МБ) ·
        // Получено файлов: 1 из 4 (5 МБ)". The byte amounts arrive as finished text; only the
        // counts are formatted here. Because the numbers follow «файлов», the noun needs no plural
        // forms.
        return u"Отправлено файлов: "_s + QString::number(filesUp) + u" из "_s + QString::number(filesUpTotal) + u" ("_s
               + bytesUp + u") · Получено файлов: "_s + QString::number(filesDown) + u" из "_s
               + QString::number(filesDownTotal) + u" ("_s + bytesDown + u")"_s;
    }
    // Album, track number and sorting of the track list.
    QString homeTrackNumber(int number) const override { return u"№ "_s + QString::number(number); }
};

} // namespace

// Other source files cannot name the class, so they get an instance through this function. Each
// call makes a new object and passes ownership to the caller. Deletion happens through the base
// pointer, which relies on AppLocalizations having a virtual destructor.
std::unique_ptr<AppLocalizations> makeAppLocalizationsRu() { return std::make_unique<AppLocalizationsRu>(); }

} // namespace ondrel::l10n
