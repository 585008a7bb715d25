/*
 * Checks that the first start of the app reports one first_open event to the service and that a
 * small JSON file keeps later starts from repeating it. Each controller made by start() plays one
 * start of the app: it reads the file, sends the event if needed and saves the file only after a
 * good answer. The fixture joins the real store, client and repository to a temporary folder, a
 * scripted HTTP service and a fake clock. Files and answers have to be in place before start(),
 * because the controller begins its work by itself.
 */
#include "platform/app_paths.h"
#include "platform/fake_clock.h"
#include "services/settings/app_lifecycle_events_store.h"
#include "services/settings/settings_folder.h"
#include "services/sync/app_events_repository.h"
#include "services/sync/sync_api_client.h"
#include "state/app_lifecycle_events_controller.h"
#include "support/scripted_service.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace ondrel;
using namespace std::chrono_literals;

namespace {

// Relative to the temporary home; its first part has to match the support folder given to the
// paths in the fixture.
const QString kFile = QStringLiteral("support/ondrel/app_lifecycle_events_state.json");

// The order of the members matters: each one is built from those above it, and they are destroyed
// the other way round. Controllers are locals of the tests, so they go before the store and the
// clock they use.
struct LifecycleFixture : ::testing::Test
{
    test::TempDir home;
    platform::FixedAppPaths paths{home.file(QStringLiteral("support")), home.file(QStringLiteral("tmp"))};
    services::SettingsFolder folder{paths};
    services::AppLifecycleEventsStore store{folder};

    test::ScriptedService service;
    platform::FakeClock clock;
    services::SyncApiClient client{service.baseUrl(), clock};
    services::AppEventsRepository events{client};

    // Returns without waiting, so a test can look at a controller whose report is still under way;
    // the others call settle() next.
    std::unique_ptr<state::AppLifecycleEventsController> start()
    {
        auto controller = std::make_unique<state::AppLifecycleEventsController>(events, store, clock);
        return controller;
    }
    static bool settle(const state::AppLifecycleEventsController &controller)
    {
        return test::waitUntil([&] { return controller.isSettled(); });
    }
};

struct StoredCase
{
    const char *name;
    // Keeps a missing file apart from an empty one: with no value nothing is written, while an
    // empty QByteArray creates a file of zero bytes.
    std::optional<QByteArray> content; // none: no file
    bool sent;
};

class StoredState : public LifecycleFixture, public ::testing::WithParamInterface<StoredCase>
{};

TEST_P(StoredState, ReadsOnlyTrueAsSent)
{
    if (GetParam().content)
        home.write(kFile, *GetParam().content);
    EXPECT_EQ(store.loadFirstOpenSent(), GetParam().sent);
}

// Only the JSON value true counts as sent; the text "true" and the number 1 do not, nor does a
// blank file or one without the member. The lambda names the tests, and gtest needs those names
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Files, StoredState,
                         ::testing::Values(StoredCase{"Missing", std::nullopt, false},
                                           StoredCase{"Empty", QByteArray(), false},
                                           StoredCase{"Blank", QByteArray(" \n\t "), false},
                                           StoredCase{"True", QByteArray(R"({"firstOpenSent": true})"), true},
                                           StoredCase{"False", QByteArray(R"({"firstOpenSent": false})"), false},
                                           StoredCase{"TextTrue", QByteArray(R"({"firstOpenSent": "true"})"), false},
                                           StoredCase{"One", QByteArray(R"({"firstOpenSent": 1})"), false},
                                           StoredCase{"NoMember", QByteArray(R"({"other": true})"), false},
                                           StoredCase{"NotAnObject", QByteArray("[true]"), false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LifecycleFixture, TheFirstStartReportsOnceAndRemembersIt)
{
    service.answer("POST", "/v1/app/events", 200, "");
    auto controller = start();
    ASSERT_TRUE(settle(*controller));
    EXPECT_TRUE(controller->state());

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, R"({"event":"first_open"})");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // Compares the exact bytes: an indent of two spaces and no line break at the end.
    EXPECT_EQ(home.read(kFile), QByteArray("{\n  \"firstOpenSent\": true\n}"));

    // The next start finds the file and sends nothing.
    auto next = start();
    ASSERT_TRUE(settle(*next));
    EXPECT_TRUE(next->state());
    EXPECT_EQ(service.requests().size(), 1u);
}

// A failed report writes no file, and that absence alone is what makes the next start try again;
// within the same run there is no second request.
TEST_F(LifecycleFixture, AFailedReportIsTriedAgainAtTheNextStartOnly)
{
    service.answer("POST", "/v1/app/events", 503, R"({"error":"maintenance"})");
    auto controller = start();
    ASSERT_TRUE(settle(*controller));
    EXPECT_FALSE(controller->state());
    EXPECT_FALSE(home.exists(kFile));
    EXPECT_EQ(service.count("POST", "/v1/app/events"), 1);

    // Takes the place of the 503 answer. The count goes on across both starts, so 2 means one
    // request for each, and 201 is as good as 200.
    service.answer("POST", "/v1/app/events", 201, "{}");
    auto next = start();
    ASSERT_TRUE(settle(*next));
    EXPECT_TRUE(next->state());
    EXPECT_EQ(service.count("POST", "/v1/app/events"), 2);
    EXPECT_TRUE(store.loadFirstOpenSent());
}

TEST_F(LifecycleFixture, AReportWithoutAnswerWithinFourSecondsCountsAsFailed)
{
    // The true makes the service hold its answer back until release() is called.
    service.answer("POST", "/v1/app/events", {200, "{}", true});
    auto controller = start();
    // The request has to reach the service before the clock moves, so that the time limit runs out
    // on a request that was really sent.
    ASSERT_TRUE(test::waitUntil([&] { return service.count("POST", "/v1/app/events") == 1; }));
    // 3999 ms is just inside the limit and one more makes 4000. No wait follows the second step:
    // the controller settles while the clock is advanced.
    clock.advance(3999ms);
    EXPECT_FALSE(controller->isSettled());
    clock.advance(1ms);
    ASSERT_TRUE(controller->isSettled());
    EXPECT_FALSE(controller->state());

    // The late answer is not taken as delivered: nothing is saved in this run.
    service.release();
    service.answer("GET", "/probe", 200, "{}");
    // A further request on the same client lets the event loop run, so the released answer has a
    // chance to arrive before the checks that it changed nothing.
    test::await(client.getJson(QStringLiteral("/probe")));
    EXPECT_FALSE(controller->state());
    EXPECT_FALSE(home.exists(kFile));
}

// Unlike the blank or wrongly shaped files above, which read as not sent, broken JSON ends the
// start before any request, and the file is left as it was found.
TEST_F(LifecycleFixture, AStateFileThatIsNotJsonStopsTheReportWithoutARequest)
{
    home.write(kFile, "{firstOpenSent: tru");
    service.answer("POST", "/v1/app/events", 200, "{}");
    auto controller = start();
    ASSERT_TRUE(settle(*controller));
    EXPECT_FALSE(controller->state());
    EXPECT_EQ(service.requests().size(), 0u);
    EXPECT_EQ(home.read(kFile), QByteArray("{firstOpenSent: tru"));
}

} // namespace
