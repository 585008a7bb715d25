// The update banner above the screens, rendered for real under a virtual X display: it slides
// in when the service reports another version, in every language, and skip and install hide it.
#include "platform/memory_secure_store.h"
#include "platform/url_launcher.h"
#include "services/sync/service_address.h"
#include "state/update_banner_controller.h"
#include "support/scripted_service.h"
#include "screen_test_helpers.h"

#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ondrel;

namespace {

// Shows the update banner in the real window and checks its texts, place and two buttons. SetUp()
// replaces the service address, secure store and URL launcher in the container, which has to
// happen before showWindow() builds the application from it. The scripted service then reports a
// version, the banner slides in, and the tests click at real mouse positions. Because the banner
// is animated, waitShown() and waitHidden() poll the panel's geometry before anything is measured
// or clicked.
const QUrl kWebsite(u"https://ondrel.example/"_s);

class RecordingUrlLauncher final : public platform::UrlLauncher
{
public:
    // Records the address and reports success, so no browser starts during the tests. The URL is
    // taken by value because a coroutine must not depend on a caller's temporary.
    QCoro::Task<bool> open(QUrl url) override
    {
        opened.append(url);
        co_return true;
    }
    QList<QUrl> opened;
};

class UpdateBannerScreenTest : public test::AppWindowTest
{
protected:
    void SetUp() override
    {
        service.answer("GET", "/v1/info", 200, R"({"latest_version":"99.0.0"})");
        service.answer("POST", "/v1/app/events", 200, "{}");
        // Captured by value below: the factory is kept by the container and can run after SetUp()
        // has returned and this local is gone.
        const services::ServiceAddress address{service.baseUrl(), kWebsite};
        app.container->overrideWithFactory(state::serviceAddressProvider, [address](state::ProviderContainer &) {
            return std::make_shared<services::ServiceAddress>(address);
        });
        // A known installation: the account state carries its device id from the start.
        app.container->overrideWithFactory(state::secureStoreProvider, [](state::ProviderContainer &) {
            return std::make_shared<platform::MemorySecureStore>(
                QMap<QString, QString>{{u"sync.device_uid"_s, u"dev-1"_s}});
        });
        // The factory hands out the fixture's own launcher, so the tests can read `opened` after
        // the application has used it.
        app.container->overrideWithFactory(state::urlLauncherProvider,
                                           [l = launcher](state::ProviderContainer &) { return l; });
    }

    // Searches hidden items too, since waitHidden() must measure the panel after it has become
    // invisible; find() would return null then.
    QQuickItem *panel() { return test::findAnyItem(window->contentItem(), u"updateBannerPanel"_s); }

    // Waits until the banner has slid in and faded in completely.
    bool waitShown()
    {
        return test::waitUntil([&] {
            QQuickItem *p = panel();
            return p && p->isVisible() && qFuzzyCompare(p->opacity(), 1.0) && qFuzzyCompare(p->y(), 12.0);
        });
    }
    bool waitHidden()
    {
        // The panel must still exist, be invisible and have its bottom edge at or above its
        // parent's top: a panel 180 high has to reach y = -180 or less.
        return test::waitUntil([&] {
            QQuickItem *p = panel();
            return p && !p->isVisible() && p->y() + p->height() <= 0.0;
        });
    }

    // A missing item ends just this helper, not the calling test, which goes on to its next wait.
    void click(const char *objectName)
    {
        QQuickItem *item = find(objectName);
        ASSERT_NE(item, nullptr) << objectName;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    test::ScriptedService service;
    std::shared_ptr<RecordingUrlLauncher> launcher = std::make_shared<RecordingUrlLauncher>();
};

struct BannerTexts
{
    const char *language;
    const char *message;
    const char *skip;
    const char *install;
};

// WithParamInterface adds the parameter to the existing fixture; TestWithParam would bring in a
// second ::testing::Test base.
class UpdateBannerLanguages : public UpdateBannerScreenTest, public ::testing::WithParamInterface<BannerTexts>
{};

TEST_P(UpdateBannerLanguages, SlidesInAtTheTopAndSkipHidesIt)
{
    const BannerTexts &t = GetParam();
    ASSERT_NO_FATAL_FAILURE(showWindow(QString::fromLatin1(t.language)));
    ASSERT_TRUE(waitShown());
    // One copy of the list, so that begin(), end() and the found iterator belong to the same
    // container.
    const auto requests = service.requests();
    const auto info =
        std::find_if(requests.begin(), requests.end(), [](const auto &r) { return r.path == "/v1/info"; });
    ASSERT_NE(info, requests.end());
    EXPECT_EQ(info->queryValue("device_uid"), "dev-1");

    EXPECT_EQ(textOf("updateBannerMessage"), QString::fromUtf8(t.message));
    EXPECT_EQ(textOf("updateBannerSkip"), QString::fromUtf8(t.skip));
    EXPECT_EQ(textOf("updateBannerInstall"), QString::fromUtf8(t.install));
    // Centred, 12 pixels from the top, at most 860 wide, a quarter of the window high.
    const QRectF box = panel()->mapRectToScene(QRectF(0, 0, panel()->width(), panel()->height()));
    // In the 1100 by 720 window this is x = 120, y = 12, width 860 and height 180.
    EXPECT_EQ(box, QRectF((1100 - 860) / 2.0, 12, 860, 720 * 0.25));
    test::saveScreenshot(window, u"update-banner-"_s + QString::fromLatin1(t.language));

    click("updateBannerSkip");
    ASSERT_TRUE(waitHidden());
    const auto &controller = app.container->read(state::updateBannerControllerProvider);
    EXPECT_TRUE(controller.state().dismissed);
    EXPECT_TRUE(launcher->opened.isEmpty());
}

// The last argument names each case after its language code, which must be unique and alphanumeric
// for GoogleTest.
INSTANTIATE_TEST_SUITE_P(Languages, UpdateBannerLanguages,
                         ::testing::Values(BannerTexts{"en",
                                                       "A new version of the app is available, please install updates",
                                                       "Skip", "Install"},
                                           BannerTexts{"ru", "Доступна новая версия приложения, установите обновления",
                                                       "Пропустить", "Установить"},
                                           BannerTexts{"zh", "应用有新版本可用，请安装更新", "跳过", "安装"}),
                         [](const auto &info) { return std::string(info.param.language); });

TEST_F(UpdateBannerScreenTest, InstallOpensTheWebSiteAndTheHiddenBannerTakesNoInput)
{
    ASSERT_NO_FATAL_FAILURE(showWindow(u"en"_s));
    ASSERT_TRUE(waitShown());
    click("updateBannerInstall");
    ASSERT_TRUE(waitHidden());
    EXPECT_EQ(launcher->opened, QList<QUrl>{kWebsite});
    // The panel stays in the tree after hiding, so it must also be disabled.
    EXPECT_FALSE(panel()->isEnabled());
    test::saveScreenshot(window, u"update-banner-hidden-en"_s);
}

} // namespace
