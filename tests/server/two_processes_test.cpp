// Two service processes on one data folder and one metadata store (SQLite, or PostgreSQL under
// tests/server/with_postgres.sh): nothing a request needs lives in one process's memory.
#include "sync_helpers.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace ondrel::servertest;
using nlohmann::json;

namespace {

json oneTrack() { return {{"cursor", 0}, {"operations", {trackUpsert(newUuid(), std::string(64, 'a'), 10, false)}}}; }

} // namespace

TEST(TwoProcesses, DevicesAlternatingBetweenProcessesSeeOneAccount)
{
    ServerProcess first;
    ServerProcess::Options options;
    options.sharedWith = &first;
    ServerProcess second(options);
    const auto advanceBoth = [&](std::chrono::seconds by) {
        first.advance(by);
        second.setTimeMs(first.timeMs());
    };

    // A code asked for on one process holds the address's cooldown on the other and is
    // verified there.
    const std::string email = "both@example.com";
    const auto request = [&](ServerProcess &server) {
        return server.client().Post("/v1/auth/email/request", json{{"email", email}}.dump(), "application/json");
    };
    auto asked = request(first);
    ASSERT_TRUE(asked && asked->status == 200);
    auto again = request(second);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 429) << again->body;
    Device a{newUuid(), {}};
    auto verified = second.client().Post(
        "/v1/auth/email/verify",
        json{{"email", email}, {"code", first.latestMailboxCode(email).value_or("")}, {"device_uid", a.uid}}.dump(),
        "application/json");
    ASSERT_TRUE(verified && verified->status == 200) << (verified ? verified->body : "no answer");
    a.token = jsonOf(verified).value("access_token", "");
    advanceBoth(std::chrono::seconds(61));
    Device b = loginDevice(second, email);
    const std::string vault = createVault(first, a);

    // An idempotent request answered by one process is answered the same by the other.
    const std::string key = newUuid();
    const json body = oneTrack();
    const auto answer = syncVault(first, a, vault, body, key);
    ASSERT_EQ(answer.status, 200) << answer.body;
    const auto replay = syncVault(second, a, vault, body, key);
    EXPECT_EQ(replay.status, 200);
    EXPECT_EQ(replay.body, answer.body);
    const auto reused = syncVault(second, a, vault, oneTrack(), key);
    EXPECT_EQ(reused.status, 422) << reused.body;

    // Both devices write at once, each alternating between the processes: every operation is
    // applied exactly once and both processes page the same log.
    constexpr int kRounds = 12;
    std::vector<std::thread> writers;
    for (Device *device : {&a, &b}) {
        writers.emplace_back([&, device] {
            for (int i = 0; i < kRounds; ++i) {
                ServerProcess &server = i % 2 ? second : first;
                const auto sent = syncVault(server, *device, vault, oneTrack(), newUuid());
                EXPECT_EQ(sent.status, 200) << sent.body;
            }
        });
    }
    for (auto &w : writers)
        w.join();
    // Each device pulls the other's operations (ids may skip values a rolled-back attempt took).
    for (ServerProcess *server : {&first, &second}) {
        for (const auto &[device, expected] : {std::pair{&b, kRounds + 1}, std::pair{&a, kRounds}}) {
            const auto pull = syncVault(*server, *device, vault, {{"cursor", 0}, {"limit", 500}});
            ASSERT_EQ(pull.status, 200) << pull.body;
            std::set<std::int64_t> ids;
            for (const auto &event : pull.body["events"])
                ids.insert(event["id"].template get<std::int64_t>());
            EXPECT_EQ(pull.body["events"].size(), std::size_t(expected));
            EXPECT_EQ(ids.size(), std::size_t(expected));
        }
    }
}
