#include "update_banner_view_model.h"

#include "components/engine_container.h"
#include "config/build_config.h"
#include "state/providers.h"
#include "state/update_banner_controller.h"

namespace ondrel::components {

UpdateBannerViewModel::UpdateBannerViewModel(QObject *parent)
    : QObject(parent), m_heightFactor(state::UpdateBannerController::heightFactorOf(
                           QString::fromLatin1(config::kUpdateBannerHeightFactor)))
{}

UpdateBannerViewModel::UpdateBannerViewModel(state::UpdateBannerController &controller, QObject *parent)
    : UpdateBannerViewModel(parent)
{
    bind(controller);
}

void UpdateBannerViewModel::classBegin()
{
    if (!m_controller)
        bind(EngineContainer::of(this).read(state::updateBannerControllerProvider));
}

void UpdateBannerViewModel::bind(state::UpdateBannerController &controller)
{
    m_controller = &controller;
    connect(m_controller, &state::UpdateBannerController::stateChanged, this,
            [this](const state::UpdateBannerState &next, const state::UpdateBannerState &previous) {
                if (next.visible != previous.visible)
                    Q_EMIT shownChanged();
            });
}

bool UpdateBannerViewModel::shown() const { return m_controller && m_controller->state().visible; }

void UpdateBannerViewModel::skip()
{
    if (m_controller)
        m_controller->dismiss();
}

void UpdateBannerViewModel::install()
{
    if (m_controller)
        m_controller->installUpdate();
}

} // namespace ondrel::components
