// The account's vault list against the real sync service.
#include "sync_device_helpers.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using namespace ondrel;
using servertest::ServerProcess;

namespace {

QStringList names(const state::VaultsState &state)
{
    QStringList n;
    for (const auto &vault : state.vaults)
        n << vault.name;
    return n;
}

TEST(VaultsControllerTest, FollowsTheLoginAndKeepsTheListAcrossFailures)
{
    ServerProcess server;
    test::SyncDevice device(server);
    state::VaultsController &vaults = device.vaults();
    EXPECT_EQ(vaults.state(), state::VaultsState{});

    // Logging in loads the list by itself.
    device.logIn(server, u"listener@example.com"_s);
    ASSERT_TRUE(test::waitUntil([&] { return vaults.state().hasLoaded && !vaults.state().isLoading; }));
    EXPECT_TRUE(vaults.state().vaults.isEmpty());

    const auto jazz = test::await(vaults.createVault(u"Jazz"_s));
    const auto rock = test::await(vaults.createVault(u"Rock"_s));
    ASSERT_TRUE(jazz && rock);
    EXPECT_EQ(names(vaults.state()), (QStringList{u"Rock"_s, u"Jazz"_s}));
    test::await(vaults.refresh());
    EXPECT_EQ(vaults.state().vaults.size(), 2);
    test::await(vaults.deleteVault(jazz->id));
    EXPECT_EQ(names(vaults.state()), QStringList{u"Rock"_s});
    test::await(vaults.refresh());
    EXPECT_EQ(names(vaults.state()), QStringList{u"Rock"_s});

    // The service is away: requests fail with a message, the list stays.
    server.stop();
    test::await(vaults.refresh());
    EXPECT_TRUE(vaults.state().errorMessage.has_value());
    EXPECT_TRUE(vaults.state().hasLoaded);
    EXPECT_FALSE(vaults.state().isLoading);
    EXPECT_EQ(names(vaults.state()), QStringList{u"Rock"_s});
    EXPECT_FALSE(test::await(vaults.createVault(u"Blues"_s)).has_value());
    EXPECT_EQ(names(vaults.state()), QStringList{u"Rock"_s});

    // Logging out (here only on this device) empties it.
    test::await(device.auth().logout());
    EXPECT_EQ(vaults.state(), state::VaultsState{});
}

} // namespace
