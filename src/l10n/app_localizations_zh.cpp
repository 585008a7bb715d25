#include "app_localizations.h"

using namespace Qt::StringLiterals;

namespace ondrel::l10n {
namespace {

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
    QString commonUnknownArtist() const override { return u"未知艺人"_s; }
    QString commonUnlink() const override { return u"取消关联"_s; }
    QString commonVerify() const override { return u"验证"_s; }
    QString e2eeDisabled() const override { return u"已禁用"_s; }
    QString e2eeError() const override { return u"错误"_s; }
    QString e2eeLoading() const override { return u"加载中..."_s; }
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
        return u"无法在此文件夹中创建 .ondrel。请授予“所有文件访问权限”或选择其他文件夹。"_s;
    }
    QString storageForget() const override { return u"移除"_s; }
    QString storageNoStoragesYet() const override { return u"暂无存储"_s; }
    QString storagePickInternalFolder() const override { return u"请从内部存储中选择文件夹（不要选择 Documents）。"_s; }
    QString storageTitle() const override { return u"存储"_s; }
    QString syncAgreementAnd() const override { return u"，并确认我已阅读"_s; }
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
    QString syncSetPassword() const override { return u"设置密码"_s; }
    QString syncStatusDisabled() const override { return u"已禁用"_s; }
    QString syncStatusError() const override { return u"错误"_s; }
    QString syncStatusQuotaExceeded() const override { return u"同步额度已用尽"_s; }
    QString syncStatusSyncing() const override { return u"正在同步"_s; }
    QString syncStatusUpToDate() const override { return u"已是最新"_s; }
    QString syncStorageNameHint() const override { return u"存储名称"_s; }
    QString syncUserAgreement() const override { return u"个人数据处理同意书"_s; }
    QString syncVerifying() const override { return u"正在验证..."_s; }
    QString trackSyncUnrecoverableTooltip() const override { return u"曲目当前无法恢复"_s; }
    QString updateBannerMessage() const override { return u"应用有新版本可用，请安装更新"_s; }

    // Album, track number and sorting of the track list.
    QString homeSortTracks() const override { return u"排序曲目"_s; }
    QString homeSortAddedDate() const override { return u"添加日期"_s; }
    QString homeSortTitle() const override { return u"标题"_s; }
    QString homeSortArtist() const override { return u"艺人"_s; }
    QString homeSortAlbum() const override { return u"专辑"_s; }

    QString syncStatusLabel(const QString &status) const override { return u"状态："_s + status; }
    QString syncEncryptionLabel(const QString &status) const override { return u"加密："_s + status; }
    QString homeLoginWithStatus(const QString &status) const override { return u"登录 • "_s + status; }
    QString homeLoggedInWithStatus(const QString &account, const QString &status) const override
    {
        return account + u" • "_s + status;
    }
    QString homeSelectedCount(int count) const override { return u"已选择 "_s + QString::number(count); }
    QString playlistTracksCount(int count) const override { return QString::number(count) + u" 首曲目"_s; }
    QString syncResendIn(const QString &time) const override { return time + u" 后可重发"_s; }
    QString homeLimitsUpdatedAt(const QString &time) const override { return u"额度将于以下时间恢复："_s + time; }
    QString playerCannotPlay(const QString &title) const override { return u"无法播放“"_s + title + u"”"_s; }
    // Album, track number and sorting of the track list.
    QString homeTrackNumber(int number) const override { return u"第"_s + QString::number(number) + u"首"_s; }
};

} // namespace

std::unique_ptr<AppLocalizations> makeAppLocalizationsZh() { return std::make_unique<AppLocalizationsZh>(); }

} // namespace ondrel::l10n
