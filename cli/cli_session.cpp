/*
 * Sets up the player's controllers for one command and hands them out once their loading has
 * settled. The global options are taken off the command line first; the constructor then applies
 * them to the container, before an accessor reads a controller from it. openStorage(), auth() and
 * e2ee() run the event loop until the state they wait for is reached, and e2ee() passes through
 * loggedIn() and so through auth(). What goes wrong on the way is mostly reported as a CliError
 * for the user.
 */
#include "cli_session.h"

#include "cli_storage.h"

#include "platform/app_paths.h"
#include "platform/keychain_secure_store.h"
#include "services/common/random_id.h"
#include "services/library/storage_service.h"
#include "services/settings/service_settings_store.h"
#include "services/settings/settings_folder.h"
#include "state/auth_controller.h"
#include "state/e2ee_controller.h"
#include "state/library_controller.h"
#include "state/storage_controller.h"
#include "state/providers.h"

#include <QEventLoop>

#include <functional>
#include <QDir>
#include <QFileInfo>

namespace ondrel::cli {

// Takes only the pairs that stand before the command name and removes them from `arguments`:
// "--home /h tracks /m" leaves "tracks /m", while a "--home" after the command stays with the
// command. None is returned for an option that is repeated or has no value or an empty one; pairs
// taken before it are already removed by then.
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
// One instance for the whole process, shared by the getter and the setter below. Until the setter
// has run, the getter gives default options.
GlobalOptions &globalOptionsOfRun()
{
    static GlobalOptions options;
    return options;
}
} // namespace

const GlobalOptions &globalOptions() { return globalOptionsOfRun(); }

void setGlobalOptions(GlobalOptions options) { globalOptionsOfRun() = std::move(options); }

// The folder is part of the name, so each --home keeps its own secrets, apart from the player's.
// The path is made absolute and cleaned, so "/tmp/h/" and "/tmp/x/../h" both give "Ondrel /tmp/h";
// symbolic links are not resolved and count as different folders.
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
        // The factory is kept by the container and may run after this constructor has returned, so
        // it captures the path by value.
        m_container->overrideWithFactory(state::appPathsProvider, [home](state::ProviderContainer &) {
            return std::make_shared<platform::FixedAppPaths>(home, QDir::tempPath());
        });
    }
    const QString service = secureStoreService(options.home);
    m_container->overrideWithFactory(state::secureStoreProvider, [service](state::ProviderContainer &) {
        return std::make_shared<platform::KeychainSecureStore>(service);
    });
    // This comes after the overrides because the settings folder is read from the container, and
    // with --home it has to be found through the new paths. The address is saved rather than used
    // for one run, and loading first keeps the other settings as they were.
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

// Runs the event loop until `done` holds, testing it at first and after every emission of
// `signal` by `sender`.
template <typename Sender, typename Signal>
void runUntil(Sender *sender, Signal signal, const std::function<bool()> &done)
{
    // The condition may hold already, with its signal long past; a loop started then could wait
    // for ever.
    if (done())
        return;
    QEventLoop loop;
    const QMetaObject::Connection connection = QObject::connect(sender, signal, &loop, [&loop, &done] {
        if (done())
            loop.quit();
    });
    // There is no time limit: the loop ends only if `sender` emits `signal` after `done` has
    // become true.
    loop.exec();
    QObject::disconnect(connection);
}

// Selects `info` (registering it first when the registry does not hold its folder).
QCoro::Task<> select(state::StorageController &storages, models::StorageInfo info, bool registered)
{
    // A registered folder that is already selected, with equal details, needs neither call and the
    // task ends at once.
    if (!registered)
        co_await storages.addStorage(std::move(info));
    else if (storages.state().selected != info)
        co_await storages.selectStorage(std::move(info));
}

// Gives the refresh as a task without a result; what came of it is read from the controller's
// state.
QCoro::Task<> refreshOnce(state::AuthController &auth) { co_await auth.refreshTokens(); }

} // namespace

state::StorageController &CliSession::storages() { return m_container->read(state::storageControllerProvider); }

state::LibraryController &CliSession::library() { return m_container->read(state::libraryControllerProvider); }

// Makes `folder` the selected storage, registering it if it is new, and returns the registry's
// entry once its library is open and scanned.
models::StorageInfo CliSession::openStorage(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.exists())
        throw CliError("No such folder: " + folder.toStdString());
    if (!info.isDir())
        throw CliError("Not a folder: " + folder.toStdString());
    // Registry entries are compared by path text, so a relative path or a trailing slash must be
    // gone before the search.
    const QString path = QDir::cleanPath(info.absoluteFilePath());

    state::StorageController &registry = storages();
    // Searching before the registry has loaded would miss a known folder and register it again
    // under a new id.
    runUntil(&registry, &state::StorageController::loadFinished, [&registry] { return !registry.state().isLoading; });
    std::optional<models::StorageInfo> known;
    for (const models::StorageInfo &entry : registry.state().storages)
        if (entry.path == path)
            known = entry;
    models::StorageInfo storage;
    if (known) {
        storage = *known;
    } else {
        try {
            // Done ahead of registering, so that a folder that can't hold the metadata is not
            // added to the registry.
            registry.storageService().ensureStorageDirectory(path);
        } catch (const std::exception &e) {
            throw CliError(std::string("Storage metadata directory is not writable: ") + e.what());
        }
        storage.id = services::newUuid();
        storage.path = path;
        storage.name = registry.storageService().storageNameFromPath(path);
    }
    // The library follows the selection; it is created first so that it sees the change.
    state::LibraryController &lib = library();
    runToCompletion(select(registry, storage, known.has_value()));
    // select() returns nothing, so its success is judged by the path that is selected now.
    const std::optional<models::StorageInfo> selected = registry.state().selected;
    if (!selected || selected->path != path)
        throw CliError("Cannot select the storage " + path.toStdString());
    // Storage changes run in order: this one ends after the selection's, with the library
    // open and scanned.
    std::optional<QString> scanError;
    // A failed scan is announced by a signal, so its message is kept here and thrown after the
    // wait.
    const QMetaObject::Connection failed =
        QObject::connect(&lib, &state::LibraryController::scanFailed, &lib,
                         [&scanError](const QString &message) { scanError = message; });
    runToCompletion(lib.onStorageChanged(selected));
    QObject::disconnect(failed);
    if (!lib.state().storage || lib.state().storage->path != path)
        throw CliError("Cannot open the library of " + path.toStdString());
    if (scanError)
        throw CliError("The scan of " + path.toStdString() + " failed: " + scanError->toStdString());
    return *selected;
}

// Returns the controller whether or not the login could be restored, which suits commands such as
// login and logout that also work when logged out. Commands that need an account go through
// loggedIn().
state::AuthController &CliSession::auth()
{
    state::AuthController &controller = m_container->read(state::authControllerProvider);
    // The stored login is read first (loading ends as logged out), then its refresh token is
    // exchanged; joining that refresh (refreshTokens() shares the running one) waits for its end.
    runUntil(&controller, &state::AuthController::stateChanged,
             [&controller] { return controller.state().status != state::AuthStatus::loading; });
    const state::AuthState &restored = controller.state();
    // Logged out with a refresh token means a stored login whose exchange is still open; without a
    // token there is nothing to wait for.
    if (restored.status == state::AuthStatus::loggedOut && restored.refreshToken && !restored.refreshToken->isEmpty())
        runToCompletion(refreshOnce(controller));
    return controller;
}

state::AuthController &CliSession::loggedIn()
{
    state::AuthController &controller = auth();
    if (!controller.state().isLoggedIn())
        throw CliError("Not logged in: run ondrel-cli login EMAIL first");
    return controller;
}

// The controller comes back settled but not necessarily unlocked: the caller has to look at its
// status, as runUnlock() does.
state::E2eeController &CliSession::e2ee()
{
    // Called for its wait and its exception; the encryption controller is read only once the login
    // is settled.
    loggedIn();
    state::E2eeController &controller = m_container->read(state::e2eeControllerProvider);
    // The context is fetched first; a remembered password of the account then unlocks (or is
    // found wrong and forgotten, which ends in a message).
    runUntil(&controller, &state::E2eeController::stateChanged, [&controller] {
        // Locked with a stored password and no message means the automatic unlock is still under
        // way, so the wait goes on. Locked without a stored password, or with a message, is final
        // and ends it.
        const state::E2eeState &s = controller.state();
        return s.status != state::E2eeStatus::loadingContext
               && !(s.status == state::E2eeStatus::locked && s.hasStoredPassword && !s.errorMessage);
    });
    return controller;
}

} // namespace ondrel::cli
