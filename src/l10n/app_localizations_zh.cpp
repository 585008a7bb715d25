/*
 * Supplies the Chinese interface text, in simplified characters, through one stateless class
 * derived from AppLocalizations. Fixed phrases are returned as literals, and methods with
 * arguments place the caller's values wherever Chinese word order wants them, which is why whole
 * phrases and not prefixes are the unit of translation. Punctuation is mostly full-width and
 * brings its own visual spacing, so many joins have no space. makeAppLocalizationsZh creates the
 * object and returns it as the base type.
 */
#include "app_localizations.h"

using namespace Qt::StringLiterals;

namespace ondrel::l10n {
namespace {

// The override on each method ties it to a base signature, so renaming or changing a phrase in the
// base has to be carried through here as well. In homeTrackNumber the number sits between two
// literals, so 7 gives "第7首"; both halves are needed to form the ordinal.
class AppLocalizationsZh final : public AppLocalizations
{
public:
    QString localeName() const override { return u"zh"_s; }

    QString authCodeRequested() const override { return u"验证码已发送，请查收邮件。"_s; }
    QString authLoggedIn() const override { return u"已登录"_s; }
    QString authLoggedOut() const override { return u"已退出登录"_s; }
    QString commonCancel() const override { return u"取消"_s; }
    QString commonCouldNotOpenBrowser() const override { return u"无法打开浏览器"_s; }
    QString commonCreate() const override { return u"创建"_s; }
    QString commonDelete() const override { return u"删除"_s; }
    QString commonEmail() const override { return u"电子邮箱"_s; }
    QString commonInvalidEmail() const override { return u"邮箱地址无效"_s; }
    QString commonLink() const override { return u"关联"_s; }
    QString commonLogout() const override { return u"退出登录"_s; }
    QString commonOtpCode() const override { return u"OTP 验证码"_s; }
    QString commonPleaseWait() const override { return u"请稍候..."_s; }
    QString commonRename() const override { return u"重命名"_s; }
    // Uses 艺人 for the artist, as homeSortArtist does, while trackInfoTagArtist and
    // trackInfoTagAlbumArtist use 艺术家. A change of term has to look for both words.
    QString commonUnknownArtist() const override { return u"未知艺人"_s; }
    QString commonUnlink() const override { return u"取消关联"_s; }
    QString commonVerify() const override { return u"验证"_s; }
    QString e2eeDisabled() const override { return u"已禁用"_s; }
    QString e2eeError() const override { return u"错误"_s; }
    QString e2eeLoading() const override { return u"加载中..."_s; }
    // Here 关闭 means switched off. trackInfoClose returns the same characters in the sense of
    // closing a window, so the two must stay separate even though the text matches.
    QString e2eeOff() const override { return u"关闭"_s; }
    QString e2eeOn() const override { return u"开启"_s; }
    QString homeAccountAndSync() const override { return u"账户与同步"_s; }
    QString homeAddToNewPlaylist() const override { return u"添加到新播放列表"_s; }
    QString homeAddToPlaylist() const override { return u"添加到播放列表"_s; }
    QString homeDeleteTracksBody() const override { return u"曲目将从所有播放列表中移除，并从存储中删除。"_s; }
    QString homeDeleteTracksTitle() const override { return u"删除曲目？"_s; }
    QString homeLoggedIn() const override { return u"已登录"_s; }
    QString homeNewPlaylistTitle() const override { return u"新建播放列表"_s; }
    QString homeNoPlaylistsYet() const override { return u"暂无播放列表。"_s; }
    QString homeNoPlaylistsYetPlain() const override { return u"暂无播放列表"_s; }
    QString homeNoTracksYet() const override { return u"暂无曲目"_s; }
    QString homePlaylistNameHint() const override { return u"播放列表名称"_s; }
    QString homeRenamePlaylistTitle() const override { return u"重命名播放列表"_s; }
    QString homeSearchHint() const override { return u"搜索曲目或播放列表"_s; }
    QString homeSettings() const override { return u"设置"_s; }
    QString homeSyncLimitsExceeded() const override { return u"已超出同步额度。"_s; }
    QString homeTrackUnrecoverableNotice() const override { return u"无法恢复此曲目，因为找不到保存它的设备。"_s; }
    QString install() const override { return u"安装"_s; }
    QString languageSection() const override { return u"语言"_s; }
    QString playerRandomShort() const override { return u"随机"_s; }
    QString playlistOverlayNoTracks() const override { return u"播放列表中没有曲目。"_s; }
    QString playlistTracksTooltip() const override { return u"播放列表曲目"_s; }
    QString skip() const override { return u"跳过"_s; }
    QString storageAddStorageFolder() const override { return u"添加存储文件夹"_s; }
    QString storageCannotCreateMetaFolder() const override
    {
        // The permission name stands in curly quotes, U+201C and U+201D, which are ordinary
        // characters inside the literal. Straight ASCII quotes would end the string unless
        // escaped. The folder name .ondrel stays untranslated.
        return u"无法在此文件夹中创建 .ondrel。请授予“所有文件访问权限”或选择其他文件夹。"_s;
    }
    // 移除 means taking the entry away, and differs from 删除, the word commonDelete uses for
    // deletion. syncForgetPassword uses a third verb, 清除, for clearing the password.
    QString storageForget() const override { return u"移除"_s; }
    QString storageNoStoragesYet() const override { return u"暂无存储"_s; }
    // Documents stays in Latin letters as a folder name, whereas the Russian text translates it.
    QString storagePickInternalFolder() const override { return u"请从内部存储中选择文件夹（不要选择 Documents）。"_s; }
    QString storageTitle() const override { return u"存储"_s; }
    // Third of five pieces of the consent sentence. Joined as prefix, agreement, this string,
    // policy and closing mark, they read "我同意个人数据处理同意书，并确认我已阅读个人数据处理政策。" It opens with a
    // full-width comma and has no spaces at either end, since Chinese does not separate words; the
    // code that joins the pieces must not add any.
    QString syncAgreementAnd() const override { return u"，并确认我已阅读"_s; }
    // The ideographic full stop, U+3002, matching the full-width comma in syncAgreementAnd.
    QString syncAgreementDot() const override { return u"。"_s; }
    QString syncConnectedServerStorage() const override { return u"已连接的服务器存储"_s; }
    QString syncCreateAndLinkHint() const override { return u"要同步音乐，请创建服务器存储并将其关联到当前文件夹。"_s; }
    QString syncCreateServerStorage() const override { return u"创建服务器存储"_s; }
    QString syncCreateStorageDialogTitle() const override { return u"创建服务器存储"_s; }
    QString syncCreating() const override { return u"正在创建..."_s; }
    QString syncDeleteServerStorageTooltip() const override { return u"删除服务器存储"_s; }
    QString syncDeleteStorageDialogBody() const override
    {
        return u"删除服务器存储后，所有与其关联的文件夹都将停止同步。"_s;
    }
    QString syncDeleteStorageDialogTitle() const override { return u"删除服务器存储？"_s; }
    QString syncFailedToSetPassword() const override { return u"设置密码失败"_s; }
    QString syncForgetPassword() const override { return u"清除密码"_s; }
    QString syncLoginToAccessServerStorages() const override { return u"登录以访问服务器存储"_s; }
    QString syncMasterPassword() const override { return u"主密码"_s; }
    QString syncNow() const override { return u"立即同步"_s; }
    QString syncPasswordOpensNothing() const override { return u"此密码无法打开服务器存储中的数据。请检查主密码。"_s; }
    QString syncPasswordSaved() const override { return u"密码已保存"_s; }
    QString syncPleaseSelectServerStorage() const override { return u"请选择要与当前存储同步的服务器存储。"_s; }
    QString syncPrivacyPolicy() const override { return u"个人数据处理政策"_s; }
    QString syncSectionAccount() const override { return u"账户"_s; }
    QString syncSectionCurrentFolder() const override { return u"当前文件夹"_s; }
    QString syncSectionSync() const override { return u"同步"_s; }
    QString syncSelectStorageFirst() const override { return u"请先选择存储"_s; }
    QString syncSendCode() const override { return u"发送验证码"_s; }
    QString syncSendCodeAgreementPrefix() const override { return u"我同意"_s; }
    QString syncSending() const override { return u"正在发送..."_s; }
    QString syncServiceAddress() const override { return u"同步服务地址"_s; }
    QString syncServiceAddressSave() const override { return u"保存地址"_s; }
    QString syncServiceAddressSaved() const override { return u"服务地址已保存，将在下次登录时生效。"_s; }
    QString syncSetPassword() const override { return u"设置密码"_s; }
    // Same text as e2eeDisabled. Chinese has no gender agreement, so the distinction that Russian
    // makes between these two methods disappears here.
    QString syncStatusDisabled() const override { return u"已禁用"_s; }
    QString syncStatusError() const override { return u"错误"_s; }
    QString syncStatusQuotaExceeded() const override { return u"同步额度已用尽"_s; }
    // 正在 marks an action in progress, which sets this status apart from the section title 同步 and
    // the command 立即同步.
    QString syncStatusSyncing() const override { return u"正在同步"_s; }
    QString syncStatusUpToDate() const override { return u"已是最新"_s; }
    QString syncStorageNameHint() const override { return u"存储名称"_s; }
    QString syncUserAgreement() const override { return u"个人数据处理同意书"_s; }
    QString syncVerifying() const override { return u"正在验证..."_s; }
    QString trackSyncUnrecoverableTooltip() const override { return u"曲目当前无法恢复"_s; }
    QString updateBannerMessage() const override { return u"应用有新版本可用，请安装更新"_s; }
    // Keyboard additions, context menus and track info.
    QString keyHelpTitle() const override { return u"键盘快捷键"_s; }
    QString keyHelpCloseHint() const override { return u"按 F1、Esc 或点击即可关闭此列表"_s; }
    QString keyHelpPlayPause() const override { return u"播放或暂停"_s; }
    QString keyHelpPlayFocused() const override { return u"播放焦点所在的曲目或播放列表"_s; }
    QString keyHelpPlayFirstResult() const override { return u"在搜索框中：播放第一个结果"_s; }
    QString keyHelpMoveFocus() const override { return u"上下移动焦点"_s; }
    QString keyHelpSwitchColumn() const override { return u"在曲目和播放列表之间切换"_s; }
    QString keyHelpTypeToSearch() const override { return u"直接输入即可搜索"_s; }
    QString keyHelpFocusSearch() const override { return u"转到搜索框"_s; }
    QString keyHelpRepeat() const override { return u"切换重复模式"_s; }
    QString keyHelpVolume() const override { return u"调高或调低音量"_s; }
    QString keyHelpDeleteSelected() const override { return u"删除所选曲目"_s; }
    QString keyHelpEscape() const override { return u"退出搜索框、选择模式或此列表"_s; }
    QString keyHelpToggle() const override { return u"显示或隐藏此列表"_s; }
    QString keyNameSpace() const override { return u"空格"_s; }
    QString keyNameLetters() const override { return u"字母和数字"_s; }
    QString menuPlay() const override { return u"播放"_s; }
    QString menuSelect() const override { return u"选择"_s; }
    QString menuShowInFolder() const override { return u"在文件夹中显示"_s; }
    QString menuTrackInfo() const override { return u"曲目信息"_s; }
    QString trackInfoPath() const override { return u"路径"_s; }
    QString trackInfoFormat() const override { return u"格式"_s; }
    QString trackInfoSize() const override { return u"大小"_s; }
    QString trackInfoDuration() const override { return u"时长"_s; }
    QString trackInfoTags() const override { return u"标签"_s; }
    QString trackInfoNoTags() const override { return u"无标签"_s; }
    QString trackInfoUnreadable() const override { return u"无法读取该文件"_s; }
    QString trackInfoClose() const override { return u"关闭"_s; }
    QString trackInfoTagTitle() const override { return u"标题"_s; }
    QString trackInfoTagArtist() const override { return u"艺术家"_s; }
    QString trackInfoTagAlbum() const override { return u"专辑"_s; }
    QString trackInfoTagAlbumArtist() const override { return u"专辑艺术家"_s; }
    QString trackInfoTagTrackNumber() const override { return u"曲目编号"_s; }
    QString trackInfoTagDate() const override { return u"年份"_s; }
    QString trackInfoTagGenre() const override { return u"流派"_s; }

    // The folder dialog
    QString folderDialogTitle() const override { return u"选择音乐文件夹"_s; }
    QString folderDialogPlaces() const override { return u"位置"_s; }
    QString folderDialogHome() const override { return u"主文件夹"_s; }
    QString folderDialogMusic() const override { return u"音乐"_s; }
    QString folderDialogComputer() const override { return u"计算机"_s; }
    QString folderDialogUp() const override { return u"上一级"_s; }
    // Tells the user to type a path and then press Enter, written as 回车, so the hint has to change
    // if the path is ever accepted without that key.
    QString folderDialogPathHint() const override { return u"文件夹路径：输入后按回车"_s; }
    QString folderDialogNoSuchFolder() const override { return u"没有这个文件夹"_s; }
    QString folderDialogCannotRead() const override { return u"无法读取此文件夹"_s; }
    QString folderDialogNoSubfolders() const override { return u"没有子文件夹"_s; }
    // Ends with a full-width colon, whose glyph already includes space on its right. The folder
    // itself is not appended here.
    QString folderDialogWillAdd() const override { return u"将添加的文件夹："_s; }
    QString folderDialogOpen() const override { return u"打开"_s; }
    // A single U+2026 character, unlike the three ASCII dots in syncSending and syncVerifying.
    QString folderDialogLoading() const override { return u"正在读取文件夹…"_s; }

    // Library that cannot be opened (ui-resume)
    QString homeLibraryFolderUnavailable() const override
    {
        // 其, "its", points back to the library named in homeLibraryOpenFailed, so this reason
        // depends on being read with that message. homeLibraryMetadataUnusable and
        // homeLibraryDatabaseUnreadable lean on it in the same way.
        return u"其文件夹不存在或无法访问。请连接其所在的磁盘，或选择其他存储。"_s;
    }
    QString homeLibraryMetadataUnusable() const override
    {
        return u"无法创建或写入其“.ondrel”文件夹。请检查该文件夹的权限。"_s;
    }
    QString homeLibraryDatabaseUnreadable() const override
    {
        // Gives two possible causes, a damaged database or one created by a newer version of the
        // application, and does not tell the user which one applies.
        return u"其媒体库数据库已损坏，或由更新版本的应用创建。"_s;
    }
    QString homeLibraryOpenFailedOther() const override { return u"打开时发生意外错误。"_s; }
    QString homeLibraryRetry() const override { return u"重试"_s; }

    // Playing-track marks, volume and tooltips:
    QString homeClearSearchTooltip() const override { return u"清除搜索"_s; }
    QString playerPreviousTooltip() const override { return u"上一首"_s; }
    QString playerPlayTooltip() const override { return u"播放"_s; }
    QString playerPauseTooltip() const override { return u"暂停"_s; }
    QString playerNextTooltip() const override { return u"下一首"_s; }
    QString playerRepeatAllTooltip() const override { return u"循环：全部曲目"_s; }
    QString playerRepeatOneTooltip() const override { return u"循环：当前曲目"_s; }
    // The full term for shuffled playback; playerRandomShort keeps just its first two characters,
    // 随机.
    QString playerShuffleTooltip() const override { return u"随机播放"_s; }
    QString playerVolumeTooltip() const override { return u"音量（可用鼠标滚轮调节）"_s; }
    QString playerShowPlayingTooltip() const override { return u"在曲目列表中显示"_s; }
    QString playlistOverlayRemoveTooltip() const override { return u"从播放列表中移除"_s; }
    QString commonBack() const override { return u"返回"_s; }

    // Album, track number and sorting of the track list.
    QString homeSortTracks() const override { return u"排序曲目"_s; }
    QString homeSortAddedDate() const override { return u"添加日期"_s; }
    QString homeSortTitle() const override { return u"标题"_s; }
    QString homeSortArtist() const override { return u"艺人"_s; }
    QString homeSortAlbum() const override { return u"专辑"_s; }

    // The full-width colon replaces the colon and space of the Russian label, so syncStatusError
    // gives "状态：错误". The status is added unchanged.
    QString syncStatusLabel(const QString &status) const override { return u"状态："_s + status; }
    QString syncEncryptionLabel(const QString &status) const override { return u"加密："_s + status; }
    // The bullet keeps an ordinary space on each side, because unlike full-width punctuation it
    // has no spacing of its own.
    QString homeLoginWithStatus(const QString &status) const override { return u"登录 • "_s + status; }
    QString homeLoggedInWithStatus(const QString &account, const QString &status) const override
    {
        return account + u" • "_s + status;
    }
    QString homeSelectedCount(int count) const override { return u"已选择 "_s + QString::number(count); }
    // 首 is the measure word for songs, and nouns do not change with number, so one pattern serves
    // every count: "1 首曲目", "25 首曲目".
    QString playlistTracksCount(int count) const override { return QString::number(count) + u" 首曲目"_s; }
    // The time comes first here and last in Russian, so "0:30" gives "0:30 后可重发". The space
    // belongs to the second literal, and no unit is added, so the argument must already be
    // readable text.
    QString syncResendIn(const QString &time) const override { return time + u" 后可重发"_s; }
    QString homeLimitsUpdatedAt(const QString &time) const override { return u"额度将于以下时间恢复："_s + time; }
    // Different opening and closing curly quotes enclose the title, which is inserted without
    // trimming or shortening. A long title therefore lengthens the whole message.
    QString playerCannotPlay(const QString &title) const override { return u"无法播放“"_s + title + u"”"_s; }
    // Library that cannot be opened (ui-resume)
    QString homeLibraryOpenFailed(const QString &name) const override { return u"无法打开“"_s + name + u"”的媒体库"_s; }
    // Playing-track marks, volume and tooltips:
    QString playerVolumeLevel(int percent) const override { return QString::number(percent) + u"%"_s; }
    // The parameter order must match the base: done, total and bytes for upload, then the same for
    // download. The int arguments are interchangeable to the compiler, so a mix-up shows only in
    // the displayed text.
    QString syncProgress(int filesUp, int filesUpTotal, const QString &bytesUp, int filesDown, int filesDownTotal,
                         const QString &bytesDown) const override
    {
        // With 3, 10, "12 MB", 1, 4 and "5 MB" this yields "已上传 3/10 个文件（12 MB）· 已下载 1/4 个文件（5
        // MB）". Full-width brackets surround the byte amounts, and the middle dot has a space only
        // after it because the closing bracket already leaves a gap before it. Totals are printed
        // as given, so zero files appear as 0/0.
        return u"已上传 "_s + QString::number(filesUp) + u"/"_s + QString::number(filesUpTotal) + u" 个文件（"_s
               + bytesUp + u"）· 已下载 "_s + QString::number(filesDown) + u"/"_s + QString::number(filesDownTotal)
               + u" 个文件（"_s + bytesDown + u"）"_s;
    }
    // Album, track number and sorting of the track list.
    QString homeTrackNumber(int number) const override { return u"第"_s + QString::number(number) + u"首"_s; }
};

} // namespace

// Returns a fresh object that the caller owns; nothing is cached between calls. The unique_ptr to
// the derived class converts to one for the base on return, and the unnamed namespace keeps the
// concrete type out of reach of other source files.
std::unique_ptr<AppLocalizations> makeAppLocalizationsZh() { return std::make_unique<AppLocalizationsZh>(); }

} // namespace ondrel::l10n
