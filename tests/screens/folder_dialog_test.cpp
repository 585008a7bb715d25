// The application's own folder dialog in the real window under a virtual X display, driven
// by real mouse events from xdotool: the storage picker's add button opens it, a click on a
// place, a double-click on a folder and OPEN add the folder entered. Screenshots (named after
// the renderer: run again with QT_QUICK_BACKEND=software) go to <build>/screenshots.
#include "app/routes.h"
#include "platform/folder_picker.h"
#include "screen_test_helpers.h"
#include "support/player_process.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using ondrel::test::findVisibleItem;
using ondrel::test::runTool;
using ondrel::test::waitUntil;
using ondrel::test::windowRootItem;

// Sets an environment variable for the test's lifetime.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_old;
    bool m_had;
};

class FolderDialogScreenTest : public ondrel::test::AppWindowTest
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        for (const char *f : {"Music/Broken", "Music/Jazz", "Music/Rock", "Documents"})
            ASSERT_TRUE(QDir().mkpath(user.file(QString::fromLatin1(f))));
        // The real dialog answers the storage picker (no desktop portal is asked).
        auto &dialogPicker = app.container->read(ondrel::state::dialogFolderPickerProvider);
        app.container->overrideWithValue<ondrel::platform::FolderPicker>(ondrel::state::folderPickerProvider,
                                                                         dialogPicker);
    }

    QString renderer() const { return qgetenv("QT_QUICK_BACKEND") == "software" ? u"software"_s : u"default"_s; }

    QQuickItem *item(const QString &name) { return findVisibleItem(windowRootItem(window), name); }

    // Real pointer events at the middle of the item: `clicks` clicks of the left button.
    void click(const QString &name, int clicks = 1)
    {
        QQuickItem *target = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (target = item(name)) != nullptr; })) << qPrintable(name);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        const QPoint at = window->mapToGlobal(centre.toPoint());
        // One command: the X server takes the move before the clicks (no --sync: it would
        // wait for a move that does not happen when the pointer is there already).
        runTool(u"xdotool"_s, {u"mousemove"_s, QString::number(at.x()), QString::number(at.y()), u"click"_s,
                               u"--repeat"_s, QString::number(clicks), u"--delay"_s, u"120"_s, u"1"_s});
    }

    // The dialog has finished its opening transition (full opacity and size).
    bool dialogOpened()
    {
        QQuickItem *list = item(u"folderList"_s);
        if (!list)
            return false;
        for (QQuickItem *i = list; i; i = i->parentItem())
            if (i->opacity() < 1.0 || i->scale() < 1.0)
                return false;
        return true;
    }

    QString chosenText() { return ondrel::test::textOfItem(item(u"folderChosenPath"_s)); }

    bool registered(const QString &path)
    {
        for (const auto &s : storages->state().storages)
            if (s.path == QDir::toNativeSeparators(path))
                return true;
        return false;
    }

    ondrel::test::TempDir user;
    ScopedEnv home{"HOME", user.path().toUtf8()};
    ScopedEnv config{"XDG_CONFIG_HOME", user.file(u"config"_s).toUtf8()};
};

TEST_F(FolderDialogScreenTest, DoubleClickEntersAndOpenAddsTheFolderEntered)
{
    for (const QString &language : {u"en"_s, u"ru"_s}) {
        SCOPED_TRACE(qPrintable(language));
        if (!window) {
            ASSERT_NO_FATAL_FAILURE(showWindow(language));
        } else {
            ondrel::test::await(app.container->read(ondrel::state::localeControllerProvider).setLocaleCode(language));
            app.container->read(ondrel::app::routerProvider).go(u"/storage?manage=1"_s);
        }
        settle();
        runTool(u"xdotool"_s, {u"windowfocus"_s, QString::number(window->winId())});

        // A click can reach a window shown a moment ago before it takes input (there is no
        // window manager): click again while the dialog has not opened. A second click that
        // does arrive falls on the dialog's modal layer and does nothing.
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            click(u"addStorageButton"_s);
            opened = waitUntil(
                [&] { return dialogOpened() && (item(u"folderRow_Jazz"_s) || item(u"folderRow_Music"_s)); }, 5000);
        }
        ASSERT_TRUE(opened);
        const QString first = language == u"en" ? user.file(u"Music"_s) : user.file(u"Music/Jazz"_s);
        // The first time the dialog opens in the user's music folder; later where the folder
        // chosen last lies.
        EXPECT_EQ(chosenText(), QDir::toNativeSeparators(language == u"en" ? user.file(u"Music"_s) : user.path()));
        shoot(u"folder-dialog-start-"_s + language + u'-' + renderer());

        // Home (a place), then a double-click on "Music": OPEN would add Music itself, even
        // though its first subfolder sits right under the pointer's row.
        click(u"folderPlace_home"_s);
        settle(); // the click is taken and home listed anew (a row found before may be the old one)
        ASSERT_TRUE(waitUntil([&] { return item(u"folderRow_Music"_s) != nullptr; }));
        click(u"folderRow_Music"_s, 2);
        ASSERT_TRUE(waitUntil([&] { return item(u"folderRow_Broken"_s) != nullptr; }));
        EXPECT_EQ(chosenText(), QDir::toNativeSeparators(user.file(u"Music"_s)));
        if (language == u"en") {
            // The arrow keys select too; a click on the selected row clears the selection.
            runTool(u"xdotool"_s, {u"key"_s, u"Down"_s, u"Down"_s});
            ASSERT_TRUE(waitUntil([&] { return chosenText() == QDir::toNativeSeparators(user.file(u"Music/Jazz"_s)); }))
                << qPrintable(chosenText());
            runTool(u"xdotool"_s, {u"key"_s, u"Up"_s});
            ASSERT_TRUE(waitUntil([&] {
                return chosenText() == QDir::toNativeSeparators(user.file(u"Music/Broken"_s));
            })) << qPrintable(chosenText());
            click(u"folderRow_Broken"_s);
            ASSERT_TRUE(waitUntil([&] { return chosenText() == QDir::toNativeSeparators(first); }))
                << qPrintable(chosenText());
        }
        if (language == u"ru") {
            // A single click selects: OPEN then takes the selected subfolder.
            click(u"folderRow_Jazz"_s);
            ASSERT_TRUE(waitUntil([&] { return chosenText() == QDir::toNativeSeparators(first); }))
                << qPrintable(chosenText());
        }
        shoot(u"folder-dialog-entered-"_s + language + u'-' + renderer());

        click(u"folderDialogOpenButton"_s);
        ASSERT_TRUE(waitUntil([&] { return registered(first); })) << qPrintable(first);
        EXPECT_EQ(storages->state().selected->path, QDir::toNativeSeparators(first));
        EXPECT_FALSE(registered(user.file(u"Music/Broken"_s)));
        EXPECT_TRUE(waitUntil([&] { return item(u"folderList"_s) == nullptr; })) << "the dialog closes";
    }
}

} // namespace
