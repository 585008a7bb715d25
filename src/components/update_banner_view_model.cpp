#include "update_banner_view_model.h"

#include "app/app_context.h"
#include "config/build_config.h"
#include "state/providers.h"
#include "state/update_banner_controller.h"

namespace ondrel::components {

UpdateBannerViewModel::UpdateBannerViewModel(QObject *parent)
    : UpdateBannerViewModel(app::AppContext::container().read(state::updateBannerControllerProvider), parent)
{}

UpdateBannerViewModel::UpdateBannerViewModel(state::UpdateBannerController &controller, QObject *parent)
    : QObject(parent), m_controller(controller), m_heightFactor(state::UpdateBannerController::heightFactorOf(
                                                     QString::fromLatin1(config::kUpdateBannerHeightFactor)))
{
    connect(&m_controller, &state::UpdateBannerController::stateChanged, this,
            [this](const state::UpdateBannerState &next, const state::UpdateBannerState &previous) {
                if (next.visible != previous.visible)
                    Q_EMIT shownChanged();
            });
}

bool UpdateBannerViewModel::shown() const { return m_controller.state().visible; }

void UpdateBannerViewModel::skip() { m_controller.dismiss(); }

void UpdateBannerViewModel::install() { m_controller.installUpdate(); }

} // namespace ondrel::components
