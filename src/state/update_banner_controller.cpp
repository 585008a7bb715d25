/*
 * Runs one version check and drives the banner from its answer. The first account state with a
 * device id starts checkVersion, which races the request against a time limit and compares the
 * reported version with the installed one. Its result and the user's dismissal both pass through
 * setState, which signals only real changes.
 */
#include "update_banner_controller.h"

#include "config/log_categories.h"
#include "platform/url_launcher.h"
#include "services/sync/info_repository.h"
#include "state/auth_state.h"
#include "state/with_timeout.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace ondrel::state {

UpdateBannerController::UpdateBannerController(services::InfoRepository &info, platform::UrlLauncher &launcher,
                                               platform::Clock &clock, QString installedVersion, QUrl websiteUrl,
                                               QObject *parent)
    : QObject(parent), m_info(info), m_launcher(launcher), m_clock(clock),
      m_installedVersion(std::move(installedVersion)), m_websiteUrl(std::move(websiteUrl))
{}

UpdateBannerController::~UpdateBannerController() = default;

void UpdateBannerController::setState(UpdateBannerState next)
{
    if (next == m_state)
        return;
    const UpdateBannerState previous = std::exchange(m_state, std::move(next));
    Q_EMIT stateChanged(m_state, previous);
}

void UpdateBannerController::handleAuthState(const AuthState &authState)
{
    if (m_checked)
        return;
    const QString deviceUid = authState.deviceUid.trimmed();
    if (deviceUid.isEmpty())
        return; // a later account state will carry it
    // Set before the check starts and not cleared afterwards, so a check that fails or times out
    // is not repeated by later account states.
    m_checked = true;
    checkVersion(deviceUid);
}

QCoro::Task<> UpdateBannerController::checkVersion(QString deviceUid)
{
    QPointer<UpdateBannerController> self(this);
    try {
        const QString current = m_installedVersion.trimmed();
        auto request = withTimeout(m_info.getLatestVersion(deviceUid), m_clock, kCheckTimeout);
        // The outer optional is empty when the time ran out, the inner one when the answer carried
        // no version; both end up as an empty `latest`.
        const std::optional<std::optional<QString>> answer = co_await std::move(request);
        if (!self)
            co_return;
        const std::optional<QString> latest = answer ? *answer : std::nullopt;
        UpdateBannerState next = m_state;
        next.currentVersion = current;
        if (current.isEmpty() || !latest) {
            setState(std::move(next));
            co_return;
        }
        next.latestVersion = latest;
        // The state is read after the wait, so a dismissal during the check still counts. With 1.4
        // installed, a reported 1.4 hides the banner, while 1.5 or 1.3 shows it unless dismissed.
        next.visible = *latest == current ? false : !m_state.dismissed;
        setState(std::move(next));
    } catch (const std::exception &e) {
        // No banner and no message: the check ends silently.
        qCDebug(lcApp).noquote() << "Update check failed:" << e.what();
    }
}

void UpdateBannerController::dismiss()
{
    UpdateBannerState next = m_state;
    next.visible = false;
    next.dismissed = true;
    setState(std::move(next));
}

QCoro::Task<> UpdateBannerController::installUpdate()
{
    QPointer<UpdateBannerController> self(this);
    auto opening = m_launcher.open(m_websiteUrl);
    const bool opened = co_await std::move(opening);
    if (!opened)
        qCDebug(lcApp) << "The web site could not be opened";
    // The banner goes away even when the site could not be opened.
    if (self)
        dismiss();
}

} // namespace ondrel::state

namespace ondrel::state {

double UpdateBannerController::heightFactorOf(const QString &setting)
{
    bool ok = false;
    double factor = setting.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(factor))
        factor = 0.25;
    return std::clamp(factor, 0.1, 0.6);
}

} // namespace ondrel::state
