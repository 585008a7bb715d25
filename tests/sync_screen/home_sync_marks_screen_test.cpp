// The home screen of a device that knows a vault's tracks from the real ondrel-server but holds
// none of their files, rendered for real under Xvfb in English and in Hindi: rows waiting for
// their files (the spinner) and one whose file no device holds, the drawer's account line while
// an attempt runs, the rows held back by the day's limits, and the notices that a click on a mark
// opens. Each step saves a screenshot to <build>/screenshots ("home-sync-...").
#include "sync_screen_helpers.h"

#include "app/ondrel_app.h"
#include "app/routes.h"
#include "components/sync_top_notice.h"
#include "l10n/app_localizations.h"
#include "screens/home/account_entry_view_model.h"
#include "screens/home/home_view_model.h"
#include "screens/screen_test_helpers.h"
#include "services/sync/sync_api_exception.h"
#include "state/locale_controller.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <csignal>

Q_IMPORT_QML_PLUGIN(OndrelPlugin)

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using ondrel::components::SyncTopNotice;
using ondrel::servertest::ServerProcess;

namespace ondrel::test {
namespace {

const QList<Song> kSongs{{u"Blue.mp3"_s, u"Blue in Green"_s, u"Bill Evans"_s},
                         {u"Rock/Road.flac"_s, u"Open Road"_s, u"The Travellers"_s},
                         {u"Night.ogg"_s, u"Night Train"_s, u"Oscar Peterson"_s}};

// Holds the service still (SIGSTOP) so that an attempt stays under way with
// every file still awaited; lets it go on when the test ends, before anything is torn down.
class HeldService
{
public:
    explicit HeldService(const ServerProcess &server) : m_pid(server.pid()) {}
    ~HeldService() { release(); }
    void hold()
    {
        if (!m_held)
            ::kill(m_pid, SIGSTOP);
        m_held = true;
    }
    bool isHeld() const { return m_held; }
    void release()
    {
        if (m_held)
            ::kill(m_pid, SIGCONT);
        m_held = false;
    }

private:
    pid_t m_pid;
    bool m_held = false;
};

class HomeSyncMarksScreenTest : public ::testing::TestWithParam<const char *>
{
protected:
    static void SetUpTestSuite() { useSteadyMaterialStyle(); }

    QString language() const { return QString::fromLatin1(GetParam()); }

    // `holdFirst`: the service is held before the window opens.
    void open(bool holdFirst = true)
    {
        vault = uploadFromFirstDevice(a, server, kSongs);
        server.advance(61s);
        ASSERT_NO_FATAL_FAILURE(prepareReceivingDevice(b, server, vault.id, int(kSongs.size())));
        b.sync().markHashesAsUnrecoverable({*trackTitled(b, u"Blue in Green"_s).contentSha256});
        await(b.container->read(state::localeControllerProvider).setLocaleCode(language()));
        if (holdFirst)
            held.hold();
        root = std::make_unique<app::OndrelApp>(*b.container);
        engine = std::make_unique<QQmlApplicationEngine>();
        window = root->load(*engine);
        ASSERT_NE(window, nullptr);
        app::OndrelApp::applyWindowSettings(*window);
        window->resize(900, 640);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        b.container->read(app::routerProvider).go(u"/home"_s);
        ASSERT_TRUE(waitUntil([&] { return find("homeScreen") != nullptr; }));
        vm = find("homeScreen")->property("viewModel").value<screens::HomeViewModel *>();
        ASSERT_NE(vm, nullptr);
        ASSERT_TRUE(waitUntil([&] { return vm->tracks()->totalCount() == kSongs.size(); }));
    }

    QQuickItem *find(const char *name) { return findVisibleItem(windowRootItem(window), QString::fromLatin1(name)); }

    // The sync mark of the row titled `title`, once it shows `markName`.
    QQuickItem *markOfRow(const QString &title, const char *markName)
    {
        QQuickItem *found = nullptr;
        waitUntil([&] {
            QList<QQuickItem *> slots;
            collectVisibleItems(windowRootItem(window), u"syncMarkSlot"_s, slots);
            for (QQuickItem *slot : slots) {
                if (slot->parentItem()->property("title").toString() == title
                    && findVisibleItem(slot, QString::fromLatin1(markName)) != nullptr)
                    found = slot;
            }
            return found != nullptr;
        });
        return found;
    }

    void click(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }

    // A picture of a window at rest.
    void shoot(const QString &name)
    {
        EXPECT_TRUE(waitUntilSettled(window)) << "the window kept changing";
        saveScreenshot(window, u"home-sync-"_s + name + u"-"_s + language());
    }

    // A picture while a spinner turns (the window never comes to rest): once no image is
    // loading any more and three frames have been drawn.
    void shootMoving(const QString &name)
    {
        QSignalSpy frames(window, &QQuickWindow::frameSwapped);
        EXPECT_TRUE(waitUntil([&] {
            window->update();
            return !loadsImages(windowRootItem(window)) && frames.count() >= 3;
        }));
        saveScreenshot(window, u"home-sync-"_s + name + u"-"_s + language());
    }

    void openDrawer()
    {
        click(find("menuButton"));
        // Open once its left edge has slid to the window's.
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem *entry = find("accountEntry");
            return entry != nullptr && entry->mapToScene(QPointF(0, 0)).x() >= 0;
        }));
    }

    void closeDrawer()
    {
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return find("accountStatus") == nullptr; }));
    }

    ServerProcess server;
    SyncDevice a{server};
    ScreenDevice b{server};
    HeldService held{server}; // let go before the devices go
    services::VaultInfo vault;
    std::unique_ptr<app::OndrelApp> root;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    screens::HomeViewModel *vm = nullptr;
    std::optional<QCoro::Task<>> attempt;
};

TEST_P(HomeSyncMarksScreenTest, MarksTheRowsAndOpensTheirNotices)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const bool english = language() == u"en"_s;
    const auto table = l10n::lookupAppLocalizations(language());

    // Every file is awaited; the first song's file is held by no device.
    ASSERT_NE(markOfRow(u"Open Road"_s, "syncMarkSyncing"), nullptr);
    ASSERT_NE(markOfRow(u"Night Train"_s, "syncMarkSyncing"), nullptr);
    ASSERT_NE(markOfRow(u"Blue in Green"_s, "syncMarkUnrecoverable"), nullptr);
    shootMoving(u"rows-syncing"_s);

    // An attempt starts and waits for the held service; the drawer tells the account and it.
    attempt.emplace(b.sync().syncSelectedStorage(true));
    ASSERT_TRUE(waitUntil([&] { return b.sync().state().status == state::SyncStatus::syncing; }));
    ASSERT_NO_FATAL_FAILURE(openDrawer());
    EXPECT_EQ(textOfItem(find("accountStatus")), table->homeLoggedInWithStatus(kAccount, table->syncStatusSyncing()));
    if (english)
        EXPECT_EQ(textOfItem(find("accountStatus")), u"listener@example.com • Syncing"_s);
    shootMoving(u"drawer-syncing"_s);
    ASSERT_NO_FATAL_FAILURE(closeDrawer());

    // The day's download limit: the awaited rows are held back.
    b.sync().registerRateLimitFromError(
        services::SyncApiException(
            u"Daily download limit reached"_s, 429,
            services::Json{{"error", "Daily download limit reached"}, {"retry_after_seconds", 3600}}),
        vault.id);
    QQuickItem *quota = markOfRow(u"Open Road"_s, "syncMarkQuota");
    ASSERT_NE(quota, nullptr);
    ASSERT_NE(markOfRow(u"Night Train"_s, "syncMarkQuota"), nullptr);
    shoot(u"rows-quota"_s);

    // A click on the quota mark: the green notice with the reason and the reset time.
    click(quota);
    SyncTopNotice &notice = b.container->read(components::syncTopNoticeProvider);
    ASSERT_TRUE(waitUntil([&] { return find("syncTopNotice") != nullptr; }));
    EXPECT_EQ(notice.tone(), SyncTopNotice::Tone::Accent);
    EXPECT_TRUE(textOfItem(find("syncTopNoticeText")).contains(table->homeLimitsUpdatedAt(QString()).trimmed()));
    EXPECT_TRUE(b.library().state().tracks.size() == kSongs.size());
    shoot(u"notice-quota"_s);

    // A click on the lost row's mark replaces it with the red one.
    click(markOfRow(u"Blue in Green"_s, "syncMarkUnrecoverable"));
    ASSERT_TRUE(waitUntil([&] { return notice.tone() == SyncTopNotice::Tone::Error; }));
    EXPECT_EQ(textOfItem(find("syncTopNoticeText")), table->homeTrackUnrecoverableNotice());
    shoot(u"notice-unrecoverable"_s);

    // A click on the notice hides it.
    click(find("syncTopNotice"));
    ASSERT_TRUE(waitUntil([&] { return find("syncTopNotice") == nullptr; }));

    // The drawer now tells the limits.
    ASSERT_NO_FATAL_FAILURE(openDrawer());
    EXPECT_EQ(textOfItem(find("accountStatus")),
              table->homeLoggedInWithStatus(kAccount, table->syncStatusQuotaExceeded()));
    shoot(u"drawer-quota"_s);
    held.release();
}

// An attempt that has learnt which files it moves: the drawer counts them under the status.
TEST_P(HomeSyncMarksScreenTest, TheDrawerCountsTheFilesOfARunningAttempt)
{
    ASSERT_NO_FATAL_FAILURE(open(false));
    const auto table = l10n::lookupAppLocalizations(language());
    // Held the moment the attempt knows its downloads, before any of them can arrive.
    QObject context;
    QObject::connect(&b.sync(), &state::SyncController::progressChanged, &context,
                     [this](const state::SyncProgress &p) {
                         if (p.running && p.filesDownTotal > 0)
                             held.hold();
                     });
    attempt.emplace(b.sync().syncSelectedStorage(true));
    ASSERT_TRUE(waitUntil([&] { return held.isHeld(); }, 30000));
    ASSERT_NO_FATAL_FAILURE(openDrawer());
    ASSERT_NE(find("accountProgress"), nullptr);
    const state::SyncProgress progress = b.sync().progress();
    EXPECT_EQ(progress.filesDownTotal, kSongs.size()) << "the service still holds every file";
    EXPECT_EQ(textOfItem(find("accountProgress")), screens::AccountEntryViewModel::progressLine(*table, progress));
    if (language() == u"en"_s)
        EXPECT_TRUE(textOfItem(find("accountProgress")).contains(u"Downloaded 0 of 3 files"_s))
            << textOfItem(find("accountProgress")).toStdString();
    shootMoving(u"drawer-progress"_s);
    held.release();
}

INSTANTIATE_TEST_SUITE_P(Languages, HomeSyncMarksScreenTest, ::testing::Values("en", "hi"));

} // namespace
} // namespace ondrel::test
