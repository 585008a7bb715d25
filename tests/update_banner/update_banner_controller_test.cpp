/*
 * Drives the update banner controller against a scripted HTTP service, a fake clock and a launcher
 * that only records URLs, so no test waits out real seconds for the deadline or opens a browser.
 * Each controller test scripts the answer first, builds a controller, passes it an account state
 * with a device id, and waits for the request or the resulting state before asserting. Where a
 * test must show that nothing more happens, it sends a probe request through the shared client and
 * checks once that has returned. The last test covers the parsing of the height setting and needs
 * no fixture.
 */
#include "platform/fake_clock.h"
#include "platform/url_launcher.h"
#include "services/sync/info_repository.h"
#include "services/sync/sync_api_client.h"
#include "state/auth_state.h"
#include "state/update_banner_controller.h"
#include "support/scripted_service.h"
#include "support/wait.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace ondrel;
using namespace std::chrono_literals;

namespace {

class RecordingUrlLauncher final : public platform::UrlLauncher
{
public:
    // Reports success for every URL, so installUpdate() is only exercised here on the path where
    // opening works.
    QCoro::Task<bool> open(QUrl url) override
    {
        opened.append(url);
        co_return true;
    }
    QList<QUrl> opened;
};

const QUrl kWebsite(QStringLiteral("https://ondrel.example"));

state::AuthState withDevice(const QString &deviceUid)
{
    state::AuthState s;
    s.deviceUid = deviceUid;
    return s;
}

// Members are initialised in declaration order: the client takes the service's address and the
// clock, and the repository takes the client, so reordering these fields would use objects before
// they are constructed. Controllers are locals of the tests and are therefore destroyed before the
// members they were given.
struct BannerFixture : ::testing::Test
{
    test::ScriptedService service;
    platform::FakeClock clock;
    services::SyncApiClient client{service.baseUrl(), clock};
    services::InfoRepository info{client};
    RecordingUrlLauncher launcher;

    // Repeated calls in one test yield separate controllers over the same service, clock and
    // launcher, which is how a restart of the program is simulated.
    std::unique_ptr<state::UpdateBannerController> makeController(const QString &installed = QStringLiteral("1.4.0"))
    {
        return std::make_unique<state::UpdateBannerController>(info, launcher, clock, installed, kWebsite);
    }
};

struct VersionCase
{
    // Becomes the suffix of the generated test name, so it must be unique and made only of
    // characters GoogleTest accepts there.
    const char *name;
    const char *installed;
    int status;
    const char *answer;
    bool visible;
    // Expected latestVersion after trimming; nullopt when the answer holds no usable version or
    // the installed version is blank.
    std::optional<QString> latest;
    bool stateChanges; // false: the check ends silently, the state stays initial
};

class VersionCheck : public BannerFixture, public ::testing::WithParamInterface<VersionCase>
{};

TEST_P(VersionCheck, ShowsTheBannerOnlyForAReportedVersionThatDiffers)
{
    const VersionCase &c = GetParam();
    service.answer("GET", "/v1/info", c.status, c.answer);
    auto controller = makeController(QString::fromUtf8(c.installed));
    // The spy is attached before the check starts, so the signal cannot be missed.
    QSignalSpy changes(controller.get(), &state::UpdateBannerController::stateChanged);

    controller->handleAuthState(withDevice(QStringLiteral("dev-1")));
    ASSERT_TRUE(test::waitUntil([&] { return service.count("GET", "/v1/info") == 1; }));
    if (c.stateChanges)
        ASSERT_TRUE(test::waitUntil([&] { return changes.count() == 1; }));

    EXPECT_EQ(service.requests().front().queryValue("device_uid"), "dev-1");
    EXPECT_EQ(controller->state().visible, c.visible);
    EXPECT_FALSE(controller->state().dismissed);
    EXPECT_EQ(controller->state().latestVersion, c.latest);
    // The installed version is stored trimmed: " 1.4.0 " is expected back as "1.4.0". A silent
    // check leaves the initial state, so there is nothing to compare.
    if (c.stateChanges)
        EXPECT_EQ(controller->state().currentVersion, QString::fromUtf8(c.installed).trimmed());
}

// The rule is difference, not order: with 1.4.0 installed, both 1.5.0 and 1.3.9 show the banner. A
// blank installed version suppresses it, and the reported 1.5.0 is not kept either. Unusable
// answers with status 200 still emit one change, whereas status 500 emits none.
INSTANTIATE_TEST_SUITE_P(
    Answers, VersionCheck,
    ::testing::Values(
        VersionCase{"Equal", "1.4.0", 200, R"({"latest_version":"1.4.0"})", false, QStringLiteral("1.4.0"), true},
        VersionCase{"EqualAfterTrimming", " 1.4.0 ", 200, R"({"latest_version":"  1.4.0\n"})", false,
                    QStringLiteral("1.4.0"), true},
        VersionCase{"Newer", "1.4.0", 200, R"({"latest_version":"1.5.0"})", true, QStringLiteral("1.5.0"), true},
        VersionCase{"Older", "1.4.0", 200, R"({"latest_version":"1.3.9"})", true, QStringLiteral("1.3.9"), true},
        VersionCase{"Missing", "1.4.0", 200, R"({"other":"1.5.0"})", false, std::nullopt, true},
        VersionCase{"Empty", "1.4.0", 200, R"({"latest_version":""})", false, std::nullopt, true},
        VersionCase{"OnlySpaces", "1.4.0", 200, R"({"latest_version":"   "})", false, std::nullopt, true},
        VersionCase{"NotAString", "1.4.0", 200, R"({"latest_version":15})", false, std::nullopt, true},
        VersionCase{"NoInstalledVersion", "  ", 200, R"({"latest_version":"1.5.0"})", false, std::nullopt, true},
        VersionCase{"ServerError", "1.4.0", 500, R"({"error":"down"})", false, std::nullopt, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Empty and blank device ids must not use up the single check. The third state triggers it with "
// dev-7 " trimmed to "dev-7", and neither a different id nor the same one afterwards starts
// another.
TEST_F(BannerFixture, ChecksOnceAtTheFirstAccountStateWithADeviceId)
{
    service.answer("GET", "/v1/info", 200, R"({"latest_version":"2.0.0"})");
    auto controller = makeController();
    controller->handleAuthState(withDevice(QString()));
    controller->handleAuthState(withDevice(QStringLiteral("   ")));
    controller->handleAuthState(withDevice(QStringLiteral(" dev-7 ")));
    ASSERT_TRUE(test::waitUntil([&] { return controller->state().visible; }));
    controller->handleAuthState(withDevice(QStringLiteral("dev-8")));
    controller->handleAuthState(withDevice(QStringLiteral("dev-7")));

    // A later request through the same client arrives after any the controller could have sent.
    service.answer("GET", "/probe", 200, "{}");
    test::await(client.getJson(QStringLiteral("/probe")));
    ASSERT_EQ(service.count("GET", "/v1/info"), 1);
    EXPECT_EQ(service.requests().front().queryValue("device_uid"), "dev-7");
}

TEST_F(BannerFixture, NoBannerWhenTheServiceDoesNotAnswerWithinFourSeconds)
{
    // The trailing true holds the answer back until service.release(), leaving the request pending
    // while the clock moves.
    service.answer("GET", "/v1/info", {200, R"({"latest_version":"9.9.9"})", true});
    auto controller = makeController();
    QSignalSpy changes(controller.get(), &state::UpdateBannerController::stateChanged);
    controller->handleAuthState(withDevice(QStringLiteral("dev-1")));
    ASSERT_TRUE(test::waitUntil([&] { return service.count("GET", "/v1/info") == 1; }));

    // Checks both sides of the limit: nothing at 3999 ms, one change at 4000 ms. The signal is
    // counted without waiting, so the deadline has to take effect within advance().
    clock.advance(3999ms);
    EXPECT_EQ(changes.count(), 0);
    clock.advance(1ms);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_FALSE(controller->state().visible);
    EXPECT_EQ(controller->state().currentVersion, QStringLiteral("1.4.0"));
    EXPECT_EQ(controller->state().latestVersion, std::nullopt);

    // The late answer changes nothing.
    service.answer("GET", "/probe", 200, "{}");
    service.release();
    test::await(client.getJson(QStringLiteral("/probe")));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(controller->state().visible);
}

TEST_F(BannerFixture, SkipHidesForThisRunAndTheNextRunShowsItAgain)
{
    service.answer("GET", "/v1/info", 200, R"({"latest_version":"1.5.0"})");
    {
        auto controller = makeController();
        controller->handleAuthState(withDevice(QStringLiteral("dev-1")));
        ASSERT_TRUE(test::waitUntil([&] { return controller->state().visible; }));
        // Created only once the banner is visible, so it counts the change made by dismiss() and
        // not the one that showed the banner.
        QSignalSpy changes(controller.get(), &state::UpdateBannerController::stateChanged);
        controller->dismiss();
        ASSERT_EQ(changes.count(), 1);
        EXPECT_FALSE(controller->state().visible);
        EXPECT_TRUE(controller->state().dismissed);
        controller->dismiss(); // no change, no signal
        controller->handleAuthState(withDevice(QStringLiteral("dev-1")));
        EXPECT_EQ(changes.count(), 1);
        EXPECT_EQ(service.count("GET", "/v1/info"), 1);
    }
    // The new controller shares everything but its own state with the first, so a visible banner
    // here shows that the dismissal lived in the controller alone.
    auto restarted = makeController();
    restarted->handleAuthState(withDevice(QStringLiteral("dev-1")));
    ASSERT_TRUE(test::waitUntil([&] { return restarted->state().visible; }));
    EXPECT_FALSE(restarted->state().dismissed);
}

TEST_F(BannerFixture, InstallOpensTheWebSiteThenHides)
{
    service.answer("GET", "/v1/info", 200, R"({"latest_version":"1.5.0"})");
    auto controller = makeController();
    controller->handleAuthState(withDevice(QStringLiteral("dev-1")));
    ASSERT_TRUE(test::waitUntil([&] { return controller->state().visible; }));

    // Installing ends in the same hidden and dismissed state as skipping, but the known latest
    // version stays available.
    test::await(controller->installUpdate());
    EXPECT_EQ(launcher.opened, QList<QUrl>{kWebsite});
    EXPECT_FALSE(controller->state().visible);
    EXPECT_TRUE(controller->state().dismissed);
    EXPECT_EQ(controller->state().latestVersion, QStringLiteral("1.5.0"));
}

TEST_F(BannerFixture, ACheckThatEndsAfterTheControllerIsGoneChangesNothing)
{
    service.answer("GET", "/v1/info", {200, R"({"latest_version":"1.5.0"})", true});
    auto controller = makeController();
    controller->handleAuthState(withDevice(QStringLiteral("dev-1")));
    ASSERT_TRUE(test::waitUntil([&] { return service.count("GET", "/v1/info") == 1; }));
    // Destroys the controller while its request is still held. The answer is then released and the
    // clock moved past the four second limit, so both ways a check can end occur without their
    // controller. There is no state left to compare; the test passes by running to its end.
    controller.reset();
    service.release();
    service.answer("GET", "/probe", 200, "{}");
    test::await(client.getJson(QStringLiteral("/probe")));
    clock.advance(5s); // the deadline of the gone check fires into nothing
    SUCCEED();
}

} // namespace

namespace {

// Numbers are trimmed and clamped to 0.1 through 0.6, so 0.9 gives 0.6 and -1 gives 0.1. Text that
// is empty or not a number falls back to 0.25, as do "nan" and "inf"; infinity is not clamped to
// the upper bound.
TEST(BannerHeight, TheBuildSettingIsANumberWithinItsRange)
{
    const std::pair<const char *, double> cases[] = {
        {"0.25", 0.25}, {" 0.4 ", 0.4}, {"0.6", 0.6},  {"0.9", 0.6},  {"0.05", 0.1},
        {"-1", 0.1},    {"", 0.25},     {"abc", 0.25}, {"nan", 0.25}, {"inf", 0.25},
    };
    for (const auto &[setting, factor] : cases)
        EXPECT_DOUBLE_EQ(state::UpdateBannerController::heightFactorOf(QString::fromLatin1(setting)), factor)
            << setting;
}

} // namespace
