// The home screen's right-click menus, track info dialog and list of keys (F1), rendered for
// real under a virtual X display and driven with xdotool as a user's mouse and keyboard.
// Screenshots go to <build>/screenshots for a person to look at.
#include "app/ondrel_app.h"
#include "platform/url_launcher.h"
#include "screens/home/home_view_model.h"
#include "state/library_controller.h"
#include "state/locale_controller.h"
#include "state/providers.h"
#include "services/library/storage_service.h"
#include "state/storage_controller.h"
#include "support/audio_fixtures.h"
#include "support/wait.h"
#include "screen_test_helpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUuid>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::screens::HomeViewModel;
using ondrel::test::AudioFixtures;

namespace {

class RecordingLauncher final : public ondrel::platform::UrlLauncher
{
public:
    QStringList shown;
    QCoro::Task<bool> open(QUrl) override { co_return true; }
    QCoro::Task<bool> showInFolder(QString path) override
    {
        shown << path;
        co_return true;
    }
};

class HomeMenusScreenTest : public ondrel::test::AppWindowTest
{
protected:
    void SetUp() override
    {
        if (!AudioFixtures::toolsAvailable() || QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
            GTEST_SKIP() << "ffmpeg or xdotool is not installed";
        app.container->overrideWithFactory(ondrel::state::urlLauncherProvider,
                                           [l = launcher](ondrel::state::ProviderContainer &) { return l; });
    }

    // A storage folder with real files in artist/album folders, scanned as the player does.
    void seedAndStart(const QString &language)
    {
        const QString folder = app.home.file(u"music/Library"_s);
        QDir().mkpath(folder + u"/Nadia/Blue Hours"_s);
        QDir().mkpath(folder + u"/Óscar/Mar"_s);
        AudioFixtures tones(app.home.path());
        tones.makeTone(folder + u"/Nadia/Blue Hours/01 Morning.flac"_s, 2.0, {u"Morning"_s, u"Nadia"_s});
        tones.makeTone(folder + u"/Nadia/Blue Hours/02 Evening.mp3"_s, 2.0, {u"Evening"_s, u"Nadia"_s});
        tones.makeTone(folder + u"/Óscar/Mar/01 Ola.ogg"_s, 2.0, {u"Ola"_s, u"Óscar"_s});
        storages = &app.container->read(ondrel::state::storageControllerProvider);
        ASSERT_TRUE(ondrel::test::waitUntil([&] { return !storages->state().isLoading; }));
        ondrel::models::StorageInfo info;
        info.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        info.path = folder;
        info.name = u"Library"_s;
        storages->storageService().ensureStorageDirectory(folder);
        ondrel::test::await(storages->addStorage(info));
        ASSERT_NO_FATAL_FAILURE(showWindow(language));
        ASSERT_TRUE(ondrel::test::waitUntil([&] { return find("homeScreen") != nullptr; }));
        vm = find("homeScreen")->property("viewModel").value<HomeViewModel *>();
        ASSERT_NE(vm, nullptr);
        ASSERT_TRUE(ondrel::test::waitUntil([&] { return vm->tracks()->totalCount() == 3; }, 30000));
        settle();
    }

    // Runs xdotool with the arguments on the test's display.
    void xdotool(const QStringList &args)
    {
        QProcess p;
        p.start(u"xdotool"_s, args);
        ASSERT_TRUE(p.waitForFinished(10000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    // Moves the pointer to a point of the window (scene coordinates) and clicks a button. (No
    // --sync: it waits for a motion that never comes when the pointer is already there.)
    void clickAt(QPointF scenePoint, int button)
    {
        const QPoint global = window->mapToGlobal(scenePoint.toPoint());
        xdotool({u"mousemove"_s, QString::number(global.x()), QString::number(global.y()), u"click"_s,
                 QString::number(button)});
    }
    void clickItem(const char *objectName, int button = 1)
    {
        QQuickItem *item = popupItem(objectName);
        ASSERT_NE(item, nullptr) << objectName;
        clickAt(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)), button);
    }
    QPointF trackRowCentre(int row)
    {
        // The row's own delegate (the list may start below a header or margin).
        QQuickItem *list = find("trackList");
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
        if (!item) {
            ADD_FAILURE() << "no delegate for row " << row;
            return {};
        }
        return item->mapToScene(QPointF(item->width() / 3, item->height() / 2));
    }
    // A visible item anywhere in the window, popups included.
    QQuickItem *popupItem(const char *objectName)
    {
        return ondrel::test::findVisibleItem(ondrel::test::windowRootItem(window), QString::fromLatin1(objectName));
    }
    // The popup's QML object (a Menu, Dialog or Popup) by object name: a QObject child of
    // the item that declares it.
    QObject *popup(const char *objectName) { return findPopup(window->contentItem(), QString::fromLatin1(objectName)); }
    static QObject *findPopup(QQuickItem *item, const QString &name)
    {
        for (QObject *o : item->children()) {
            if (o->inherits("QQuickPopup") && o->objectName() == name)
                return o;
        }
        for (QQuickItem *child : item->childItems()) {
            if (QObject *found = findPopup(child, name))
                return found;
        }
        return nullptr;
    }
    // Opened: its enter transition has ended.
    bool popupVisible(const char *objectName)
    {
        QObject *p = popup(objectName);
        return p && p->property("opened").toBool();
    }
    // Gone: its exit transition has ended too (until then it still counts as open).
    bool popupGone(const char *objectName)
    {
        QObject *p = popup(objectName);
        return p && !p->property("visible").toBool();
    }

    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    HomeViewModel *vm = nullptr;
};

TEST_F(HomeMenusScreenTest, RightClickMenuTrackInfoAndShowInFolder)
{
    for (const QString &language : {u"en"_s, u"ru"_s}) {
        SCOPED_TRACE(language.toStdString());
        if (language == u"en") {
            ASSERT_NO_FATAL_FAILURE(seedAndStart(language));
        } else {
            ondrel::test::await(app.container->read(ondrel::state::localeControllerProvider).setLocaleCode(language));
            settle();
        }
        ASSERT_TRUE(ondrel::test::waitUntil([&] { return vm->trackDrag()->itemExtent().has_value(); }));
        const int row = 1;
        const QString title = vm->tracks()->tracks().at(row).title;

        clickAt(trackRowCentre(row), 3);
        ASSERT_TRUE(ondrel::test::waitUntil([&] { return popupVisible("trackContextMenu"); }));
        shoot(u"home-track-menu-"_s + language);

        clickItem("trackMenuShowInFolder");
        ASSERT_TRUE(ondrel::test::waitUntil([&] { return !launcher->shown.isEmpty(); }));
        EXPECT_TRUE(QFile::exists(launcher->shown.takeLast())) << "the row's own file";
        // A right-click while the menu is still leaving goes to its closing layer.
        ASSERT_TRUE(ondrel::test::waitUntil([&] { return popupGone("trackContextMenu"); }));
        settle();

        clickAt(trackRowCentre(row), 3);
        ASSERT_TRUE(ondrel::test::waitUntil([&] { return popupVisible("trackContextMenu"); }));
        clickItem("trackMenuInfo");
        ASSERT_TRUE(ondrel::test::waitUntil([&] { return popupVisible("trackInfoDialog"); }));
        QObject *dialog = popup("trackInfoDialog");
        EXPECT_EQ(dialog->property("title").toString(), title);
        ASSERT_TRUE(ondrel::test::waitUntil(
            [&] { return !dialog->property("viewModel").value<QObject *>()->property("loading").toBool(); }));
        const QVariantList rows = dialog->property("viewModel").value<QObject *>()->property("rows").toList();
        ASSERT_EQ(rows.size(), 4);
        EXPECT_TRUE(QFile::exists(rows.at(0).toMap().value(u"value"_s).toString()));
        shoot(u"home-track-info-"_s + language);
        clickItem("trackInfoCloseButton");
        ASSERT_TRUE(ondrel::test::waitUntil([&] { return popupGone("trackInfoDialog"); }));

        settle();
    }

    // A playlist row has its own menu; its Rename opens the rename dialog.
    auto &library = app.container->read(ondrel::state::libraryControllerProvider);
    ondrel::test::await(library.createPlaylist(u"Дорога"_s, {vm->tracks()->tracks().at(0).id}));
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return vm->playlists()->totalCount() == 1; }));
    settle();
    QQuickItem *playlists = find("playlistList");
    ASSERT_NE(playlists, nullptr);
    clickAt(playlists->mapToScene(QPointF(playlists->width() / 3, 28)), 3);
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return popupVisible("playlistContextMenu"); }));
    shoot(u"home-playlist-menu-ru"_s);
    clickItem("playlistMenuRename");
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return popupVisible("renamePlaylistDialog"); }));
}

TEST_F(HomeMenusScreenTest, F1ShowsEveryKeyAndEscapeOrF1CloseIt)
{
    ASSERT_NO_FATAL_FAILURE(seedAndStart(u"en"_s));
    const QPoint inside = window->mapToGlobal(QPoint(window->width() / 2, window->height() / 2));
    xdotool({u"mousemove"_s, QString::number(inside.x()), QString::number(inside.y())});
    window->requestActivate();
    settle();

    xdotool({u"key"_s, u"F1"_s});
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return popupVisible("keyHelpOverlay"); }));
    EXPECT_TRUE(vm->keyHelpShown());
    shoot(u"home-keys-en"_s);
    xdotool({u"key"_s, u"Escape"_s});
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return popupGone("keyHelpOverlay"); }));
    EXPECT_FALSE(vm->keyHelpShown());

    ondrel::test::await(app.container->read(ondrel::state::localeControllerProvider).setLocaleCode(u"ru"_s));
    xdotool({u"key"_s, u"F1"_s});
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return popupVisible("keyHelpOverlay"); }));
    shoot(u"home-keys-ru"_s);
    xdotool({u"key"_s, u"F1"_s});
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return popupGone("keyHelpOverlay"); }));

    // Down moves the focus; a click closes the list too.
    const int before = vm->shownTrackFocus();
    xdotool({u"key"_s, u"Down"_s});
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return vm->shownTrackFocus() == before + 1; }));
    xdotool({u"key"_s, u"F1"_s});
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return popupVisible("keyHelpOverlay"); }));
    clickAt(QPointF(window->width() / 2, window->height() / 2), 1);
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return popupGone("keyHelpOverlay"); }));
    EXPECT_FALSE(vm->keyHelpShown());
}

} // namespace
