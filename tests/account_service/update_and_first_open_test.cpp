// The update check and the first-open report against the real sync service.
#include "account_device_helpers.h"

#include "platform/app_version.h"
#include "services/settings/app_lifecycle_events_store.h"
#include "state/app_lifecycle_events_controller.h"
#include "state/update_banner_controller.h"

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using namespace ondrel;
using servertest::ServerProcess;

namespace {

// Starts a new service and a new device for each row, so no answer carries over from one version
// to the next. Nobody logs in: the check works without an account.
TEST(AccountServiceUpdateTest, BannerShowsOnlyWhenTheServiceAnnouncesAnotherVersion)
{
    const std::string installed = platform::appVersion().toStdString();
    const struct
    {
        std::string announced;
        bool visible;
    } table[] = {{"99.0.0", true}, {installed, false}};
    for (const auto &row : table) {
        SCOPED_TRACE(row.announced);
        ServerProcess::Options options;
        options.extraArgs = {"--latest-version", row.announced};
        ServerProcess server(options);
        test::PlayerDevice device(server);
        state::UpdateBannerController &banner = device.container->read(state::updateBannerControllerProvider);
        // The wait matters most for the row that expects no banner, since a banner that is still
        // waiting for its answer could look the same.
        ASSERT_TRUE(test::waitUntil([&] { return banner.state().latestVersion.has_value(); }));
        EXPECT_EQ(banner.state().latestVersion, QString::fromStdString(row.announced));
        EXPECT_EQ(banner.state().currentVersion, platform::appVersion());
        EXPECT_EQ(banner.state().visible, row.visible);
    }
}

// Checks the outcome in three places: the controller's state, the file on disk and the value the
// store reads back. No login is needed here either.
TEST(AccountServiceUpdateTest, FirstOpenReportIsAcceptedAndRemembered)
{
    ServerProcess server;
    test::PlayerDevice device(server);
    state::AppLifecycleEventsController &events = device.container->read(state::appLifecycleEventsControllerProvider);
    ASSERT_TRUE(test::waitUntil([&] { return events.isSettled(); }));
    EXPECT_TRUE(events.state());
    const QByteArray file =
        device.home.read(u"support/ondrel/"_s + QString::fromLatin1(services::AppLifecycleEventsStore::kFileName));
    // Both sides are parsed, so spacing in the file does not matter, but an additional key would
    // fail the comparison.
    EXPECT_EQ(nlohmann::json::parse(file.toStdString()), nlohmann::json::parse(R"({"firstOpenSent":true})"));
    EXPECT_TRUE(device.container->read(state::appLifecycleEventsStoreProvider).loadFirstOpenSent());
}

} // namespace
