// Under a virtual X display: the window opens where the user left it, and a library that
// cannot be opened is named on the home screen. Screenshots go to <build>/screenshots.
#include "../app/app_test_helpers.h"
#include "app/ondrel_app.h"
#include "screen_test_helpers.h"
#include "screens/home/home_view_model.h"
#include "state/locale_controller.h"
#include "state/storage_controller.h"
#include "support/wait.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QUuid>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::screens::HomeViewModel;
using ondrel::test::waitUntil;

namespace {

class ResumeScreenTest : public ondrel::test::AppWindowTest
{
protected:
    static void SetUpTestSuite()
    {
        AppWindowTest::SetUpTestSuite();
        // The tests close the window and open it again within one process.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    // A start of the player: the root, the window in its remembered place.
    void startPlayer(const QString &language)
    {
        storages = &app.container->read(ondrel::state::storageControllerProvider);
        ASSERT_TRUE(waitUntil([&] { return !storages->state().isLoading; }));
        ondrel::test::await(app.container->read(ondrel::state::localeControllerProvider).setLocaleCode(language));
        root = std::make_unique<ondrel::app::OndrelApp>(*app.container);
        engine = std::make_unique<QQmlApplicationEngine>();
        window = root->load(*engine);
        ASSERT_NE(window, nullptr);
        root->showWindow(*window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // Closing the window is how the player ends.
    void quitPlayer()
    {
        window->close();
        engine.reset();
        root.reset();
        window = nullptr;
    }
    void writeWindowFile(const QByteArray &json) { app.home.write(u"support/ondrel/window.json"_s, json); }
};

TEST_F(ResumeScreenTest, TheWindowOpensWhereItWasLeft)
{
    writeWindowFile(R"({"x": 60, "y": 50, "width": 1000, "height": 650, "maximized": false})");
    ASSERT_NO_FATAL_FAILURE(startPlayer(u"en"_s));
    EXPECT_EQ(window->geometry(), QRect(60, 50, 1000, 650));
    shoot(u"window-restored-en"_s);

    // Moved and resized by the user, then closed: remembered.
    window->setGeometry(120, 90, 950, 620);
    ASSERT_TRUE(waitUntil([&] { return window->geometry() == QRect(120, 90, 950, 620); }));
    quitPlayer();
    EXPECT_EQ(app.home.read(u"support/ondrel/window.json"_s), QByteArray(R"({
  "x": 120,
  "y": 90,
  "width": 950,
  "height": 620,
  "maximized": false
})"));

    ASSERT_NO_FATAL_FAILURE(startPlayer(u"ru"_s));
    EXPECT_EQ(window->geometry(), QRect(120, 90, 950, 620));
    shoot(u"window-restored-ru"_s);
    quitPlayer();

    // Left on a monitor that is gone: it opens centred on the primary screen.
    writeWindowFile(R"({"x": 5000, "y": 100, "width": 1000, "height": 650, "maximized": false})");
    ASSERT_NO_FATAL_FAILURE(startPlayer(u"en"_s));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->geometry(),
              QRect(area.x() + (area.width() - 1000) / 2, area.y() + (area.height() - 650) / 2, 1000, 650));
}

TEST_F(ResumeScreenTest, ALibraryThatCannotBeOpenedIsNamedInEnglishAndRussian)
{
    const QString path = app.home.file(u"music/Vinyl"_s);
    app.home.write(u"music/Vinyl/.ondrel/db/library.sqlite"_s, "garbage from another program, not SQLite at all");
    storages = &app.container->read(ondrel::state::storageControllerProvider);
    ASSERT_TRUE(waitUntil([&] { return !storages->state().isLoading; }));
    ondrel::test::await(storages->addStorage(
        {QUuid::createUuid().toString(QUuid::WithoutBraces), path, u"Vinyl"_s, false, std::nullopt}));

    ASSERT_NO_FATAL_FAILURE(showWindow(u"en"_s));
    ASSERT_TRUE(waitUntil([&] { return find("libraryFailure") != nullptr; }));
    EXPECT_EQ(textOf("libraryFailureTitle"), u"Could not open the library of “Vinyl”"_s);
    EXPECT_EQ(textOf("libraryFailureReason"),
              u"Its library database is damaged or was made by a newer version of the app."_s);
    EXPECT_EQ(find("trackEmptyText"), nullptr) << "never “No tracks yet” for a library not read";
    EXPECT_EQ(find("trackList"), nullptr);
    shoot(u"library-failure-en"_s);

    ondrel::test::await(app.container->read(ondrel::state::localeControllerProvider).setLocaleCode(u"ru"_s));
    EXPECT_EQ(textOf("libraryFailureTitle"), u"Не удалось открыть библиотеку «Vinyl»"_s);
    shoot(u"library-failure-ru"_s);

    // Mended outside the player; "Try again" opens it.
    QFile::remove(path + u"/.ondrel/db/library.sqlite"_s);
    QQuickItem *retry = find("libraryRetryButton");
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, {}, retry->mapToScene(retry->boundingRect().center()).toPoint());
    ASSERT_TRUE(waitUntil([&] { return find("trackEmptyText") != nullptr; }));
    EXPECT_EQ(find("libraryFailure"), nullptr);
    EXPECT_EQ(textOf("trackEmptyText"), u"Треков пока нет"_s);
}

} // namespace
