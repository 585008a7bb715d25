#pragma once

// Helpers of the screen tests: items found in the visual tree (screens live in Loaders,
// outside the QObject tree), screenshots saved to <build>/screenshots for a person to look at,
// and the application window shown on a TestApp.
#include "app/ondrel_app.h"
#include "../app/app_test_helpers.h"
#include "state/locale_controller.h"
#include "state/storage_controller.h"
#include "support/wait.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QStyleHints>
#include <QList>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QString>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <memory>

namespace ondrel::test {

// The first visible item named `name` at or below `item`, depth first.
inline QQuickItem *findVisibleItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findVisibleItem(child, name))
            return found;
    }
    return nullptr;
}

// The first item named `name` at or below `item`, visible or not.
inline QQuickItem *findAnyItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findAnyItem(child, name))
            return found;
    }
    return nullptr;
}

// Every visible item named `name` at or below `item`, appended to `out`.
inline void collectVisibleItems(QQuickItem *item, const QString &name, QList<QQuickItem *> &out)
{
    if (item->objectName() == name && item->isVisible())
        out.append(item);
    for (QQuickItem *child : item->childItems())
        collectVisibleItems(child, name, out);
}

// The item's "text" property; empty without an item.
inline QString textOfItem(const QQuickItem *item) { return item ? item->property("text").toString() : QString(); }

// The item below which the window draws everything, popups included (they live in the overlay).
inline QQuickItem *windowRootItem(QQuickWindow *window)
{
    QQuickItem *content = window->contentItem();
    return content->parentItem() ? content->parentItem() : content;
}

// Whether an Image (any QQuickImageBase) at or below `item` is still loading its source.
inline bool loadsImages(QQuickItem *item)
{
    constexpr int kLoading = 2; // QQuickImageBase::Loading
    if (item->inherits("QQuickImageBase") && item->property("status").toInt() == kLoading)
        return true;
    for (QQuickItem *child : item->childItems()) {
        if (loadsImages(child))
            return true;
    }
    return false;
}

// Waits until the window is at rest: no image still loading and the same picture in three
// grabs in a row, each after a frame the window rendered itself (so that what runs after a
// frame, such as scrolling to a row, has run; transitions, popups and animations have
// finished). A fixed wait is too short on a loaded machine. False when it kept changing for
// `timeoutMs`.
inline bool waitUntilSettled(QQuickWindow *window, int timeoutMs = 15000)
{
    int swapped = 0;
    QObject context;
    QObject::connect(window, &QQuickWindow::frameSwapped, &context, [&swapped] { ++swapped; });
    window->update();
    int looked = 0;
    QImage previous;
    int unchanged = 0;
    return waitUntil(
        [&] {
            if (swapped == looked)
                return false; // no new frame yet
            looked = swapped;
            window->update(); // the next frame, rendered after this look
            if (loadsImages(windowRootItem(window))) {
                unchanged = 0;
                return false;
            }
            QImage frame = window->grabWindow();
            unchanged = !previous.isNull() && frame == previous ? unchanged + 1 : 0;
            previous = std::move(frame);
            return unchanged >= 2;
        },
        timeoutMs);
}

// The Material style, with a caret that does not blink: a blinking caret keeps a window from
// ever coming to rest when grabs are slow (a tall window under load), and makes screenshots
// differ by chance.
inline void useSteadyMaterialStyle()
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

// Saves the window's image as <build>/screenshots/<name>.png and returns the file.
inline QString saveScreenshot(QQuickWindow *window, const QString &name)
{
    const QString dir = QStringLiteral(ONDREL_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    const QImage image = window->grabWindow();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(file));
    return file;
}

// The whole application window on a TestApp, in the Material style.
class AppWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { useSteadyMaterialStyle(); }

    // Waits for the storages to load, sets the language and shows the window.
    void showWindow(const QString &language)
    {
        storages = &app.container->read(state::storageControllerProvider);
        ASSERT_TRUE(waitUntil([&] { return !storages->state().isLoading; }));
        await(app.container->read(state::localeControllerProvider).setLocaleCode(language));
        root = std::make_unique<app::OndrelApp>(*app.container);
        engine = std::make_unique<QQmlApplicationEngine>();
        window = root->load(*engine);
        ASSERT_NE(window, nullptr);
        app::OndrelApp::applyWindowSettings(*window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    void settle() { EXPECT_TRUE(waitUntilSettled(window)) << "the window kept changing"; }

    QString shoot(const QString &name)
    {
        settle();
        return saveScreenshot(window, name);
    }

    QQuickItem *find(const char *objectName)
    {
        return findVisibleItem(window->contentItem(), QString::fromLatin1(objectName));
    }
    QString textOf(const char *objectName) { return textOfItem(find(objectName)); }

    TestApp app;
    state::StorageController *storages = nullptr;
    std::unique_ptr<app::OndrelApp> root;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
};

} // namespace ondrel::test
