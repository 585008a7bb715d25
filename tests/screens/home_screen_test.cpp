// The home screen rendered for real under a virtual X display, on a library seeded through
// the library database (generated PNG covers in .ondrel/covers). Each test saves screenshots
// to <build>/screenshots for a person to look at.
#include "app/ondrel_app.h"
#include "app/routes.h"
#include "../app/app_test_helpers.h"
#include "screens/home/home_view_model.h"
#include "services/library/library_database.h"
#include "state/library_controller.h"
#include "state/locale_controller.h"
#include "state/storage_controller.h"
#include "state/selection_controller.h"
#include "support/wait.h"
#include "screen_test_helpers.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QUuid>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::screens::HomeViewModel;

namespace {

class HomeScreenTest : public ondrel::test::AppWindowTest
{
protected:
    // A storage folder whose library holds `trackCount` tracks (every third without artist,
    // every fifth without cover) and `playlistCount` playlists.
    QString seedStorage(const QString &name, int trackCount, int playlistCount)
    {
        const QString path = app.home.file(u"music/"_s + name);
        QDir().mkpath(path + u"/.ondrel/covers"_s);
        ondrel::services::LibraryDatabase db;
        db.openDatabase(path);
        const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
        QList<ondrel::models::Track> tracks;
        for (int i = 0; i < trackCount; ++i) {
            ondrel::models::Track t;
            t.title = u"Song %1 — %2"_s.arg(i + 1).arg(i % 2 ? u"Evening light"_s : u"Night drive"_s);
            if (i % 3)
                t.artist = u"Artist %1"_s.arg(i % 17);
            t.path = u"album/%1.mp3"_s.arg(i, 4, 10, QLatin1Char('0'));
            t.trackUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            t.addedAt = now - std::chrono::seconds(i); // the first is the newest
            t.modifiedAt = now;
            if (i % 5) {
                const QString cover = u".ondrel/covers/c%1.png"_s.arg(i);
                QImage image(256, 256, QImage::Format_RGB32);
                image.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
                QPainter p(&image);
                p.fillRect(64, 64, 128, 128, QColor::fromHsv((i * 37 + 180) % 360, 200, 120));
                p.end();
                image.save(path + u"/"_s + cover);
                t.artworkPath = cover;
            }
            tracks.append(t);
        }
        const QList<qint64> ids = db.putTracks(tracks);
        QList<ondrel::models::Playlist> playlists;
        for (int k = 0; k < playlistCount; ++k) {
            ondrel::models::Playlist p;
            p.name = u"Playlist %1"_s.arg(k + 1);
            p.playlistUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            p.createdAt = p.updatedAt = now - std::chrono::seconds(k);
            for (int e = 0; e < (k * 3) % 11 && e < ids.size(); ++e)
                p.entries.append({now, ids[e], std::nullopt});
            playlists.append(p);
        }
        db.putPlaylists(playlists);
        db.closeDatabase();
        return path;
    }

    void addStorage(const QString &path)
    {
        storages = &app.container->read(ondrel::state::storageControllerProvider);
        ASSERT_TRUE(ondrel::test::waitUntil([&] { return !storages->state().isLoading; }));
        ondrel::models::StorageInfo info;
        info.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        info.path = path;
        info.name = QDir(path).dirName();
        storages->storageService().ensureStorageDirectory(path);
        ondrel::test::await(storages->addStorage(info));
    }

    void start(const QString &language = u"en"_s)
    {
        ASSERT_NO_FATAL_FAILURE(showWindow(language));
        ASSERT_TRUE(ondrel::test::waitUntil([&] { return find("homeScreen") != nullptr; }));
        vm = find("homeScreen")->property("viewModel").value<HomeViewModel *>();
        ASSERT_NE(vm, nullptr);
        settle();
    }

    void setLanguage(const QString &code)
    {
        ondrel::test::await(app.container->read(ondrel::state::localeControllerProvider).setLocaleCode(code));
        settle();
    }

    // Covers whose thumbnails finished decoding.
    int readyCovers()
    {
        QList<QQuickItem *> images;
        ondrel::test::collectVisibleItems(window->contentItem(), u"artworkImage"_s, images);
        return int(images.size());
    }
    // The centre of a track row, in window coordinates.
    QPoint trackRowCentre(int row)
    {
        QQuickItem *list = find("trackList");
        const double extent = *vm->trackDrag()->itemExtent();
        const QPointF local(list->width() / 2, extent * row + extent / 2 - list->property("contentY").toDouble());
        return list->mapToScene(local).toPoint();
    }

    HomeViewModel *vm = nullptr;
};

TEST_F(HomeScreenTest, EmptyLibraryInEnglishAndHindi)
{
    addStorage(seedStorage(u"Empty"_s, 0, 0));
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(textOf("trackEmptyText"), u"No tracks yet");
    EXPECT_EQ(textOf("playlistEmptyText"), u"No playlists yet");
    EXPECT_EQ(find("trackSelectionBar"), nullptr);
    EXPECT_EQ(find("clearSearchButton"), nullptr);
    EXPECT_TRUE(find("homeScreen")->property("keyBinding").value<QObject *>()->property("installed").toBool());
    shoot(u"home-empty-en"_s);

    setLanguage(u"hi"_s);
    EXPECT_EQ(textOf("trackEmptyText"), u"अभी कोई ट्रैक नहीं");
    shoot(u"home-empty-hi"_s);
}

TEST_F(HomeScreenTest, TwoHundredTracksWithCoversPageAndScroll)
{
    addStorage(seedStorage(u"Covers"_s, 200, 12));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return vm->tracks()->totalCount() == 200; }));
    EXPECT_EQ(find("trackEmptyText"), nullptr);
    EXPECT_EQ(vm->playlists()->totalCount(), 12);
    // The first page is built; covers decode off the UI thread and show up.
    EXPECT_GE(vm->tracks()->rowCount(), 15);
    EXPECT_TRUE(ondrel::test::waitUntil([&] { return readyCovers() >= 6; }));
    ASSERT_TRUE(vm->trackDrag()->itemExtent().has_value());
    shoot(u"home-tracks-en"_s);

    // Scrolling to the end of the built rows builds the next page.
    QQuickItem *list = find("trackList");
    const int before = vm->tracks()->rowCount();
    list->setProperty("contentY", list->property("contentHeight").toDouble() - list->height());
    settle();
    EXPECT_EQ(vm->tracks()->rowCount(), std::min(200, before + 60));

    // The keyboard focus moves by Control+Down (synthetic events carry no scan code; the view-model decides; the key filter delivers)
    // and a row far down is built and scrolled to the top.
    list->setProperty("contentY", 0);
    for (int k = 0; k < 3; ++k)
        QTest::keyClick(window, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(vm->shownTrackFocus(), 3);
    vm->moveFocus(150 - 3);
    EXPECT_GE(vm->tracks()->rowCount(), 151);
    // Row 150 comes into view: to the top, or as far as the rows built at that moment allowed
    // (the column scrolls after the next frame, with a short animation).
    const double extent = *vm->trackDrag()->itemExtent();
    const auto rowInView = [&] {
        const double y = list->property("contentY").toDouble();
        return y <= 150 * extent + 1 && y + list->height() >= 151 * extent - 1;
    };
    EXPECT_TRUE(ondrel::test::waitUntil(rowInView)) << "contentY " << list->property("contentY").toDouble();
    vm->moveFocus(-150 + 3);
    settle();
    shoot(u"home-tracks-focus-en"_s);

    // Typing a letter with nothing editable focused starts a search.
    QTest::keyClick(window, Qt::Key_N);
    settle();
    EXPECT_EQ(vm->searchText(), u"n");
    EXPECT_NE(find("clearSearchButton"), nullptr);
    for (Qt::Key k : {Qt::Key_I, Qt::Key_G, Qt::Key_H, Qt::Key_T})
        QTest::keyClick(window, k);
    EXPECT_EQ(vm->searchText(), u"night");
    EXPECT_TRUE(ondrel::test::waitUntil([&] { return vm->tracks()->totalCount() > 0; }));
    shoot(u"home-search-en"_s);
    QTest::mouseClick(window, Qt::LeftButton, {}, find("clearSearchButton")->mapToScene({20, 20}).toPoint());
    EXPECT_TRUE(ondrel::test::waitUntil([&] { return vm->tracks()->totalCount() == 200; }));
    EXPECT_EQ(vm->searchText(), u"");

    setLanguage(u"hi"_s);
    shoot(u"home-tracks-hi"_s);
}

// In a window taller than a page of rows, both columns build rows until they are full.
TEST_F(HomeScreenTest, ATallWindowFillsBothColumns)
{
    addStorage(seedStorage(u"Tall"_s, 200, 40));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return vm->tracks()->totalCount() == 200; }));
    window->resize(1100, 1900);
    for (const char *name : {"trackList", "playlistList"}) {
        QQuickItem *list = find(name);
        ASSERT_NE(list, nullptr) << name;
        ASSERT_TRUE(ondrel::test::waitUntil([&] { return list->height() > 20 * 56; })) << name << " " << list->height();
        EXPECT_TRUE(ondrel::test::waitUntil([&] {
            return list->property("contentHeight").toDouble() >= list->height();
        })) << name
            << ": content " << list->property("contentHeight").toDouble() << " in " << list->height();
    }
    EXPECT_GT(vm->tracks()->rowCount(), 15);
    EXPECT_EQ(vm->playlists()->rowCount(), 40);
    shoot(u"home-tall-window-en"_s);
}

TEST_F(HomeScreenTest, LongPressAndDragSelectsTracksAndShowsTheBar)
{
    addStorage(seedStorage(u"Select"_s, 200, 4));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return vm->tracks()->totalCount() == 200; }));
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return vm->trackDrag()->itemExtent().has_value(); }));

    // A long press on row 1, then a drag to row 4: rows 1 to 4 (away from the edge zones,
    // where the column would scroll).
    ASSERT_GT(find("trackList")->height(), 5 * *vm->trackDrag()->itemExtent() + 56);
    QTest::mousePress(window, Qt::LeftButton, {}, trackRowCentre(1));
    // The press becomes a long press once it has been held for the column's interval.
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return vm->trackDrag()->isDragSelecting(); }));
    for (int row = 2; row <= 4; ++row)
        QTest::mouseMove(window, trackRowCentre(row));
    QTest::mouseRelease(window, Qt::LeftButton, {}, trackRowCentre(4));
    settle();
    ASSERT_NE(find("trackSelectionBar"), nullptr);
    EXPECT_EQ(vm->selectedTrackCount(), 4);
    EXPECT_EQ(textOf("trackSelectionCount"), u"4 selected");
    EXPECT_EQ(textOf("addToPlaylistButton"), u"Add to playlist");
    EXPECT_EQ(find("playlistSelectionBar"), nullptr);

    // A tap in selection mode toggles a row.
    QTest::mouseClick(window, Qt::LeftButton, {}, trackRowCentre(0));
    settle();
    EXPECT_EQ(vm->selectedTrackCount(), 5);
    shoot(u"home-selection-en"_s);

    setLanguage(u"hi"_s);
    EXPECT_EQ(textOf("trackSelectionCount"), u"5 चयनित");
    shoot(u"home-selection-hi"_s);

    QTest::mouseClick(window, Qt::LeftButton, {}, find("cancelTrackSelectionButton")->mapToScene({20, 20}).toPoint());
    settle();
    EXPECT_EQ(find("trackSelectionBar"), nullptr);
    EXPECT_FALSE(vm->trackSelectionActive());

    // A long press on a playlist shows the playlist bar, with rename for exactly one.
    vm->longPressPlaylist(0);
    settle();
    EXPECT_NE(find("playlistSelectionBar"), nullptr);
    EXPECT_NE(find("renamePlaylistButton"), nullptr);
    setLanguage(u"en"_s);
    shoot(u"home-playlist-selection-en"_s);
}

TEST_F(HomeScreenTest, DrawerNavigates)
{
    addStorage(seedStorage(u"Drawer"_s, 3, 0));
    ASSERT_NO_FATAL_FAILURE(start());
    auto &router = app.container->read(ondrel::app::routerProvider);
    QTest::mouseClick(window, Qt::LeftButton, {}, find("menuButton")->mapToScene({20, 20}).toPoint());
    settle();
    ASSERT_NE(find("accountEntry"), nullptr);
    EXPECT_EQ(textOf("storageEntry"), u"Drawer");
    shoot(u"home-drawer-en"_s);
    QTest::mouseClick(window, Qt::LeftButton, {}, find("accountEntry")->mapToScene({40, 20}).toPoint());
    settle();
    EXPECT_EQ(router.location(), u"/sync");
    // The screen below keeps existing but no longer takes the keys.
    router.back();
    settle();
    EXPECT_EQ(router.location(), u"/home");
}

// Tab walks only the controls one can see, and each shows its focus on itself: nothing is
// drawn at the window's corner (where the style's ripple put the mark of a focused button).
TEST_F(HomeScreenTest, TabVisitsVisibleControlsAndMarksTheFocusOnThem)
{
    addStorage(seedStorage(u"Tabs"_s, 3, 2));
    ASSERT_NO_FATAL_FAILURE(start());
    const QImage unfocused = window->grabWindow();
    const QRect corner(0, 0, 10, 40); // the margin left of the search bar
    QStringList visited;
    for (int step = 0; step < 6; ++step) {
        QTest::keyClick(window, Qt::Key_Tab);
        settle();
        QQuickItem *item = window->activeFocusItem();
        ASSERT_NE(item, nullptr);
        visited << item->objectName();
        bool shown = item->isVisible() && item->width() > 0 && item->height() > 0;
        for (QQuickItem *up = item; up; up = up->parentItem())
            shown = shown && up->opacity() > 0;
        EXPECT_TRUE(shown) << "step " << step << ": " << item->objectName().toStdString();
        const QRect area = item->mapRectToScene(item->boundingRect()).toAlignedRect();
        EXPECT_TRUE(window->contentItem()->boundingRect().toAlignedRect().contains(area)) << step;
        const QImage now = window->grabWindow();
        EXPECT_EQ(now.copy(corner), unfocused.copy(corner)) << "a mark at the corner at step " << step;
        if (item->property("visualFocus").isValid()) // a button: its mark is on it
            EXPECT_NE(now.copy(area), unfocused.copy(area))
                << item->objectName().toStdString() << " shows no focus mark";
    }
    EXPECT_TRUE(visited.contains(u"searchField"_s)) << visited.join(u' ').toStdString();
    EXPECT_TRUE(visited.contains(u"randButton"_s)) << visited.join(u' ').toStdString();
    EXPECT_TRUE(visited.contains(u"playlistMoreButton"_s)) << visited.join(u' ').toStdString();
}

} // namespace

// Album, track number and duration on the rows, the count in the column's head, and its sort
// menu: "Album" puts each album's tracks in their order. English, then Russian.
TEST_F(HomeScreenTest, AlbumsNumbersCountAndTheSortMenu)
{
    const QString path = seedStorage(u"Albums"_s, 40, 3);
    {
        ondrel::services::LibraryDatabase db;
        db.openDatabase(path);
        QList<ondrel::models::Track> tracks = db.allTracks();
        for (int i = 0; i < tracks.size(); ++i) {
            if (i % 7 == 6)
                continue; // no album, no number
            tracks[i].album = i % 2 ? u"Evening Light"_s : u"Night Drive (Deluxe Edition)"_s;
            tracks[i].trackNumber = i / 2 + 1;
            tracks[i].durationMs = 60'000 + i * 7'919;
        }
        db.putTracks(tracks);
    }
    addStorage(path);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return vm->tracks()->totalCount() == 40; }));
    EXPECT_EQ(textOf("trackCountText"), u"40 tracks");
    shoot(u"home-albums-en"_s);

    QTest::mouseClick(window, Qt::LeftButton, {}, find("trackSortButton")->mapToScene({18, 18}).toPoint());
    settle();
    QQuickItem *albumItem = find("trackSortItem3");
    ASSERT_NE(albumItem, nullptr);
    EXPECT_EQ(ondrel::test::textOfItem(albumItem), u"Album");
    shoot(u"home-sort-menu-en"_s);
    QTest::mouseClick(window, Qt::LeftButton, {}, albumItem->mapToScene({40, 12}).toPoint());
    settle();
    EXPECT_EQ(vm->trackSort(), HomeViewModel::TrackSort::Album);
    const QList<ondrel::models::Track> &rows = vm->tracks()->tracks();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.front().album, u"Evening Light"_s);
    EXPECT_EQ(rows.front().trackNumber, 1);
    EXPECT_EQ(rows.back().album, std::nullopt) << "tracks without an album come last";
    shoot(u"home-sorted-by-album-en"_s);

    setLanguage(u"ru"_s);
    EXPECT_EQ(textOf("trackCountText"), u"40 треков");
    shoot(u"home-sorted-by-album-ru"_s);
    QTest::mouseClick(window, Qt::LeftButton, {}, find("trackSortButton")->mapToScene({18, 18}).toPoint());
    settle();
    EXPECT_EQ(textOf("trackSortItem3"), u"Альбом");
    shoot(u"home-sort-menu-ru"_s);
}
