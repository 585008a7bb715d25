// Screens rendered for real under a virtual X display; each test saves a screenshot to
// <build>/screenshots for a person to look at.
#include "app/ondrel_app.h"
#include "app/routes.h"
#include "../app/app_test_helpers.h"
#include "services/library/storage_service.h"
#include "state/locale_controller.h"
#include "state/storage_controller.h"
#include "support/wait.h"
#include "screen_test_helpers.h"

#include <QDir>
#include <QUuid>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// Walks the real window through the storage picker, its selection mode and the settings screen,
// and compares the visible texts with what several languages should show. addStorage() runs before
// start() builds the window, and both work on the storage controller of the same app container.
// After that, each route change, view-model call or language change is followed by settle(), so
// that items are looked up only once the window is at rest. The import registers the statically
// linked QML plugin, which the linker could otherwise drop.
Q_IMPORT_QML_PLUGIN(OndrelPlugin)

using namespace Qt::StringLiterals;

namespace {

class ScreenTest : public ondrel::test::AppWindowTest
{
protected:
    // A failed showWindow() may leave `window` null, so the macro returns from here before
    // settle() can use it.
    void start(const QString &language = u"en"_s)
    {
        ASSERT_NO_FATAL_FAILURE(showWindow(language));
        settle();
    }

    // Hides the base class's find(). With `visibleOnly` false it also returns hidden items, so a
    // null result then means the item does not exist at all.
    QQuickItem *find(const char *objectName, bool visibleOnly = true)
    {
        const QString name = QString::fromLatin1(objectName);
        return visibleOnly ? ondrel::test::findVisibleItem(window->contentItem(), name)
                           : ondrel::test::findAnyItem(window->contentItem(), name);
    }
    QString textOf(const char *objectName) { return ondrel::test::textOfItem(find(objectName)); }

    void addStorage(const QString &name)
    {
        const QString path = app.home.file(u"music/"_s + name);
        QDir().mkpath(path);
        storages = &app.container->read(ondrel::state::storageControllerProvider);
        // The storage is added only after the controller's first load has ended, so the new entry
        // joins a loaded list.
        ASSERT_TRUE(ondrel::test::waitUntil([&] { return !storages->state().isLoading; }));
        ondrel::models::StorageInfo info;
        info.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        info.path = path;
        info.name = name;
        storages->storageService().ensureStorageDirectory(path);
        ondrel::test::await(storages->addStorage(info));
    }
};

TEST_F(ScreenTest, EmptyPickerInEnglish)
{
    start();
    EXPECT_EQ(window->size(), QSize(1100, 720));
    EXPECT_EQ(window->minimumSize(), QSize(900, 600));
    EXPECT_EQ(window->title(), u"Ondrel");
    ASSERT_NE(find("storagePickerScreen"), nullptr);
    EXPECT_EQ(textOf("emptyText"), u"No storages yet");
    EXPECT_EQ(textOf("addStorageButton"), u"Add storage folder");
    EXPECT_EQ(find("forgetButton"), nullptr);
    shoot(u"picker-empty-en"_s);
}

TEST_F(ScreenTest, PickerWithStoragesInSelectionModeAcrossLanguages)
{
    for (const char *name : {"Rock", "Jazz", "Классика", "民谣"})
        addStorage(QString::fromUtf8(name));
    auto &router = app.container->read(ondrel::app::routerProvider);
    start(u"en"_s);
    // Once storages exist the window need not open on the picker, so the test asks for its route
    // explicitly.
    router.go(u"/storage?manage=1"_s);
    settle();
    ASSERT_NE(find("storagePickerScreen"), nullptr);
    EXPECT_EQ(find("emptyText"), nullptr);
    shoot(u"picker-list-en"_s);

    // Enter selection mode through the view-model the screen holds, as a long press does.
    auto *screen = find("storagePickerScreen");
    ASSERT_NE(screen, nullptr);
    // Fetched as a plain QObject and called by method name. A misspelt name would only make
    // invokeMethod() return false, which shows up below as a missing "forgetButton".
    QObject *vm = screen->property("viewModel").value<QObject *>();
    ASSERT_NE(vm, nullptr);
    QMetaObject::invokeMethod(vm, "longPressRow", Q_ARG(int, 1));
    QMetaObject::invokeMethod(vm, "tapRow", Q_ARG(int, 3));
    settle();
    ASSERT_NE(find("forgetButton"), nullptr);
    EXPECT_EQ(textOf("forgetButton"), u"Forget");
    shoot(u"picker-selection-en"_s);

    for (const auto &[code, forget] : {std::pair{u"zh"_s, u"移除"_s}, std::pair{u"hi"_s, u""_s}}) {
        ondrel::test::await(app.container->read(ondrel::state::localeControllerProvider).setLocaleCode(code));
        settle();
        EXPECT_NE(textOf("addStorageButton"), u"Add storage folder") << "retranslated without restart";
        // A pair without an expected text gets just the retranslation check and the screenshot.
        if (!forget.isEmpty())
            EXPECT_EQ(textOf("forgetButton"), forget);
        shoot(u"picker-selection-"_s + code);
    }
}

TEST_F(ScreenTest, EmptyPickerInChineseAndSettingsScreen)
{
    start(u"zh"_s);
    EXPECT_NE(textOf("emptyText"), u"No storages yet");
    shoot(u"picker-empty-zh"_s);

    app.container->read(ondrel::app::routerProvider).push(u"/sync"_s);
    settle();
    ASSERT_NE(find("syncSettingsScreen"), nullptr);
    QQuickItem *combo = find("languageCombo", false); // the card may sit below the fold of the screen
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->property("displayText").toString(), u"中文");
    shoot(u"settings-language-zh"_s);

    // Choosing Russian in the card switches every visible text and is saved.
    combo->setProperty("currentIndex", 1);
    // Setting currentIndex from code does not emit activated(), which a ComboBox sends for a
    // user's choice, so the test emits it to run the card's handler.
    QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, 1));
    settle();
    EXPECT_EQ(app.container->read(ondrel::state::localeControllerProvider).locale(), u"ru");
    EXPECT_EQ(combo->property("displayText").toString(), u"Русский");
    // The quotes are part of the search, so "ru" must be a whole JSON string and not a piece of a
    // longer word.
    EXPECT_TRUE(app.home.read(u"support/ondrel/locale_settings.json"_s).contains("\"ru\""));
    shoot(u"settings-language-ru"_s);
}

} // namespace
