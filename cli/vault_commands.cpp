// Vault commands: the account's vaults on the sync service, and a new one.
#include "cli_commands.h"
#include "cli_session.h"
#include "cli_storage.h"

#include "state/providers.h"
#include "state/sync/vaults_controller.h"

namespace ondrel::cli {

namespace {

nlohmann::ordered_json vaultJson(const services::VaultInfo &vault)
{
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["id"] = vault.id.toStdString();
    o["name"] = vault.name.toStdString();
    return o;
}

state::VaultsController &vaultsOf(CliSession &session)
{
    session.loggedIn();
    return session.container().read(state::vaultsControllerProvider);
}

QCoro::Task<> create(state::VaultsController &vaults, QString name, std::optional<services::VaultInfo> &created)
{
    created = co_await vaults.createVault(std::move(name));
}

} // namespace

// vaults: one JSON object per vault, as the service lists them.
int runVaults(const QStringList &)
{
    CliSession session(globalOptions());
    state::VaultsController &vaults = vaultsOf(session);
    runToCompletion(vaults.refresh());
    if (vaults.state().errorMessage)
        throw CliError(vaults.state().errorMessage->toStdString());
    for (const services::VaultInfo &vault : vaults.state().vaults)
        printJsonLine(vaultJson(vault));
    return 0;
}

// vault-create NAME: the new vault as a JSON object.
int runVaultCreate(const QStringList &arguments)
{
    const QString name = arguments.at(0).trimmed();
    if (name.isEmpty())
        throw CliError("A vault name is required");
    CliSession session(globalOptions());
    state::VaultsController &vaults = vaultsOf(session);
    std::optional<services::VaultInfo> created;
    runToCompletion(create(vaults, name, created));
    if (!created)
        throw CliError(vaults.state().errorMessage.value_or(QStringLiteral("The vault was not created")).toStdString());
    printJsonLine(vaultJson(*created));
    return 0;
}

} // namespace ondrel::cli
