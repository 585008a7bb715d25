// The account's vault list as the settings screen sees it, against the real service: it
// follows the login, keeps its list through failed requests and shows their messages.
#include "account_device_helpers.h"

#include "services/sync/presigned_transfers.h"
#include "services/sync/sync_api_client.h"
#include "services/sync/vault_repository.h"
#include "state/sync/vaults_controller.h"

using namespace Qt::StringLiterals;
using namespace ondrel;
using services::VaultInfo;
using servertest::ServerProcess;
using state::VaultsState;

namespace {

struct VaultList
{
    explicit VaultList(test::PlayerDevice &device)
        : transfers(device.clock), repository(device.container->read(state::syncApiClientProvider), transfers),
          controller(device.auth(), repository)
    {
        QObject::connect(&controller, &state::VaultsController::stateChanged,
                         [this](const VaultsState &next, const VaultsState &previous) {
                             EXPECT_NE(next, previous);
                             EXPECT_EQ(next, controller.state());
                             emitted.push_back(next);
                         });
    }
    services::PresignedTransfers transfers;
    services::VaultRepository repository;
    state::VaultsController controller;
    std::vector<VaultsState> emitted;
};

QStringList namesOf(const VaultsState &state)
{
    QStringList names;
    for (const VaultInfo &vault : state.vaults)
        names.append(vault.name);
    return names;
}

TEST(VaultsControllerTest, CopyWithKeepsFieldsButNotTheError)
{
    using Changes = VaultsState::Changes;
    const VaultsState loaded{{{u"v1"_s, u"Music"_s}}, true, true, u"old"_s};
    Changes none;
    Changes notLoading;
    notLoading.isLoading = false;
    Changes failed;
    failed.errorMessage = u"new"_s;
    Changes cleared = failed;
    cleared.clearError = true;
    Changes emptied;
    emptied.vaults = QList<VaultInfo>{};
    emptied.hasLoaded = false;
    const std::vector<std::pair<Changes, VaultsState>> table = {
        {none, {loaded.vaults, true, true, std::nullopt}},
        {notLoading, {loaded.vaults, false, true, std::nullopt}},
        {failed, {loaded.vaults, true, true, u"new"_s}},
        {cleared, {loaded.vaults, true, true, std::nullopt}},
        {emptied, {{}, true, false, std::nullopt}}};
    for (const auto &[changes, expected] : table)
        EXPECT_EQ(loaded.copyWith(changes), expected);
}

TEST(VaultsControllerTest, ListFollowsTheLoginAndKeepsItsVaultsThroughFailedRequests)
{
    ServerProcess server;
    test::PlayerDevice device(server);
    device.started();
    VaultList list(device);
    state::VaultsController &vaults = list.controller;

    // Logged out: a refresh leaves the initial list, create and delete do nothing.
    test::await(vaults.refresh());
    EXPECT_EQ(vaults.state(), VaultsState{});
    EXPECT_EQ(test::await(vaults.createVault(u"Music"_s)), std::nullopt);
    test::await(vaults.deleteVault(u"v"_s));
    EXPECT_TRUE(list.emitted.empty());

    // The login loads the list by itself.
    device.logIn(server, u"list@example.com"_s);
    ASSERT_TRUE(test::waitUntil([&] { return vaults.state().hasLoaded; }));
    EXPECT_EQ(vaults.state(), (VaultsState{{}, false, true, std::nullopt}));
    ASSERT_FALSE(list.emitted.empty());
    EXPECT_TRUE(list.emitted.front().isLoading);

    const std::optional<VaultInfo> music = test::await(vaults.createVault(u"Music"_s));
    ASSERT_TRUE(music);
    EXPECT_EQ(music->name, u"Music"_s);
    const std::optional<VaultInfo> jazz = test::await(vaults.createVault(u"Jazz"_s));
    ASSERT_TRUE(jazz);
    EXPECT_EQ(namesOf(vaults.state()), (QStringList{u"Jazz"_s, u"Music"_s})) << "the new vault comes first";

    test::await(vaults.deleteVault(music->id));
    EXPECT_EQ(vaults.state().vaults, QList<VaultInfo>{*jazz});

    // A failed request shows its message and changes nothing else; the next success clears it.
    test::await(vaults.deleteVault(u"no-such-vault"_s));
    EXPECT_EQ(vaults.state().vaults, QList<VaultInfo>{*jazz});
    ASSERT_TRUE(vaults.state().errorMessage);
    EXPECT_FALSE(vaults.state().errorMessage->isEmpty());
    ASSERT_TRUE(test::await(vaults.createVault(u"Rock"_s)));
    EXPECT_EQ(namesOf(vaults.state()), (QStringList{u"Rock"_s, u"Jazz"_s}));
    EXPECT_EQ(vaults.state().errorMessage, std::nullopt);

    test::await(vaults.refresh());
    const VaultsState loaded = vaults.state();
    EXPECT_EQ(loaded.vaults.size(), 2);
    EXPECT_TRUE(loaded.hasLoaded);
    EXPECT_EQ(loaded.errorMessage, std::nullopt);

    // The service gone: the list stays as it was, with the failure's message.
    server.stop();
    test::await(vaults.refresh());
    EXPECT_EQ(vaults.state().vaults, loaded.vaults);
    EXPECT_TRUE(vaults.state().hasLoaded);
    EXPECT_FALSE(vaults.state().isLoading);
    ASSERT_TRUE(vaults.state().errorMessage);
    EXPECT_EQ(test::await(vaults.createVault(u"Blues"_s)), std::nullopt);
    EXPECT_EQ(vaults.state().vaults, loaded.vaults);
    EXPECT_TRUE(vaults.state().errorMessage);

    // Logging out empties the list.
    test::await(device.auth().logout());
    EXPECT_EQ(vaults.state(), VaultsState{});
}

} // namespace
