// The account's vaults, against the real service.
#include "server_fixture.h"

#include <gtest/gtest.h>

using namespace ondrel::servertest;
using nlohmann::json;

namespace {
// Returns the result unjudged, so that tests can check refusals as well as successes.
httplib::Result createVault(ServerProcess &s, const std::string &token, const json &body)
{
    return s.client().Post("/v1/vaults", ServerProcess::bearer(token), body.dump(), "application/json");
}

json listVaults(ServerProcess &s, const std::string &token)
{
    return jsonOf(s.client().Get("/v1/vaults", ServerProcess::bearer(token)));
}
} // namespace

TEST(ServerVaults, CreateListDelete)
{
    ServerProcess server;
    const std::string device = newUuid();
    // The device id is chosen here rather than left to the fixture, because a later check compares
    // it with the vault's primary device.
    const auto t = server.login("vaults@example.com", device);
    // The whole body is compared: an account without vaults gets an empty array, not null or a
    // missing key.
    EXPECT_EQ(listVaults(server, t.accessToken), json({{"vaults", json::array()}}));

    auto created = createVault(server, t.accessToken, {{"name", " Home music "}, {"sync_mode", "merge_all"}});
    ASSERT_EQ(created->status, 201) << created->body;
    const json home = jsonOf(created);
    // The blanks around the submitted name are gone, while the one inside it stays.
    EXPECT_EQ(home["name"], "Home music");
    EXPECT_EQ(home["sync_mode"], "merge_all");
    EXPECT_TRUE(home["primary_device_id"].is_null());
    // An exact time can be expected because the test moves the server's clock itself; advancing it
    // before this vault is created would break the comparison.
    EXPECT_EQ(home["created_at"], "2026-05-28T20:26:40Z");

    // Times are given in whole seconds, so without this step both vaults could carry the same
    // created_at and "newest first" would not settle their order.
    server.advance(std::chrono::seconds(1));
    auto second = createVault(server, t.accessToken, {{"name", "Car"}, {"sync_mode", "primary_device"}});
    ASSERT_EQ(second->status, 201);
    // In this mode the device that creates the vault becomes its primary device; the merge_all
    // vault above has none.
    EXPECT_EQ(jsonOf(second)["primary_device_id"], device);

    const json list = listVaults(server, t.accessToken)["vaults"];
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["name"], "Car") << "newest first";
    EXPECT_EQ(list[1]["id"], home["id"]);

    auto deleted =
        server.client().Delete("/v1/vaults/" + home["id"].get<std::string>(), ServerProcess::bearer(t.accessToken));
    EXPECT_EQ(deleted->status, 200);
    EXPECT_EQ(listVaults(server, t.accessToken)["vaults"].size(), 1u);
    // Deleting is not silently repeatable: the second attempt finds no vault and says so.
    auto again =
        server.client().Delete("/v1/vaults/" + home["id"].get<std::string>(), ServerProcess::bearer(t.accessToken));
    EXPECT_EQ(again->status, 404);
    EXPECT_EQ(jsonOf(again)["code"], "VAULT_NOT_FOUND");
}

TEST(ServerVaults, AnotherAccountsVaultIsNotFound)
{
    ServerProcess server;
    const auto owner = server.login("owner@example.com");
    const auto intruder = server.login("intruder@example.com");
    const std::string id = jsonOf(createVault(server, owner.accessToken, {{"name", "Mine"}}))["id"];

    EXPECT_EQ(listVaults(server, intruder.accessToken)["vaults"].size(), 0u);
    auto foreign = server.client().Delete("/v1/vaults/" + id, ServerProcess::bearer(intruder.accessToken));
    // A random id that names no vault gives the reference answer. Since the bodies are compared
    // whole, an answer that echoed the requested id would fail.
    auto unknown = server.client().Delete("/v1/vaults/" + newUuid(), ServerProcess::bearer(intruder.accessToken));
    ASSERT_EQ(foreign->status, 404);
    // Same answer as for a vault that does not exist: ids of other accounts tell nothing.
    EXPECT_EQ(foreign->body, unknown->body);
    for (const std::string path :
         {"/v1/vaults/" + id + "/sync", "/v1/vaults/" + id + "/tracks/" + newUuid() + "/download-url"}) {
        // Sync is a POST and the download URL a GET, so the path's ending picks the method. The
        // operations list is empty, leaving nothing to apply.
        auto res = path.ends_with("/sync") ? server.client().Post(path, ServerProcess::bearer(intruder.accessToken),
                                                                  R"({"operations":[]})", "application/json")
                                           : server.client().Get(path, ServerProcess::bearer(intruder.accessToken));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404) << path;
    }
    // Malformed ids are sent with the owner's own token, so the 404 comes from the id and not from
    // a foreign account. They cover encoded slashes, a non-UUID and an overlong value.
    for (const std::string &bad : std::vector<std::string>{"..%2F..%2Fetc", "not-a-uuid", std::string(300, 'a')})
        EXPECT_EQ(server.client().Delete("/v1/vaults/" + bad, ServerProcess::bearer(owner.accessToken))->status, 404)
            << bad;
    // The owner's vault has survived the other account's delete attempt.
    EXPECT_EQ(listVaults(server, owner.accessToken)["vaults"].size(), 1u);
}

TEST(ServerVaults, NameAndModeAreChecked)
{
    ServerProcess server;
    const auto t = server.login("names@example.com");
    // Each of these letters takes two bytes in UTF-8. The 200-letter name is 400 bytes and
    // accepted, the 201-letter one is refused, so the limit counts characters, not bytes.
    std::string twoHundredCyrillic;
    for (int i = 0; i < 200; ++i)
        twoHundredCyrillic += "ж";
    struct Case
    {
        json body;
        int status;
    };
    // The accepted cases leave out sync_mode, which shows it is optional; a missing name, as in
    // the empty object, is refused.
    const std::vector<Case> cases = {
        {{{"name", "a"}}, 201},
        {{{"name", twoHundredCyrillic}}, 201},
        {{{"name", twoHundredCyrillic + "ж"}}, 400},
        {{{"name", ""}}, 400},
        {{{"name", "   "}}, 400},
        {{{"name", "tab\there"}}, 400},
        {{{"name", 5}}, 400},
        {json::object(), 400},
        {{{"name", "x"}, {"sync_mode", "everything"}}, 400},
        {{{"name", "x"}, {"sync_mode", 1}}, 400},
    };
    for (const auto &c : cases) {
        auto res = createVault(server, t.accessToken, c.body);
        EXPECT_EQ(res->status, c.status) << c.body.dump();
        if (c.status == 400)
            EXPECT_TRUE(jsonOf(res)["error"].is_string());
    }
    // Two cases expect 201, so two vaults must exist; a refused request that still stored one
    // would raise the count.
    EXPECT_EQ(listVaults(server, t.accessToken)["vaults"].size(), 2u);
}
