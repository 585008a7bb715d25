// The drawer, the dialogs, the bottom sheet and the volume panel drawn by both scene graph
// renderers: the default one (OpenGL on Mesa here) and the software renderer that machines
// without a graphics device use. The software pictures are drawn by this test binary run
// again with QT_QUICK_BACKEND=software; every picture goes to <build>/screenshots.
#include "seeded_home_window.h"
#include "state/selection_controller.h"

#include <QProcess>
#include <QSGRendererInterface>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ondrel;

namespace {

struct Scene
{
    QString name;
    QRect panel; // the popup's panel in window pixels; empty for the drawer
};

bool isSoftware(QQuickWindow *window)
{
    return window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
}

int luma(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }

class OverlaysRendererTest : public test::SeededHomeWindowTest, public ::testing::WithParamInterface<const char *>
{
protected:
    QString language() const { return QString::fromLatin1(GetParam()); }
    static QString file(const QString &scene, const QString &language, bool software)
    {
        return u"overlay-%1-%2-%3"_s.arg(scene, language, software ? u"software"_s : u"default"_s);
    }
    QQuickItem *popupPanel(const char *contentName)
    {
        QQuickItem *content = test::findVisibleItem(test::windowRootItem(window), QString::fromLatin1(contentName));
        for (QQuickItem *up = content; up; up = up->parentItem()) {
            if (up->inherits("QQuickPopupItem"))
                return up;
        }
        return nullptr;
    }
    QRect rectOf(QQuickItem *item)
    {
        return item ? item->mapRectToScene(item->boundingRect()).toAlignedRect() : QRect();
    }
    void dismiss()
    {
        QTest::keyClick(window, Qt::Key_Escape);
        settle();
    }

    // Opens each overlay in turn, saves its picture and checks what holds in every renderer.
    QList<Scene> drawScenes()
    {
        QList<Scene> scenes;
        const bool software = isSoftware(window);
        QObject *dialogs = find("homeDialogs")->property("viewModel").value<QObject *>();

        // The drawer dims the window dark.
        QTest::mouseClick(window, Qt::LeftButton, {}, find("menuButton")->mapToScene({20, 20}).toPoint());
        settle();
        EXPECT_NE(find("accountEntry"), nullptr);
        shoot(file(u"drawer"_s, language(), software));
        const QImage drawer = window->grabWindow();
        const QRgb dim = drawer.pixel(drawer.width() - 6, drawer.height() / 2);
        EXPECT_LT(luma(dim), 24) << "the drawer's dim overlay washes the window out: "
                                 << qPrintable(QColor(dim).name());
        scenes.append({u"drawer"_s, {}});
        dismiss();

        // The delete confirmation, the new-playlist dialog, the add-to-playlist sheet.
        app.container->read(state::trackSelectionProvider).startSelection(trackIds[0]);
        settle();
        QMetaObject::invokeMethod(dialogs, "deleteSelectedTracks");
        settle();
        scenes.append({u"delete-dialog"_s, rectOf(popupPanel("confirmDeleteButton"))});
        shoot(file(u"delete-dialog"_s, language(), software));
        dismiss();

        QMetaObject::invokeMethod(dialogs, "addSelectedTracksToPlaylist");
        settle();
        scenes.append({u"add-sheet"_s, rectOf(popupPanel("addToNewPlaylistButton"))});
        shoot(file(u"add-sheet"_s, language(), software));
        QMetaObject::invokeMethod(dialogs, "chooseNewPlaylist");
        settle();
        scenes.append({u"name-dialog"_s, rectOf(popupPanel("playlistNameAccept"))});
        shoot(file(u"name-dialog"_s, language(), software));
        dismiss();

        // The volume panel (no dim).
        QObject *card = find("playerCard")->property("viewModel").value<QObject *>();
        QMetaObject::invokeMethod(card->property("volume").value<QObject *>(), "setIconHovered", Q_ARG(bool, true));
        settle();
        scenes.append({u"volume-panel"_s, rectOf(popupPanel("volumeSlider"))});
        shoot(file(u"volume-panel"_s, language(), software));

        for (const Scene &s : scenes) {
            if (s.name != u"drawer")
                EXPECT_FALSE(s.panel.isEmpty()) << qPrintable(s.name);
        }
        return scenes;
    }
};

// Run in each renderer: by itself in the default one, and by the test below in the software one.
TEST_P(OverlaysRendererTest, OverlaysInThisRenderer)
{
    ASSERT_NO_FATAL_FAILURE(seed(20, 2));
    ASSERT_NO_FATAL_FAILURE(start(language(), 20));
    drawScenes();
}

// The same overlays under the software renderer look as under the default one: the same dim
// colour and no line along a panel's edges that the other renderer does not draw.
TEST_P(OverlaysRendererTest, TheSoftwareRendererDrawsThemAsTheDefaultOne)
{
    ASSERT_NO_FATAL_FAILURE(seed(20, 2));
    ASSERT_NO_FATAL_FAILURE(start(language(), 20));
    if (isSoftware(window))
        GTEST_SKIP() << "run from the default renderer";
    const QList<Scene> scenes = drawScenes();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QUICK_BACKEND"_s, u"software"_s);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_filter=Languages/OverlaysRendererTest.OverlaysInThisRenderer/*"_s
                 + (language() == u"en" ? u"0"_s : u"1"_s)});
    ASSERT_TRUE(child.waitForFinished(300000));
    ASSERT_EQ(child.exitCode(), 0) << "the overlays under the software renderer failed their checks";

    const QString dir = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/");
    for (const Scene &s : scenes) {
        const QImage hw(dir + file(s.name, language(), false) + u".png"_s);
        const QImage sw(dir + file(s.name, language(), true) + u".png"_s);
        ASSERT_FALSE(hw.isNull() || sw.isNull()) << qPrintable(s.name);
        ASSERT_EQ(hw.size(), sw.size()) << qPrintable(s.name);
        // The dim colour (or the plain background) at the window's right margin.
        const QPoint margin(hw.width() - 6, hw.height() / 2);
        const QColor a = hw.pixelColor(margin), b = sw.pixelColor(margin);
        EXPECT_LE(std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()), 12)
            << qPrintable(s.name) << ": " << qPrintable(a.name()) << " against " << qPrintable(b.name());
        if (s.panel.isEmpty())
            continue;
        // Along the left and right edges of the panel, from a quarter to three quarters of its
        // height (clear of rounded corners): no column where the two renderers differ in most
        // rows, which is what a line drawn by one of them alone looks like (text beneath the dim
        // differs in a few rows only).
        const int top = s.panel.top() + s.panel.height() / 4, bottom = s.panel.bottom() - s.panel.height() / 4;
        for (int x : {s.panel.left() - 1, s.panel.left(), s.panel.left() + 1, s.panel.right() - 1, s.panel.right(),
                      s.panel.right() + 1}) {
            int differing = 0;
            for (int y = top; y < bottom; ++y) {
                if (!hw.rect().contains(x, y))
                    continue;
                const QColor p = hw.pixelColor(x, y), q = sw.pixelColor(x, y);
                differing += std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                                       std::abs(p.blue() - q.blue())})
                             > 24;
            }
            EXPECT_LE(differing * 2, bottom - top) << qPrintable(s.name) << ": a line at x " << x << " in " << differing
                                                   << " of " << bottom - top << " rows";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, OverlaysRendererTest, ::testing::Values("en", "ru"));

} // namespace
