#pragma once

// The whole application window on the home screen of a storage seeded through the library
// database: titled tracks (newest first) with generated PNG covers, and playlists. Playback
// is the home screen's recording stand-in, so a test says what is loaded and playing.
#include "../home/home_test_helpers.h"
#include "screen_test_helpers.h"
#include "screens/home/home_playback_actions.h"
#include "screens/home/home_view_model.h"
#include "services/library/library_database.h"

#include <QDir>
#include <QPainter>
#include <QUuid>

namespace ondrel::test {

class SeededHomeWindowTest : public AppWindowTest
{
protected:
    // A storage folder with `trackCount` tracks ("Track 1" is the newest; every fourth has no
    // cover) and `playlistCount` playlists of the first three tracks; added and selected.
    void seed(int trackCount, int playlistCount)
    {
        const QString path = app.home.file(QStringLiteral("music/Seeded"));
        QDir().mkpath(path + QStringLiteral("/.ondrel/covers"));
        services::LibraryDatabase db;
        db.openDatabase(path);
        const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
        QList<models::Track> tracks;
        for (int i = 0; i < trackCount; ++i) {
            models::Track t;
            t.title = QStringLiteral("Track %1").arg(i + 1);
            t.artist = QStringLiteral("Artist %1").arg(i % 5 + 1);
            t.path = QStringLiteral("album/%1.mp3").arg(i, 4, 10, QLatin1Char('0'));
            t.trackUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            t.addedAt = now - std::chrono::seconds(i);
            t.modifiedAt = now;
            if (i % 4 != 3) {
                const QString cover = QStringLiteral(".ondrel/covers/c%1.png").arg(i);
                QImage image(128, 128, QImage::Format_RGB32);
                image.fill(QColor::fromHsv((i * 47) % 360, 150, 210));
                QPainter(&image).fillRect(32, 32, 64, 64, QColor::fromHsv((i * 47 + 180) % 360, 200, 120));
                image.save(path + QLatin1Char('/') + cover);
                t.artworkPath = cover;
            }
            tracks.append(t);
        }
        trackIds = db.putTracks(tracks);
        QList<models::Playlist> playlists;
        for (int k = 0; k < playlistCount; ++k) {
            models::Playlist p;
            p.name = QStringLiteral("Playlist %1").arg(k + 1);
            p.playlistUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            p.createdAt = p.updatedAt = now - std::chrono::seconds(k);
            for (int e = 0; e < 3 && e < trackIds.size(); ++e)
                p.entries.append({now, trackIds[e], std::nullopt});
            playlists.append(p);
        }
        db.putPlaylists(playlists);
        db.closeDatabase();

        storages = &app.container->read(state::storageControllerProvider);
        ASSERT_TRUE(waitUntil([&] { return !storages->state().isLoading; }));
        models::StorageInfo info;
        info.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        info.path = path;
        info.name = QDir(path).dirName();
        storages->storageService().ensureStorageDirectory(path);
        await(storages->addStorage(info));
    }

    // Shows the window in `language` on the home screen with every track listed.
    void start(const QString &language, int trackCount)
    {
        app.container->overrideWithFactory(screens::homePlaybackProvider,
                                           [p = playback](state::ProviderContainer &) { return p; });
        ASSERT_NO_FATAL_FAILURE(showWindow(language));
        ASSERT_TRUE(waitUntil([&] { return find("homeScreen") != nullptr; }));
        vm = find("homeScreen")->property("viewModel").value<screens::HomeViewModel *>();
        ASSERT_NE(vm, nullptr);
        ASSERT_TRUE(waitUntil([&] { return vm->tracks()->totalCount() == trackCount; }));
        settle();
    }

    void setLanguage(const QString &code)
    {
        await(app.container->read(state::localeControllerProvider).setLocaleCode(code));
        settle();
    }

    // The visible items named `name` in the window, popups included.
    QList<QQuickItem *> visibleItems(const QString &name)
    {
        QList<QQuickItem *> items;
        collectVisibleItems(windowRootItem(window), name, items);
        return items;
    }

    QList<qint64> trackIds; // in the order seeded: the first is the newest
    std::shared_ptr<RecordingPlayback> playback = std::make_shared<RecordingPlayback>();
    screens::HomeViewModel *vm = nullptr;
};

} // namespace ondrel::test
