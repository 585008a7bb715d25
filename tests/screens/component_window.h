#pragma once

// A window that shows the player card at the bottom and the home screen's dialogs over it,
// on the real library and playback controller (scripted engine, FakeClock) of
// PlaybackControllerTest, rendered for real under a virtual X display. Screenshots go to
// <build>/screenshots for a person to look at.
#include "components/engine_container.h"
#include "playback_controller/playback_fixture.h"
#include "screen_test_helpers.h"
#include "state/locale_controller.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest/QTest>

namespace ondrel::test {

class ComponentWindowTest : public PlaybackControllerTest
{
protected:
    static void SetUpTestSuite() { useSteadyMaterialStyle(); }
    ~ComponentWindowTest() override { qml.reset(); }

    // Opens the storage (with the playback state restored), then shows the window in `language`.
    void show(const QString &language)
    {
        ASSERT_TRUE(open());
        await(container->read(state::localeControllerProvider).setLocaleCode(language));
        qml = std::make_unique<QQmlApplicationEngine>();
        components::EngineContainer::attach(*qml, *container);
        qml->addImportPath(QStringLiteral("qrc:/"));
        qml->loadData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ondrel
ApplicationWindow {
    width: 900; height: 600; visible: true
    color: Theme.background
    font.family: Theme.fontFamily
    Material.theme: Material.Dark
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.background
    Material.foreground: Theme.text
    PlayerCard { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: 12 }
    HomeDialogs { anchors.fill: parent }
}
)");
        ASSERT_FALSE(qml->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(qml->rootObjects().constFirst());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        settle();
    }

    void settle() { EXPECT_TRUE(waitUntilSettled(window)) << "the window kept changing"; }

    void shoot(const QString &name)
    {
        settle();
        saveScreenshot(window, name);
    }

    // The first visible item of this name, also inside popups (which live in the overlay).
    QQuickItem *find(const char *objectName)
    {
        return findVisibleItem(windowRootItem(window), QString::fromLatin1(objectName));
    }
    QString textOf(const char *objectName) { return textOfItem(find(objectName)); }
    QObject *dialogs() { return window->findChild<QObject *>(QStringLiteral("homeDialogs")); }

    std::unique_ptr<QQmlApplicationEngine> qml;
    QQuickWindow *window = nullptr;
};

} // namespace ondrel::test
