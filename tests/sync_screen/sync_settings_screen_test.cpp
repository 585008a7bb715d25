// The account and sync settings screen rendered for real under Xvfb against the real
// ondrel-server, walked through as a new user walks it, in English and in Hindi; each step
// saves a screenshot to <build>/screenshots.
#include "sync_screen_helpers.h"

#include "app/ondrel_app.h"
#include "app/routes.h"
#include "screens/screen_test_helpers.h"
#include "services/library/storage_service.h"
#include "state/locale_controller.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// Qt needs this macro for a QML module linked in as a static plugin; without the reference the
// linker may leave the plugin out and the engine would not find its types.
Q_IMPORT_QML_PLUGIN(OndrelPlugin)

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using ondrel::screens::SyncSettingsViewModel;
using ondrel::servertest::ServerProcess;

namespace ondrel::test {
namespace {

// The parameter is the locale code, so the whole walk runs once per language, each run with its
// own server process, device and window.
class SyncSettingsScreenTest : public ::testing::TestWithParam<const char *>
{
protected:
    static void SetUpTestSuite() { useSteadyMaterialStyle(); }

    QString language() const { return QString::fromLatin1(GetParam()); }

    // The order matters: the device is started and its language set before the root loads the
    // window, so the first frame is already in the right language. An ASSERT in here leaves only
    // this method, which is why the test wraps the call in ASSERT_NO_FATAL_FAILURE.
    void open()
    {
        device.started();
        device.sync(); // as the player does at start
        device.selectMusic();
        await(device.container->read(state::localeControllerProvider).setLocaleCode(language()));
        root = std::make_unique<app::OndrelApp>(*device.container);
        engine = std::make_unique<QQmlApplicationEngine>();
        window = root->load(*engine);
        ASSERT_NE(window, nullptr);
        app::OndrelApp::applyWindowSettings(*window);
        window->resize(900, 1100);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        device.container->read(app::routerProvider).push(u"/sync"_s);
        ASSERT_TRUE(waitUntil([&] { return find("syncSettingsScreen") != nullptr; }));
        // The view-model is read from the screen's own property, so the test drives the same
        // object the window shows. The pointer is not owned here.
        vm = find("syncSettingsScreen")->property("viewModel").value<SyncSettingsViewModel *>();
        ASSERT_NE(vm, nullptr);
    }

    QQuickItem *find(const char *name) { return findVisibleItem(windowRootItem(window), QString::fromLatin1(name)); }
    QString textOf(const char *name) { return textOfItem(find(name)); }

    // Sends a real mouse click to the middle of the item in scene coordinates, so the button is
    // reached through the window like a user's click rather than by calling the view-model.
    void click(const char *name)
    {
        QQuickItem *item = find(name);
        ASSERT_NE(item, nullptr) << name;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }

    // Waits for the window to stop changing first. The check is an EXPECT, so a picture is saved
    // even when it never settles; the name joins step and language, as in "sync-linked-hi".
    void shoot(const QString &name)
    {
        EXPECT_TRUE(waitUntilSettled(window)) << "the window kept changing";
        saveScreenshot(window, u"sync-"_s + name + u"-"_s + language());
    }

    // Members are destroyed in reverse order: the engine goes before the root and the device it
    // was loaded from, and the server goes last.
    ServerProcess server;
    ScreenDevice device{server};
    std::unique_ptr<app::OndrelApp> root;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    SyncSettingsViewModel *vm = nullptr;
};

TEST_P(SyncSettingsScreenTest, ANewUserLogsInUnlocksAndLinksAServerStorage)
{
    ASSERT_NO_FATAL_FAILURE(open());
    // Wording is compared in English only; the Hindi run checks the same items and states and
    // leaves its texts to the screenshots.
    const bool english = language() == u"en"_s;

    // The e-mail step: a valid address, the consent unticked, then ticked with a click.
    ASSERT_NE(find("emailField"), nullptr);
    vm->setEmail(kAccount);
    ASSERT_NE(find("sendCodeButton"), nullptr);
    EXPECT_FALSE(find("sendCodeButton")->isEnabled());
    if (english)
        EXPECT_EQ(textOf("sendCodeButton"), u"Send code"_s);
    shoot(u"email-unticked"_s);
    click("consentBox");
    ASSERT_TRUE(waitUntil([&] { return vm->agreementAccepted(); }));
    EXPECT_TRUE(find("sendCodeButton")->isEnabled());
    shoot(u"email-ticked"_s);

    // The code step with its countdown.
    click("sendCodeButton");
    ASSERT_TRUE(waitUntil([&] { return find("codeField") != nullptr && !vm->busy(); }));
    EXPECT_EQ(vm->countdownText(), u"01:00"_s);
    if (english)
        EXPECT_EQ(textOf("codeCountdown"), u"Resend in 01:00"_s);
    // Moves the 60-second countdown on without waiting, so the picture shows 00:45 instead of the
    // starting value.
    device.clock.advance(15s);
    shoot(u"code"_s);

    const auto code = server.latestMailboxCode(kAccount.toStdString());
    ASSERT_TRUE(code);
    vm->setCode(QString::fromStdString(*code));
    click("verifyButton");
    // The password field belongs to the state after login, so the wait covers the login, the end
    // of the request and the fetched encryption state together.
    ASSERT_TRUE(waitUntil([&] { return vm->loggedIn() && !vm->busy() && vm->e2eeStatusKey() == u"e2eeOff"_s; }));
    ASSERT_NE(find("passwordField"), nullptr);
    if (english)
        EXPECT_EQ(textOf("encryptionLine"), u"Encryption: Off"_s);
    shoot(u"locked"_s);

    // Two server storages exist; the master password unlocks.
    ASSERT_TRUE(await(device.vaults().createVault(u"Home Library"_s)));
    ASSERT_TRUE(await(device.vaults().createVault(u"Car"_s)));
    vm->setPassword(kMasterPassword);
    click("setPasswordButton");
    ASSERT_TRUE(waitUntil([&] { return vm->e2eeUnlocked(); }, 30000));
    // Rows are counted only after loading has ended; otherwise a half-filled list could be
    // compared with 2.
    ASSERT_TRUE(waitUntil([&] { return !vm->vaultsLoading(); }));
    ASSERT_NE(find("forgetPasswordButton"), nullptr);
    QList<QQuickItem *> rows;
    collectVisibleItems(windowRootItem(window), u"vaultRow"_s, rows);
    EXPECT_EQ(rows.size(), 2);
    shoot(u"unlocked-unlinked"_s);

    // Link the first one.
    ASSERT_FALSE(rows.isEmpty());
    // Both rows have an item of this name, so the search starts at the chosen row. click() looks
    // through the whole window and could not tell them apart.
    QQuickItem *link = findVisibleItem(rows.first(), u"vaultAction"_s);
    ASSERT_NE(link, nullptr);
    const QPointF centre = link->mapToScene(QPointF(link->width() / 2, link->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    ASSERT_TRUE(waitUntil([&] { return vm->linked(); }, 30000));
    ASSERT_TRUE(device.settled());
    ASSERT_TRUE(waitUntil([&] { return vm->syncStatusKey() == u"syncStatusUpToDate"_s; }, 30000));
    ASSERT_NE(find("linkedVault"), nullptr);
    EXPECT_TRUE(find("syncNowButton")->isEnabled());
    shoot(u"linked"_s);
}

// Gives two runs of the one test, English first.
INSTANTIATE_TEST_SUITE_P(Languages, SyncSettingsScreenTest, ::testing::Values("en", "hi"));

} // namespace
} // namespace ondrel::test
