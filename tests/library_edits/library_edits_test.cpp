/*
 * Runs playlist and track edits through the library controller against a real database and real
 * files under the test app's home. Each test calls open(), which seeds the database through a
 * connection of its own, selects the storage, waits for the load and then moves the fake clock to
 * the edit time. After the awaited edits a test compares the controller's in-memory state, what a
 * fresh connection reads back, the files on disk and the outbox. The outbox holds the changes
 * meant for a linked vault, so its exact text and order are part of what is checked.
 */
#include "app/app_test_helpers.h"
#include "platform/fake_clock.h"
#include "platform/native_file_name.h"
#include "services/library/library_context_store.h"
#include "services/library/library_database.h"
#include "services/sqlite/sqlite_connection.h"
#include "state/library_controller.h"
#include "state/storage_controller.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using ondrel::models::LibraryContext;
using ondrel::models::OutboxEntry;
using ondrel::models::OutboxStatus;
using ondrel::models::PlaybackScope;
using ondrel::models::Playlist;
using ondrel::models::PlaylistEntry;
using ondrel::models::StorageInfo;
using ondrel::models::Timestamp;
using ondrel::models::timestampFromMicros;
using ondrel::models::Track;
using ondrel::platform::FakeClock;
using ondrel::services::LibraryContextStore;
using ondrel::services::LibraryDatabase;
using ondrel::state::LibraryController;
using ondrel::state::LibraryState;
using ondrel::state::StorageController;
using ondrel::test::await;
using ondrel::test::waitUntil;

namespace {

// The scan replaced by counters; the internal operation the sync side uses made reachable.
class EditableLibraryController : public LibraryController
{
public:
    using LibraryController::LibraryController;
    using LibraryController::removeTracksFromPlaylists;
    // Grows by one for each forced scan request. The deletion tests expect 1 after a deletion that
    // went through, even partly, and 0 when the database write failed.
    int forcedScans = 0;

protected:
    // Nothing is awaited here, so the caller goes on at once and no scan touches the seeded
    // records, many of which name files that do not exist on disk.
    QCoro::Task<> scanIfNeeded(bool force) override
    {
        if (force)
            ++forcedScans;
        co_return;
    }
};

// The fake clock's time during the edits: 2023-11-14T22:13:20.123Z.
constexpr qint64 kEditMs = 1'700'000'000'123;
// Milliseconds times 1000 gives microseconds: 1'700'000'000'123'000. The odd 123 ms shows that the
// fraction of a second survives storing.
const Timestamp kEditTime = timestampFromMicros(kEditMs * 1000);
// The same instant as the outbox payloads spell it, in UTC with three decimals. It must change
// together with kEditMs.
const QString kEditText = u"2023-11-14T22:13:20.123Z"_s;
// Lies years before the edit time, so an updatedAt that still equals it proves that an edit left
// the playlist's timestamp alone.
const Timestamp kOld = timestampFromMicros(1'600'000'000'000'000);

const QString kU1 = u"11111111-1111-4111-8111-111111111111"_s;
const QString kU2 = u"22222222-2222-4222-8222-222222222222"_s;
const QString kU3 = u"33333333-3333-4333-8333-333333333333"_s;
const QString kP1 = u"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa"_s;
const QString kP2 = u"bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb"_s;

// Builds a record without touching the disk; a test that needs the file writes it separately. The
// id also sets the age: track 3 was added 3 seconds after 1970, track 1 after 1 second, so
// newest-first lists give 3 before 1.
Track track(qint64 id, const QString &path, const QString &uid)
{
    Track t;
    t.id = id;
    t.path = path;
    t.title = path;
    t.trackUid = uid;
    t.addedAt = timestampFromMicros(id * 1'000'000); // higher id: newer
    return t;
}

// Id 4 gives the name "P4" and a creation 4 seconds after 1970, which puts playlist 5 ahead of it
// in newest-first lists. The old updatedAt makes an edit's new timestamp stand out.
Playlist playlist(qint64 id, const QString &uid, QList<PlaylistEntry> entries)
{
    Playlist p;
    p.id = id;
    p.name = u"P"_s + QString::number(id);
    p.playlistUid = uid;
    p.createdAt = timestampFromMicros(id * 1'000'000);
    p.updatedAt = kOld;
    p.entries = std::move(entries);
    return p;
}

// Without a uid the entry knows its track by the local id alone. The old time tells seeded entries
// from those an edit adds, which carry kEditTime.
PlaylistEntry entry(qint64 trackId, std::optional<QString> uid = std::nullopt) { return {kOld, trackId, uid}; }

// Declared ahead of their definitions because the fixture's expectOnlySecondDeleted() already
// calls both.
QStringList payloads(const QList<OutboxEntry> &entries);
QList<qint64> ids(const QList<Track> &tracks);

// One test app with one storage per test. The clock is declared before the app, so it is destroyed
// after it and outlives the container that hands it out.
class LibraryEditsTest : public ::testing::Test
{
protected:
    FakeClock clock;
    ondrel::test::TestApp app;
    // Counts the controller's state signals since open() last reset it. A value of 0 after an edit
    // shows that listeners were told of no change.
    int emitted = 0;

    LibraryEditsTest()
    {
        // Both overrides stand before the first read of a controller below; a controller built
        // earlier would not have the fake clock or the replaced scan.
        app.container->overrideWithValue<ondrel::platform::Clock>(ondrel::state::clockProvider, clock);
        app.container->overrideWithFactory(ondrel::state::libraryControllerProvider, [](auto &c) {
            return std::make_shared<EditableLibraryController>(c.read(ondrel::state::storageControllerProvider),
                                                               c.read(ondrel::state::clockProvider));
        });
        // The storage list must have finished loading before open() adds to it.
        EXPECT_TRUE(waitUntil([this] { return !storages().state().isLoading; }));
        // Reading the controller here also creates it. Passing it as the context object ends the
        // connection together with it.
        QObject::connect(&library(), &LibraryController::stateChanged, &library(), [this] { ++emitted; });
    }

    StorageController &storages() { return app.container->read(ondrel::state::storageControllerProvider); }
    EditableLibraryController &library()
    {
        // The cast holds because the factory in the constructor builds exactly this type. Without
        // that override it would be undefined behaviour.
        return static_cast<EditableLibraryController &>(app.container->read(ondrel::state::libraryControllerProvider));
    }
    const LibraryState &state() { return library().state(); }

    // Selects a storage "s" whose database holds these records (linked to "vault-1" when
    // asked), waits until it is loaded, then sets the clock to the edit time.
    StorageInfo open(const QList<Track> &tracks, const QList<Playlist> &playlists, bool linked,
                     const LibraryContext &context = {})
    {
        // stored() and the files the tests write under "music/s" rely on this same folder.
        const QString path = app.home.file(u"music/s"_s);
        EXPECT_TRUE(QDir().mkpath(path));
        {
            // The block ends the seeding database object before the controller is given the
            // storage.
            LibraryDatabase db;
            db.openDatabase(path);
            for (const Track &t : tracks)
                db.putTrack(t);
            for (const Playlist &p : playlists)
                db.putPlaylist(p);
        }
        // Saved before the storage is selected, because the controller picks the context up while
        // loading; the test of the deleted scope depends on it.
        LibraryContextStore().save(path, context);
        // A new id for each call. The storage starts without a vault, since linking is a separate
        // step below.
        const StorageInfo storage{QUuid::createUuid().toString(QUuid::WithoutBraces), path, u"s"_s, false,
                                  std::nullopt};
        await(storages().addStorage(storage));
        if (linked)
            await(storages().linkStorageToVault(storage.id, u"vault-1"_s));
        // Adding the storage does not mean that the library has loaded it, so this waits for the
        // path and the link to show up in the library's own state. It also needs exactly one
        // active timer on the fake clock: a controller change that leaves none, or a second one,
        // makes this wait run out.
        EXPECT_TRUE(waitUntil([&] {
            return state().storage && state().storage->path == path
                   && state().storage->linkedVaultId == (linked ? std::optional(u"vault-1"_s) : std::nullopt)
                   && clock.activeTimerCount() == 1;
        }));
        // Set only after the load, so a kEditTime found later was stamped by the edit and not by
        // opening the storage.
        clock.setNow(QDateTime::fromMSecsSinceEpoch(kEditMs, Qt::UTC));
        // Drops the signals of the load, so tests count those of their edits alone.
        emitted = 0;
        // Taken from the state rather than from the local value above, because the state's copy
        // carries the vault link.
        return *state().storage;
    }

    // What another connection reads from the storage's database.
    template <typename Read>
    auto stored(Read read)
    {
        // A new connection for each read sees what was committed, not what the controller merely
        // holds in memory. The database object ends on return, so the reader has to hand back
        // values that do not point into it.
        LibraryDatabase db;
        db.openDatabase(app.home.file(u"music/s"_s));
        return read(db);
    }
    QList<OutboxEntry> outbox(const StorageInfo &s)
    {
        return stored([&](LibraryDatabase &db) { return db.outboxOfStorage(s.id); });
    }
    QList<Playlist> storedPlaylists()
    {
        return stored([](LibraryDatabase &db) { return db.playlistsNewestFirst(); });
    }
    QList<Track> storedTracks()
    {
        return stored([](LibraryDatabase &db) { return db.tracksNewestFirst(); });
    }

    // Track 1, whose file resisted deletion, stays with its entry and without a
    // "track_delete"; track 2 is gone.
    void expectOnlySecondDeleted(const StorageInfo &s, const QList<Track> &kept)
    {
        // The list deleteTracks() returns names the tracks it could not delete, so an empty list
        // elsewhere means that none was kept.
        EXPECT_EQ(ids(kept), QList<qint64>{1});
        EXPECT_EQ(ids(state().tracks), QList<qint64>{1});
        EXPECT_EQ(ids(storedTracks()), QList<qint64>{1});
        // value(0) gives a default playlist when the list is empty, so a lost playlist fails the
        // comparison instead of reading out of range.
        EXPECT_EQ(state().playlists.value(0).entries, QList<PlaylistEntry>{entry(1, kU1)});
        EXPECT_EQ(payloads(outbox(s)), QStringList{u"track_delete {\"track_uid\":\""_s + kU2 + u"\"}"_s});
        EXPECT_EQ(library().forcedScans, 1);
    }
};

// Joins operation and JSON with a space, as in "playlist_delete {...}", so one comparison covers
// kind, content and order. The JSON is compared as text, which makes the order of its keys count
// too.
QStringList payloads(const QList<OutboxEntry> &entries)
{
    QStringList result;
    for (const OutboxEntry &e : entries)
        result.push_back(e.opType + u' ' + e.payloadJson);
    return result;
}

// Keeps the order and the repeats of the entries, so a comparison checks those as well.
QList<qint64> trackIds(const QList<PlaylistEntry> &entries)
{
    QList<qint64> ids;
    for (const PlaylistEntry &e : entries)
        ids.push_back(e.trackId);
    return ids;
}

QList<qint64> ids(const QList<Track> &tracks)
{
    QList<qint64> result;
    for (const Track &t : tracks)
        result.push_back(t.id);
    return result;
}

TEST_F(LibraryEditsTest, CreatingAPlaylistRecordsItsNameAndTheEntriesWithATrackUid)
{
    const StorageInfo s = open({track(1, u"a.mp3"_s, kU1)}, {}, true);

    await(library().createPlaylist(u"Mix"_s, {1, 99})); // 99: no such track, so no uid

    // An assertion rather than an expectation, because front() on an empty list is undefined.
    ASSERT_EQ(state().playlists.size(), 1);
    const Playlist created = state().playlists.front();
    EXPECT_EQ(created.name, u"Mix"_s);
    // 32 hexadecimal digits and 4 hyphens: a uid without braces.
    EXPECT_EQ(created.playlistUid.size(), 36);
    EXPECT_EQ(created.createdAt, kEditTime);
    EXPECT_EQ(created.updatedAt, kEditTime);
    // The unknown track 99 still gets its entry, without a uid. The outbox check below shows that
    // it yields no "playlist_item_add", as there is no uid to send.
    EXPECT_EQ(created.entries, (QList<PlaylistEntry>{{kEditTime, 1, kU1}, {kEditTime, 99, std::nullopt}}));
    EXPECT_EQ(storedPlaylists(), state().playlists);

    const QList<OutboxEntry> ops = outbox(s);
    const QString uid = created.playlistUid;
    // The playlist comes before its entry, so whoever replays the records in order meets the
    // playlist first.
    EXPECT_EQ(payloads(ops), (QStringList{u"playlist_upsert {\"playlist_uid\":\""_s + uid + u"\",\"name\":\"Mix\"}"_s,
                                          u"playlist_item_add {\"playlist_uid\":\""_s + uid + u"\",\"track_uid\":\""_s
                                              + kU1 + u"\",\"added_at\":\""_s + kEditText + u"\"}"_s}));
    for (const OutboxEntry &e : ops) {
        EXPECT_EQ(e.localStorageId, s.id);
        EXPECT_EQ(e.vaultId, u"vault-1"_s);
        EXPECT_EQ(e.createdAt, kEditTime);
        EXPECT_EQ(e.status, OutboxStatus::pending);
        EXPECT_EQ(e.attempts, 0);
        EXPECT_EQ(e.lastAttemptAt, std::nullopt);
    }
}

TEST_F(LibraryEditsTest, EditsOfAStorageWithoutAVaultChangeTheLibraryAndRecordNothing)
{
    // Only track 2 has a file here, as it is the one this test deletes.
    app.home.write(u"music/s/b.mp3"_s, "audio");
    const StorageInfo s =
        open({track(1, u"a.mp3"_s, kU1), track(2, u"b.mp3"_s, kU2)}, {playlist(4, kP1, {entry(1, kU1)})}, false);

    await(library().createPlaylist(u"New"_s, {1}));
    await(library().renamePlaylist(4, u"Renamed"_s));
    await(library().addTracksToPlaylist(4, {2}));
    await(library().removeTracksFromPlaylist(4, {1}));
    EXPECT_TRUE(await(library().deleteTracks({2})).isEmpty());
    ASSERT_EQ(state().playlists.size(), 2);
    // The list is newest first: the new playlist was created at the edit time, playlist 4 just 4
    // seconds after 1970, so the new one is in front.
    const qint64 created = state().playlists.front().id;
    await(library().deletePlaylists({created}));

    ASSERT_EQ(state().playlists.size(), 1);
    EXPECT_EQ(state().playlists.front().name, u"Renamed"_s);
    // Entry 1 went with the explicit removal, and entry 2, added in between, went when its track
    // was deleted.
    EXPECT_TRUE(state().playlists.front().entries.isEmpty());
    EXPECT_EQ(ids(state().tracks), QList<qint64>{1});
    EXPECT_FALSE(app.home.exists(u"music/s/b.mp3"_s));
    EXPECT_EQ(storedPlaylists(), state().playlists);
    // The same calls leave records in the tests with a linked storage; here the missing vault is
    // the difference.
    EXPECT_TRUE(outbox(s).isEmpty());
}

TEST_F(LibraryEditsTest, RenamingStoresTheNameAsGivenAndRecordsIt)
{
    const StorageInfo s = open({}, {playlist(4, kP1, {})}, true);

    // No playlist has id 9: the call returns without an error and without a signal.
    await(library().renamePlaylist(9, u"Nobody"_s));
    EXPECT_EQ(emitted, 0);

    // Leading, trailing and doubled spaces have to come through unchanged in the state, the
    // database and the payload, so nothing on the way may trim the name.
    await(library().renamePlaylist(4, u" Road  Trip "_s));
    const Playlist renamed = state().playlists.value(0);
    EXPECT_EQ(renamed.name, u" Road  Trip "_s);
    EXPECT_EQ(renamed.updatedAt, kEditTime);
    EXPECT_EQ(storedPlaylists(), state().playlists);
    EXPECT_EQ(payloads(outbox(s)),
              QStringList{u"playlist_upsert {\"playlist_uid\":\""_s + kP1 + u"\",\"name\":\" Road  Trip \"}"_s});
}

TEST_F(LibraryEditsTest, AddingAppendsOnlyTracksThePlaylistDoesNotHold)
{
    const StorageInfo s = open({track(1, u"a.mp3"_s, kU1), track(2, u"b.mp3"_s, kU2), track(3, u"c.mp3"_s, kU3)},
                               {playlist(4, kP1, {entry(1, kU1)})}, true);

    // The playlist already holds track 1, so the call must do nothing at all: no signal, no new
    // updatedAt, no outbox record.
    await(library().addTracksToPlaylist(4, {1}));
    EXPECT_EQ(emitted, 0);
    EXPECT_EQ(storedPlaylists().value(0).updatedAt, kOld);
    EXPECT_TRUE(outbox(s).isEmpty());

    // Track 1 is skipped; 3 and 2 are appended in the order given, not by id. Two entries are
    // added, so two records follow, without a "playlist_upsert" because the name did not change.
    await(library().addTracksToPlaylist(4, {3, 1, 2}));
    const Playlist p = state().playlists.value(0);
    EXPECT_EQ(p.entries, (QList<PlaylistEntry>{entry(1, kU1), {kEditTime, 3, kU3}, {kEditTime, 2, kU2}}));
    EXPECT_EQ(p.updatedAt, kEditTime);
    EXPECT_EQ(storedPlaylists(), state().playlists);
    const QString item = u"playlist_item_add {\"playlist_uid\":\""_s + kP1 + u"\",\"track_uid\":\""_s;
    const QString at = u"\",\"added_at\":\""_s + kEditText + u"\"}"_s;
    EXPECT_EQ(payloads(outbox(s)), (QStringList{item + kU3 + at, item + kU2 + at}));
}

TEST_F(LibraryEditsTest, RemovingATrackRemovesEveryEntryOfItAndRecordsEach)
{
    // Track 1 is held twice by id and once more by uid only (an entry from before a re-scan).
    const StorageInfo s = open({track(1, u"a.mp3"_s, kU1), track(2, u"b.mp3"_s, kU2)},
                               {playlist(4, kP1, {entry(1, kU1), entry(2, kU2), entry(1, kU1), entry(77, kU1)})}, true);

    // The call names id 1 only. The entry with id 77 goes as well because it carries kU1, the uid
    // of track 1, which leaves entry 2 out of four.
    await(library().removeTracksFromPlaylist(4, {1}));

    const Playlist p = state().playlists.value(0);
    EXPECT_EQ(p.entries, QList<PlaylistEntry>{entry(2, kU2)});
    EXPECT_EQ(p.updatedAt, kEditTime);
    EXPECT_EQ(storedPlaylists(), state().playlists);
    const QString remove =
        u"playlist_item_remove {\"playlist_uid\":\""_s + kP1 + u"\",\"track_uid\":\""_s + kU1 + u"\"}"_s;
    // One record for each removed entry, although the three are identical.
    EXPECT_EQ(payloads(outbox(s)), (QStringList{remove, remove, remove}));
}

TEST_F(LibraryEditsTest, DeletingThePlaylistOfTheScopeSetsTheSavedScopeToAllTracks)
{
    LibraryContext context;
    context.scope = PlaybackScope::ofPlaylist(4);
    const StorageInfo s = open({}, {playlist(4, kP1, {}), playlist(5, kP2, {})}, true, context);
    // Makes sure that the saved scope was really loaded; otherwise the check for all tracks below
    // could pass without any change.
    ASSERT_EQ(state().context.scope.playlistId, 4);

    // Id 42 matches no playlist: it is passed over, does not stop the deletion of 4 and gets no
    // record.
    await(library().deletePlaylists({4, 42}));

    ASSERT_EQ(state().playlists.size(), 1);
    EXPECT_EQ(state().playlists.front().id, 5);
    EXPECT_EQ(state().context.scope, PlaybackScope::allTracks());
    // Reads the saved context again, since a scope reset in memory alone would bring the deleted
    // playlist back on the next load.
    EXPECT_EQ(LibraryContextStore().load(s.path).scope, PlaybackScope::allTracks());
    EXPECT_EQ(payloads(outbox(s)), QStringList{u"playlist_delete {\"playlist_uid\":\""_s + kP1 + u"\"}"_s});
}

TEST_F(LibraryEditsTest, DeletingTracksRemovesFilesAndEntriesAndRecordsOnlyTheDeletions)
{
    app.home.write(u"music/s/a.mp3"_s, "audio");
    app.home.write(u"music/s/c.mp3"_s, "audio");
    app.home.write(u"music/s/.ondrel/covers/a.jpg"_s, "cover");
    Track a = track(1, u"a.mp3"_s, kU1);
    a.artworkPath = u".ondrel/covers/a.jpg"_s;
    const Track b = track(2, u"b.mp3"_s, kU2); // its file is already gone
    const Track c = track(3, u"c.mp3"_s, kU3);
    const StorageInfo s =
        open({a, b, c}, {playlist(4, kP1, {entry(1, kU1), entry(3, kU3)}), playlist(5, kP2, {entry(2, kU2)})}, true);

    // A file that is already missing counts as deleted, so track 2 is not reported as kept.
    EXPECT_TRUE(await(library().deleteTracks({1, 2})).isEmpty());

    EXPECT_FALSE(app.home.exists(u"music/s/a.mp3"_s));
    EXPECT_TRUE(app.home.exists(u"music/s/c.mp3"_s));
    // The cover stays although the track that named it is gone; deleting a track takes away its
    // audio file alone.
    EXPECT_TRUE(app.home.exists(u"music/s/.ondrel/covers/a.jpg"_s));
    // Hidden files are listed too, so a leftover from the deletion would show up here. The
    // ".ondrel" folder does not appear, because only files are asked for.
    EXPECT_EQ(QDir(s.path).entryList(QDir::Files | QDir::Hidden), QStringList{u"c.mp3"_s});
    EXPECT_EQ(ids(state().tracks), QList<qint64>{3});
    EXPECT_EQ(storedTracks(), state().tracks);

    ASSERT_EQ(state().playlists.size(), 2); // newest first: 5, 4
    EXPECT_TRUE(state().playlists[0].entries.isEmpty());
    EXPECT_EQ(state().playlists[1].entries, QList<PlaylistEntry>{entry(3, kU3)});
    // Losing entries through a track deletion does not count as an edit of the playlist: updatedAt
    // stays, and no "playlist_item_remove" is recorded.
    EXPECT_EQ(state().playlists[0].updatedAt, kOld);
    EXPECT_EQ(state().playlists[1].updatedAt, kOld);
    EXPECT_EQ(storedPlaylists(), state().playlists);

    // Newest first, as the library lists them.
    EXPECT_EQ(payloads(outbox(s)), (QStringList{u"track_delete {\"track_uid\":\""_s + kU2 + u"\"}"_s,
                                                u"track_delete {\"track_uid\":\""_s + kU1 + u"\"}"_s}));
    EXPECT_EQ(library().forcedScans, 1);
}

TEST_F(LibraryEditsTest, ATrackWhoseFileCannotBeDeletedStaysInTheLibrary)
{
    // The track's path names a folder: nothing a track deletion may remove.
    app.home.write(u"music/s/a.mp3/inside.txt"_s, "kept");
    app.home.write(u"music/s/b.mp3"_s, "audio");
    const StorageInfo s = open({track(1, u"a.mp3"_s, kU1), track(2, u"b.mp3"_s, kU2)},
                               {playlist(4, kP1, {entry(1, kU1), entry(2, kU2)})}, true);

    // Track 1 fails and track 2 succeeds in the same call: one failure must neither stop the other
    // deletion nor undo it.
    const QList<Track> kept = await(library().deleteTracks({1, 2}));

    EXPECT_EQ(app.home.read(u"music/s/a.mp3/inside.txt"_s), "kept");
    EXPECT_FALSE(app.home.exists(u"music/s/b.mp3"_s));
    expectOnlySecondDeleted(s, kept);
}

TEST_F(LibraryEditsTest, ATrackFileInAReadOnlyFolderStaysInTheLibrary)
{
    // The permission bits do not hold root back, so the deletion would succeed and the test would
    // prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may delete files in a read-only folder";
    app.home.write(u"music/s/locked/a.mp3"_s, "audio");
    app.home.write(u"music/s/b.mp3"_s, "audio");
    const StorageInfo s = open({track(1, u"locked/a.mp3"_s, kU1), track(2, u"b.mp3"_s, kU2)},
                               {playlist(4, kP1, {entry(1, kU1), entry(2, kU2)})}, true);
    const QString locked = app.home.file(u"music/s/locked"_s);
    // Removing a file needs write permission on its folder, not on the file. Read and execute
    // stay, so the file can still be found.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);

    const QList<Track> kept = await(library().deleteTracks({1, 2}));
    // Given back before any check, so that the folder can be emptied again even if a check fails.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_EQ(app.home.read(u"music/s/locked/a.mp3"_s), "audio");
    expectOnlySecondDeleted(s, kept);
}

TEST_F(LibraryEditsTest, DeletingATrackNeverDeletesAFileOutsideTheStorage)
{
    // Stored paths that lead out of the storage: climbing with "..", and absolute.
    app.home.write(u"music/outside.mp3"_s, "not ours");
    app.home.write(u"elsewhere/b.mp3"_s, "not ours either");
    app.home.write(u"music/s/c.mp3"_s, "audio");
    // Seen from "music/s", "sub/.." leads back to "s" and the next ".." to "music", which makes
    // the first path "music/outside.mp3". The second path is absolute and has nothing to do with
    // the storage folder.
    const StorageInfo s = open({track(1, u"sub/../../outside.mp3"_s, kU1),
                                track(2, app.home.file(u"elsewhere/b.mp3"_s), kU2), track(3, u"c.mp3"_s, kU3)},
                               {}, false);

    // The records of tracks 1 and 2 go although their files are left alone, and neither is
    // reported as kept.
    EXPECT_TRUE(await(library().deleteTracks({1, 2, 3})).isEmpty());

    EXPECT_EQ(app.home.read(u"music/outside.mp3"_s), "not ours");
    EXPECT_EQ(app.home.read(u"elsewhere/b.mp3"_s), "not ours either");
    // Besides the file's content, the folder must hold nothing new, hidden files included.
    EXPECT_EQ(QDir(app.home.file(u"elsewhere"_s)).entryList(QDir::Files | QDir::Hidden), QStringList{u"b.mp3"_s});
    EXPECT_FALSE(app.home.exists(u"music/s/c.mp3"_s));
    EXPECT_TRUE(state().tracks.isEmpty());
    EXPECT_TRUE(storedTracks().isEmpty());
    EXPECT_EQ(QDir(s.path).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(LibraryEditsTest, DeletingATrackWhoseNameIsNotUtf8DeletesThatFileOnly)
{
    // Two Latin-1 names from an old drive that differ in one byte, kept as the file system's
    // bytes: the deleted track's file goes, its neighbour stays.
    app.home.write(u"music/s/keep.mp3"_s, "audio");
    // The file calls below take bytes, so the folder's path is turned into the file system's
    // encoding once and the raw names are appended to it.
    const QByteArray folder = QFile::encodeName(app.home.file(u"music/s"_s));
    // In UTF-8 the bytes E9 and E8 each open a longer sequence that a "." cannot continue, so
    // neither name is valid UTF-8.
    for (const char *name : {"/caf\xE9.mp3", "/caf\xE8.mp3"}) {
        // O_EXCL makes the call fail if the name exists, so a file system that treated both names
        // as one would be noticed here.
        const int fd = ::open((folder + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // Gives a string that the database can hold and that still leads back to the exact bytes of
    // the name, which is how the deletion finds the right file.
    const QString gone = ondrel::platform::NativeFileName::decode("caf\xE9.mp3");
    const QString kept = ondrel::platform::NativeFileName::decode("caf\xE8.mp3");
    open({track(1, gone, kU1), track(2, kept, kU2)}, {}, false);

    EXPECT_TRUE(await(library().deleteTracks({1})).isEmpty());

    struct stat status;
    // lstat() returns 0 when the name exists, so a nonzero result means that the file is gone.
    EXPECT_NE(::lstat((folder + "/caf\xE9.mp3").constData(), &status), 0);
    EXPECT_EQ(::lstat((folder + "/caf\xE8.mp3").constData(), &status), 0);
    EXPECT_EQ(ids(storedTracks()), QList<qint64>{2});
    // Qt cannot list or remove such names: the folder is read and emptied by bytes.
    QList<QByteArray> names;
    if (DIR *d = ::opendir(folder.constData())) {
        while (const dirent *e = ::readdir(d))
            if (e->d_type == DT_REG)
                names.push_back(e->d_name);
        ::closedir(d);
    }
    // readdir() promises no order; sorted, "caf..." comes before "keep.mp3".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (QList<QByteArray>{"caf\xE8.mp3", "keep.mp3"})) << "no staged file left";
    ::unlink((folder + "/caf\xE8.mp3").constData());
}

TEST_F(LibraryEditsTest, AFailedDatabaseWritePutsTheFilesBack)
{
    app.home.write(u"music/s/a.mp3"_s, "audio");
    const StorageInfo s = open({track(1, u"a.mp3"_s, kU1)}, {}, true);
    {
        // A second connection plants a trigger that aborts each deletion from the track table, so
        // the write fails after the controller has begun. The block ends this connection before
        // the edit.
        ondrel::services::sqlite::Connection other(app.home.file(u"music/s/.ondrel/db/library.sqlite"_s));
        other.execute("CREATE TRIGGER refuse BEFORE DELETE ON tracks BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    // A copy, because state() returns a reference that would follow any later change.
    const LibraryState before = state();

    EXPECT_ANY_THROW(await(library().deleteTracks({1})));

    // The file is back under its own name with its content, and the next check shows that nothing
    // else was left beside it.
    EXPECT_EQ(app.home.read(u"music/s/a.mp3"_s), "audio");
    EXPECT_EQ(QDir(s.path).entryList(QDir::Files | QDir::Hidden), QStringList{u"a.mp3"_s});
    EXPECT_EQ(state(), before);
    EXPECT_EQ(ids(storedTracks()), QList<qint64>{1});
    EXPECT_TRUE(outbox(s).isEmpty());
    // A deletion that failed and was undone asks for no scan.
    EXPECT_EQ(library().forcedScans, 0);
}

TEST_F(LibraryEditsTest, RemovingTracksFromAllPlaylistsMatchesIdsAndGivenUids)
{
    const StorageInfo s = open(
        {}, {playlist(4, kP1, {entry(1, kU1), entry(8, kU2), entry(9, kU3)}), playlist(5, kP2, {entry(9, kU3)})}, true);

    await(library().removeTracksFromPlaylists({1}, QSet<QString>{kU2}));
    QList<Playlist> playlists = storedPlaylists();
    // Newest first, so this is playlist 5. Its entry matches neither id 1 nor kU2 and stays, and
    // its timestamp is untouched.
    EXPECT_EQ(trackIds(playlists.value(0).entries), QList<qint64>{9});
    EXPECT_EQ(playlists.value(0).updatedAt, kOld);

    // Id 9 occurs in both playlists, id 5 in neither.
    await(library().removeTracksFromPlaylists({9, 5})); // without uids only ids count
    playlists = storedPlaylists();
    EXPECT_TRUE(playlists.value(0).entries.isEmpty());
    // This is playlist 4. It can be empty only if the first call took entry 1 by id and entry 8 by
    // its uid kU2, since this call removes just entry 9.
    EXPECT_TRUE(playlists.value(1).entries.isEmpty());
    // The database changed, yet the controller sent no signal and recorded nothing for the vault,
    // unlike the public edits above.
    EXPECT_EQ(emitted, 0);
    EXPECT_TRUE(outbox(s).isEmpty());
}

} // namespace
