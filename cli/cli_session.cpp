#include "cli_session.h"

#include "cli_storage.h"

#include "platform/app_paths.h"
#include "platform/keychain_secure_store.h"
#include "services/settings/service_settings_store.h"
#include "services/settings/settings_folder.h"
#include "state/auth_controller.h"
#include "state/e2ee_controller.h"
#include "state/providers.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>

namespace ondrel::cli {

std::optional<GlobalOptions> takeGlobalOptions(QStringList &arguments)
{
    GlobalOptions options;
    while (!arguments.isEmpty()) {
        const QString name = arguments.first();
        std::optional<QString> *slot = nullptr;
        if (name == QLatin1String("--home"))
            slot = &options.home;
        else if (name == QLatin1String("--server"))
            slot = &options.server;
        else
            break;
        if (slot->has_value() || arguments.size() < 2 || arguments.at(1).isEmpty())
            return std::nullopt;
        *slot = arguments.at(1);
        arguments.remove(0, 2);
    }
    return options;
}

namespace {
GlobalOptions &globalOptionsOfRun()
{
    static GlobalOptions options;
    return options;
}
} // namespace

const GlobalOptions &globalOptions() { return globalOptionsOfRun(); }

void setGlobalOptions(GlobalOptions options) { globalOptionsOfRun() = std::move(options); }

QString CliSession::secureStoreService(const std::optional<QString> &home)
{
    if (!home)
        return QStringLiteral("Ondrel");
    return QStringLiteral("Ondrel ") + QDir::cleanPath(QFileInfo(*home).absoluteFilePath());
}

CliSession::CliSession(const GlobalOptions &options) : m_container(std::make_unique<state::ProviderContainer>())
{
    if (options.home) {
        const QString home = QDir::cleanPath(QFileInfo(*options.home).absoluteFilePath());
        if (!QDir().mkpath(home))
            throw CliError("Cannot create the per-user folder " + home.toStdString());
        m_container->overrideWithFactory(state::appPathsProvider, [home](state::ProviderContainer &) {
            return std::make_shared<platform::FixedAppPaths>(home, QDir::tempPath());
        });
    }
    const QString service = secureStoreService(options.home);
    m_container->overrideWithFactory(state::secureStoreProvider, [service](state::ProviderContainer &) {
        return std::make_shared<platform::KeychainSecureStore>(service);
    });
    if (options.server) {
        services::ServiceSettingsStore store(m_container->read(state::settingsFolderProvider));
        services::ServiceSettings settings = store.load();
        settings.baseUrl = options.server->trimmed();
        try {
            store.save(settings);
        } catch (const services::ServiceSettingsError &e) {
            throw CliError(std::string("--server: ") + e.what());
        }
    }
}

CliSession::~CliSession()
{
    // Controllers go before the platform services they use.
    m_container.reset();
}

namespace {

// The stored login is read first (loading ends as logged out), then its refresh token is
// exchanged; joining that refresh (refreshTokens() shares the running one) waits for its end.
QCoro::Task<> untilStoredLoginRestored(state::AuthController &auth)
{
    while (auth.state().status == state::AuthStatus::loading)
        co_await qCoro(&auth, &state::AuthController::stateChanged);
    const state::AuthState &restored = auth.state();
    if (restored.status == state::AuthStatus::loggedOut && restored.refreshToken && !restored.refreshToken->isEmpty())
        co_await auth.refreshTokens();
}

QCoro::Task<> untilContextLoaded(state::E2eeController &e2ee)
{
    while (e2ee.state().status == state::E2eeStatus::loadingContext)
        co_await qCoro(&e2ee, &state::E2eeController::stateChanged);
}

} // namespace

state::AuthController &CliSession::auth()
{
    state::AuthController &controller = m_container->read(state::authControllerProvider);
    runToCompletion(untilStoredLoginRestored(controller));
    return controller;
}

state::AuthController &CliSession::loggedIn()
{
    state::AuthController &controller = auth();
    if (!controller.state().isLoggedIn())
        throw CliError("Not logged in: run ondrel-cli login EMAIL first");
    return controller;
}

state::E2eeController &CliSession::e2ee()
{
    loggedIn();
    state::E2eeController &controller = m_container->read(state::e2eeControllerProvider);
    runToCompletion(untilContextLoaded(controller));
    return controller;
}

} // namespace ondrel::cli
