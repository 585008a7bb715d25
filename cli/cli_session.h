#pragma once

#include "models/storage_info.h"
#include "state/provider_container.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace ondrel::state {
class AuthController;
class E2eeController;
class LibraryController;
class StorageController;
} // namespace ondrel::state

namespace ondrel::cli {

// The options given before the command name.
//   --home DIR    the per-user folder (settings, service settings, secure store namespace);
//                 two folders are two devices on one machine
//   --server URL  the sync service address, saved for this and every later command
struct GlobalOptions
{
    std::optional<QString> home;
    std::optional<QString> server;
};

// Takes the leading global options off `arguments`; none when one is repeated or lacks its value.
std::optional<GlobalOptions> takeGlobalOptions(QStringList &arguments);
// The global options of this run, set once by main() before the command runs.
const GlobalOptions &globalOptions();
void setGlobalOptions(GlobalOptions options);

// The player's controllers for an account command: the provider container of the per-user
// folder (--home, else the usual one), with its own namespace in the system's secure store.
// Applies --server to the folder's service settings before anything reads them.
//
// UI thread; one session per run.
class CliSession
{
public:
    explicit CliSession(const GlobalOptions &options);
    ~CliSession();
    CliSession(const CliSession &) = delete;
    CliSession &operator=(const CliSession &) = delete;

    state::ProviderContainer &container() { return *m_container; }

    // The login controller once it has read the stored login.
    state::AuthController &auth();
    // As auth(), and throws CliError unless an account is logged in.
    state::AuthController &loggedIn();
    // The encryption controller once its crypto context is loaded (logged in only).
    state::E2eeController &e2ee();

    // Registers FOLDER in this per-user folder's registry of storages as the player's storage
    // picker does (identity and vault link from the folder's link file when it has one),
    // selects it, and waits until the library has opened and scanned it. Throws CliError for a
    // missing folder or one the library could not open.
    models::StorageInfo openStorage(const QString &folder);
    state::StorageController &storages();
    state::LibraryController &library();

    // The secure store's service name for a per-user folder: "Ondrel" for the usual one, so
    // the tool shares the player's login; the folder's absolute path after it otherwise.
    static QString secureStoreService(const std::optional<QString> &home);

private:
    std::unique_ptr<state::ProviderContainer> m_container;
};

} // namespace ondrel::cli
