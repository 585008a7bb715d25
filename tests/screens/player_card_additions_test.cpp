// The player card's volume wheel, level and tooltips, and its title as the way to the playing
// track, rendered for real under a virtual X display (screenshots in <build>/screenshots).
#include "component_window.h"

#include <QSignalSpy>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::test::await;

namespace {

class PlayerCardAdditionsTest : public ondrel::test::ComponentWindowTest,
                                public ::testing::WithParamInterface<const char *>
{
protected:
    QString language() const { return QString::fromLatin1(GetParam()); }

    QPoint centreOf(const char *name)
    {
        QQuickItem *item = find(name);
        EXPECT_NE(item, nullptr) << name;
        return item ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint() : QPoint();
    }
    void wheelAt(const QPoint &at, int delta)
    {
        QWheelEvent event(at, window->mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &event);
    }
    // The text of the tooltip shown now, "" when none. Popups live in the overlay: a shown
    // tooltip is a visible popup item owned by a ToolTip.
    QString shownTooltip()
    {
        QList<QQuickItem *> stack{ondrel::test::windowRootItem(window)};
        while (!stack.isEmpty()) {
            QQuickItem *item = stack.takeLast();
            if (item->inherits("QQuickPopupItem") && item->isVisible() && item->parent()
                && item->parent()->inherits("QQuickToolTip"))
                return item->parent()->property("text").toString();
            stack.append(item->childItems());
        }
        return {};
    }
};

TEST_P(PlayerCardAdditionsTest, TheWheelOverTheIconChangesTheVolumeAndShowsTheLevel)
{
    seedTracks(2);
    startUp();
    show(language());
    await(playback().togglePlayPause());
    await(playback().setVolume(0.5));
    settle();
    const QPoint icon = centreOf("volumeButton");
    QTest::mouseMove(window, QPoint(5, 5)); // the pointer may rest there from an earlier window
    QTest::mouseMove(window, icon);
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return find("volumeLevel") != nullptr; }));
    wheelAt(icon, 120);
    wheelAt(icon, 120);
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return view().volume == 0.6; }))
        << view().volume << ", shown " << qPrintable(textOf("volumeLevel"));
    settle();
    const QString expected = language() == u"ru" ? u"60\u00A0%"_s : u"60%"_s;
    EXPECT_EQ(textOf("volumeLevel"), expected);
    // Resting on the icon shows its tooltip, left of it, clear of the panel.
    EXPECT_TRUE(ondrel::test::waitUntil([&] { return !shownTooltip().isEmpty(); }));
    shoot(u"volume-wheel-"_s + language());
    wheelAt(icon, -360);
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return view().volume == 0.45; })) << view().volume;
}

TEST_P(PlayerCardAdditionsTest, EveryIconButtonHasATooltipAndTheTitleAsksForThePlayingTrack)
{
    seedTracks(2);
    startUp();
    show(language());
    await(playback().togglePlayPause());
    settle();
    for (const char *name : {"previousButton", "playPauseButton", "nextButton", "repeatButton", "randButton"}) {
        QTest::mouseMove(window, centreOf(name));
        EXPECT_TRUE(ondrel::test::waitUntil([&] { return !shownTooltip().isEmpty(); })) << name;
        if (std::string(name) == "nextButton") {
            EXPECT_EQ(shownTooltip(), language() == u"ru" ? u"Следующий трек"_s : u"Next track"_s);
            shoot(u"tooltip-next-"_s + language());
        }
        QTest::mouseMove(window, QPoint(5, 5));
        EXPECT_TRUE(ondrel::test::waitUntil([&] { return shownTooltip().isEmpty(); })) << name;
    }
    QQuickItem *card = find("playerCard");
    QSignalSpy titleClicks(card, SIGNAL(titleClicked()));
    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf("playerTitle"));
    EXPECT_EQ(titleClicks.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Languages, PlayerCardAdditionsTest, ::testing::Values("en", "ru"));

} // namespace
