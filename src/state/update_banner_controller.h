#pragma once

#include "state/update_banner_state.h"

#include <QObject>
#include <QUrl>
#include <QCoroTask>

#include <chrono>

namespace ondrel::platform {
class Clock;
class UrlLauncher;
} // namespace ondrel::platform
namespace ondrel::services {
class InfoRepository;
}

namespace ondrel::state {

struct AuthState;

// Asks the service once per run which version is current and shows the update banner when
// it differs from the installed one (newer or older: equality only). Skip and install hide
// it for the rest of the run. UI thread only; the repository, launcher and clock outlive it.
class UpdateBannerController : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCheckTimeout{4000};

    UpdateBannerController(services::InfoRepository &info, platform::UrlLauncher &launcher, platform::Clock &clock,
                           QString installedVersion, QUrl websiteUrl, QObject *parent = nullptr);
    ~UpdateBannerController() override;

    const UpdateBannerState &state() const { return m_state; }

    // Called with the account state at creation and on every change: the first state with a
    // device id starts the one check of this run.
    void handleAuthState(const AuthState &authState);
    // Hides the banner for this run.
    void dismiss();
    // Opens the product's web site, then hides the banner for this run.
    QCoro::Task<> installUpdate();

    // The banner's height as a share of the window: the build setting `setting` read as a
    // number, 0.25 when it is not one, kept within 0.1 and 0.6.
    static double heightFactorOf(const QString &setting);

Q_SIGNALS:
    void stateChanged(const ondrel::state::UpdateBannerState &next, const ondrel::state::UpdateBannerState &previous);

private:
    QCoro::Task<> checkVersion(QString deviceUid);
    void setState(UpdateBannerState next);

    services::InfoRepository &m_info;
    platform::UrlLauncher &m_launcher;
    platform::Clock &m_clock;
    const QString m_installedVersion;
    const QUrl m_websiteUrl;
    UpdateBannerState m_state;
    bool m_checked = false;
};

} // namespace ondrel::state
