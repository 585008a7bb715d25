/*
 * Gives the sync tests a ready library: builders for track and playlist records, and a fixture
 * that joins a test app, a fake clock, a storage in "music/s" and the sync side working on its
 * library controller. A test calls open() first, which writes the records, selects the storage and
 * waits for the load. It then calls operations on the sync side and reads the outcome through
 * stored(), which opens a connection of its own, or through the controller's state.
 */
#pragma once

#include "app/app_test_helpers.h"
#include "platform/fake_clock.h"
#include "services/library/library_database.h"
#include "state/library_controller.h"
#include "state/library_sync_side.h"
#include "state/storage_controller.h"
#include "support/wait.h"

#include <QDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace ondrel::test {

using namespace Qt::StringLiterals;

// A library controller that never scans: the tests decide what the database holds.
class UnscannedLibraryController : public state::LibraryController
{
public:
    using LibraryController::LibraryController;

protected:
    // Forced or not, a request ends at once, so the seeded records stay as written even when their
    // files are missing.
    QCoro::Task<> scanIfNeeded(bool) override { co_return; }
};

// The fake clock's time during the operations: 2023-11-14T22:13:20.123Z.
inline constexpr qint64 kNowMs = 1'700'000'000'123;
// The time is kept in microseconds, hence the factor 1000. Tests that advance the clock compare
// with kNow plus the same step.
inline const models::Timestamp kNow = models::timestampFromMicros(kNowMs * 1000);
// Earlier than kNow, so a time written by an operation differs from a seeded one.
inline const models::Timestamp kOld = models::timestampFromMicros(1'600'000'000'000'000);

inline const QString kU1 = u"11111111-1111-4111-8111-111111111111"_s;
inline const QString kU2 = u"22222222-2222-4222-8222-222222222222"_s;
inline const QString kU3 = u"33333333-3333-4333-8333-333333333333"_s;
inline const QString kP1 = u"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa"_s;
inline const QString kP2 = u"bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb"_s;

// A valid content hash made of one repeated hexadecimal digit.
inline QString hashOf(char digit) { return QString(64, QLatin1Char(digit)); }

// The hash is taken as given, without a check, so tests can seed malformed ones. hasLocalFile is
// merely the record's claim: it creates no file, and a test may set it for a file that does not
// exist.
inline models::Track track(qint64 id, const QString &path, const QString &uid,
                           std::optional<QString> hash = std::nullopt, bool hasLocalFile = true)
{
    models::Track t;
    t.id = id;
    t.path = path;
    t.title = path;
    t.trackUid = uid;
    t.addedAt = models::timestampFromMicros(id * 1'000'000); // higher id: newer
    t.modifiedAt = kOld;
    t.contentSha256 = std::move(hash);
    t.hasLocalFile = hasLocalFile;
    return t;
}

// Id 6 gives "P6", created 6 seconds after 1970 and so listed ahead of "P5" when the newest comes
// first.
inline models::Playlist playlist(qint64 id, const QString &uid, QList<models::PlaylistEntry> entries)
{
    models::Playlist p;
    p.id = id;
    p.name = u"P"_s + QString::number(id);
    p.playlistUid = uid;
    p.createdAt = models::timestampFromMicros(id * 1'000'000);
    p.updatedAt = kOld;
    p.entries = std::move(entries);
    return p;
}

// The selected storage "music/s" of a test app, its library controller and the sync side on it.
class LibrarySyncTest : public ::testing::Test
{
protected:
    // Declared before the app, so the clock is still there while the app and its controllers are
    // destroyed.
    platform::FakeClock clock;
    TestApp app;
    // The initializer uses app, so this must stay declared after it.
    QString folder = app.home.file(u"music/s"_s);
    // Built from the library controller that the app's container holds. As the last member it is
    // destroyed first, before that controller.
    std::unique_ptr<state::LibrarySyncSide> sync;

    LibrarySyncTest()
    {
        // Both overrides must precede the first read of a controller, which happens through
        // storages() and library() just below.
        app.container->overrideWithValue<platform::Clock>(state::clockProvider, clock);
        app.container->overrideWithFactory(state::libraryControllerProvider, [](auto &c) {
            return std::make_shared<UnscannedLibraryController>(c.read(state::storageControllerProvider),
                                                                c.read(state::clockProvider));
        });
        EXPECT_TRUE(waitUntil([this] { return !storages().state().isLoading; }));
        sync = std::make_unique<state::LibrarySyncSide>(library());
    }

    state::StorageController &storages() { return app.container->read(state::storageControllerProvider); }
    state::LibraryController &library() { return app.container->read(state::libraryControllerProvider); }
    const state::LibraryState &state() { return library().state(); }

    // Selects the storage with these records in its database (linked to "vault-1" when asked)
    // and waits until it is loaded; the clock then reads kNow.
    models::StorageInfo open(const QList<models::Track> &tracks, const QList<models::Playlist> &playlists = {},
                             bool linked = true)
    {
        EXPECT_TRUE(QDir().mkpath(folder));
        {
            services::LibraryDatabase db;
            db.openDatabase(folder);
            // Everything is seeded in a single write with one track writer; one test passes 5000
            // tracks through here. The writer lives inside the callback, so it ends before the
            // write does.
            db.write([&] {
                services::LibraryDatabase::TrackWriter writer(db);
                for (const models::Track &t : tracks)
                    writer.put(t);
                for (const models::Playlist &p : playlists)
                    db.putPlaylist(p);
            });
        }
        const models::StorageInfo storage{QUuid::createUuid().toString(QUuid::WithoutBraces), folder, u"s"_s, false,
                                          std::nullopt};
        await(storages().addStorage(storage));
        if (linked)
            await(storages().linkStorageToVault(storage.id, u"vault-1"_s));
        // Waits until the library's own state shows the folder and the vault link. The exact timer
        // count is part of the condition, so a change in the number of timers the controllers keep
        // on the clock makes this wait run out.
        EXPECT_TRUE(waitUntil([&] {
            return state().storage && state().storage->path == folder
                   && state().storage->linkedVaultId == (linked ? std::optional(u"vault-1"_s) : std::nullopt)
                   && clock.activeTimerCount() == 1;
        }));
        // Moved only after the load, so that kNow marks what the tested operations write.
        clock.setNow(QDateTime::fromMSecsSinceEpoch(kNowMs, Qt::UTC));
        return *state().storage;
    }

    // What another connection reads from the storage's database.
    template <typename Read>
    auto stored(Read read)
    {
        // The connection ends with the call, so the reader must return values that do not point
        // into the database.
        services::LibraryDatabase db;
        db.openDatabase(folder);
        return read(db);
    }
    QList<models::Track> storedTracks()
    {
        return stored([](services::LibraryDatabase &db) { return db.allTracks(); });
    }
    // Empty when no track has this uid. Tests that use the result directly rely on the track being
    // there.
    std::optional<models::Track> storedTrack(const QString &uid)
    {
        return stored([&](services::LibraryDatabase &db) { return db.trackByUid(uid); });
    }
    QList<models::Playlist> storedPlaylists()
    {
        return stored([](services::LibraryDatabase &db) { return db.playlistsNewestFirst(); });
    }

    // Everything the database holds, to prove that an operation changed nothing.
    struct Contents
    {
        QList<models::Track> tracks;
        QList<models::Playlist> playlists;
        QList<models::OutboxEntry> outbox;
        // Compares the three lists element by element and in order, so a mere reordering counts as
        // a change as well.
        bool operator==(const Contents &) const = default;
    };
    Contents contents(const QString &storageId)
    {
        // All three lists come from the same connection, but the outbox is limited to the given
        // storage.
        return stored([&](services::LibraryDatabase &db) {
            return Contents{db.allTracks(), db.playlistsNewestFirst(), db.outboxOfStorage(storageId)};
        });
    }
};

} // namespace ondrel::test
