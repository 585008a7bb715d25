/*
 * Exercises the operations the sync engine needs from the library: the outbox queue, the saved
 * cursors, the inventory of content hashes, the lookup of tracks, the recording of downloads and
 * the first full snapshot. Each test seeds a storage with open(), awaits calls on the sync side
 * and checks the database through a second connection. Inputs that must have no effect, such as
 * malformed hashes and unknown uids, are mixed in with valid ones.
 */
#include "library_sync/library_sync_fixture.h"

#include "models/outbox_entry.h"

#include <QFile>
#include <QSignalSpy>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using ondrel::models::OutboxEntry;
using ondrel::models::Playlist;
using ondrel::models::PlaylistEntry;
using ondrel::models::StorageInfo;
using ondrel::models::SyncStateEntity;
using ondrel::models::timestampFromMicros;
using ondrel::models::Track;
using ondrel::services::LibraryDatabase;
using ondrel::state::LibraryController;
using ondrel::state::LibrarySyncSide;
using ondrel::test::await;
using ondrel::test::hashOf;
using ondrel::test::kNow;
using ondrel::test::kOld;
using ondrel::test::kP1;
using ondrel::test::kP2;
using ondrel::test::kU1;
using ondrel::test::kU2;
using ondrel::test::kU3;
using ondrel::test::playlist;
using ondrel::test::track;

namespace {

class LibrarySyncSideTest : public ondrel::test::LibrarySyncTest
{
protected:
    // The path is relative to the storage folder, just as track records hold it.
    void write(const QString &relative, const QByteArray &bytes = "audio")
    {
        app.home.write(u"music/s/"_s + relative, bytes);
    }
    // Sets a file's modification time (milliseconds since 1970).
    void touch(const QString &relative, qint64 ms)
    {
        const QByteArray path = (folder + u'/' + relative).toUtf8();
        // Splits milliseconds into seconds and nanoseconds: 1'690'000'000'456 becomes
        // 1'690'000'000 s and 456'000'000 ns. The first element is the access time, the second the
        // modification time.
        const timespec times[2] = {{ms / 1000, (ms % 1000) * 1'000'000}, {ms / 1000, (ms % 1000) * 1'000'000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    }
    // Writes through a connection of its own, so the sync side has to find the entries in the
    // database.
    void addOutbox(const QList<OutboxEntry> &entries)
    {
        stored([&](LibraryDatabase &db) { return db.putOutboxEntries(entries); });
    }
};

// The payload is just the creation second as text, not real JSON, so that payloads() shows
// directly which entries came back and in what order.
OutboxEntry outboxEntry(const QString &storageId, const QString &vaultId, qint64 createdSeconds,
                        ondrel::models::OutboxStatus status = ondrel::models::OutboxStatus::pending)
{
    OutboxEntry e;
    e.localStorageId = storageId;
    e.vaultId = vaultId;
    e.createdAt = timestampFromMicros(createdSeconds * 1'000'000);
    e.opType = u"track_delete"_s;
    e.payloadJson = QString::number(createdSeconds);
    e.status = status;
    return e;
}

QStringList payloads(const QList<OutboxEntry> &entries)
{
    QStringList result;
    for (const OutboxEntry &e : entries)
        result.push_back(e.payloadJson);
    return result;
}

TEST_F(LibrarySyncSideTest, PendingOutboxIsTheStoragesPendingEntriesOldestFirstAndSentOnesGo)
{
    const StorageInfo s = open({});
    QList<OutboxEntry> entries;
    for (qint64 second : {5, 1, 3, 3})
        entries.push_back(outboxEntry(s.id, u"vault-1"_s, second));
    // These three must not come back: another vault, another storage and a failed entry. Created
    // at second 0, they would stand first if one slipped through.
    entries.push_back(outboxEntry(s.id, u"vault-2"_s, 0));
    entries.push_back(outboxEntry(u"other"_s, u"vault-1"_s, 0));
    entries.push_back(outboxEntry(s.id, u"vault-1"_s, 0, ondrel::models::OutboxStatus::failed));
    // Index 3 is the second entry created at second 3. The new payload tells the two apart and
    // shows that equal times keep the order in which they were added.
    entries[3].payloadJson = u"3b"_s;
    addOutbox(entries);

    const QList<OutboxEntry> pending = await(sync->pendingOutbox(s.id, u"vault-1"_s));
    EXPECT_EQ(payloads(pending), (QStringList{u"1"_s, u"3"_s, u"3b"_s, u"5"_s}));

    // Index 0 is "1" and index 2 is "3b", which leaves "3" and "5" pending.
    await(sync->markOutboxSent({pending[0].id, pending[2].id}));
    EXPECT_EQ(payloads(await(sync->pendingOutbox(s.id, u"vault-1"_s))), (QStringList{u"3"_s, u"5"_s}));

    await(sync->clearOutboxForStorage(s.id));
    // Clearing takes every entry of the storage, including the failed one and the one for the
    // other vault, but not the entry of "other".
    EXPECT_TRUE(stored([&](LibraryDatabase &db) { return db.outboxOfStorage(s.id); }).isEmpty());
    EXPECT_EQ(stored([](LibraryDatabase &db) { return db.outboxOfStorage(u"other"_s); }).size(), 1);
}

TEST_F(LibrarySyncSideTest, PendingOutboxGivesAtMostAThousand)
{
    const StorageInfo s = open({});
    QList<OutboxEntry> entries;
    for (int i = 0; i < 1005; ++i)
        entries.push_back(outboxEntry(s.id, u"vault-1"_s, 1005 - i));
    addOutbox(entries);
    const QList<OutboxEntry> pending = await(sync->pendingOutbox(s.id, u"vault-1"_s));
    ASSERT_EQ(pending.size(), 1000);
    EXPECT_EQ(pending.front().payloadJson, u"1"_s);
    EXPECT_EQ(pending.back().payloadJson, u"1000"_s);
}

TEST_F(LibrarySyncSideTest, CursorsAreKeptPerDeviceStorageAndVault)
{
    const StorageInfo s = open({});
    await(sync->saveSyncState(10, u"dev"_s, s.id, u"vault-1"_s));
    await(sync->saveSyncState(20, u"dev"_s, s.id, u"vault-2"_s));
    await(sync->saveSyncState(30, u"other-dev"_s, s.id, u"vault-1"_s));
    // Moves the clock so that lastSyncAt shows which of the two saves for vault-1 was kept.
    clock.advance(std::chrono::seconds(2));
    await(sync->saveSyncState(11, u"dev"_s, s.id, u"vault-1"_s));

    const std::optional<SyncStateEntity> state = await(sync->getSyncState(u"dev"_s, s.id, u"vault-1"_s));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->lastCursor, 11);
    EXPECT_EQ(state->lastSyncAt, kNow + std::chrono::seconds(2));
    EXPECT_EQ(state->lastError, std::nullopt);
    EXPECT_EQ(state->deviceUid, u"dev"_s);
    EXPECT_EQ(state->localStorageId, s.id);
    // The storage has two states for "dev", one for each vault: the second save for vault-1
    // replaced the first instead of adding a row.
    EXPECT_EQ(stored([&](LibraryDatabase &db) { return db.syncStatesOfStorage(s.id, u"dev"_s); }).size(), 2);

    await(sync->clearSyncStateForVaultDevice(u"dev"_s, s.id, u"vault-2"_s));
    EXPECT_EQ(await(sync->getSyncState(u"dev"_s, s.id, u"vault-2"_s)), std::nullopt);
    EXPECT_TRUE(await(sync->getSyncState(u"dev"_s, s.id, u"vault-1"_s)));

    // Clears what this device has left for the storage, whatever the vault. The state of
    // "other-dev" remains.
    await(sync->clearSyncStateForStorageDevice(u"dev"_s, s.id));
    EXPECT_EQ(await(sync->getSyncState(u"dev"_s, s.id, u"vault-1"_s)), std::nullopt);
    EXPECT_EQ(await(sync->getSyncState(u"other-dev"_s, s.id, u"vault-1"_s))->lastCursor, 30);
}

TEST_F(LibrarySyncSideTest, TheInventoryHoldsAtMost4000PrefixesOfFilesThatAreThere)
{
    QList<Track> tracks;
    for (int i = 1; i <= 5000; ++i) {
        const QString path = u"f/%1.mp3"_s.arg(i);
        write(path, "x");
        // Twelve hexadecimal digits of the number and 52 zeros make a valid hash of 64 digits
        // whose first twelve are unique, so no prefix is dropped as a repeat.
        tracks.push_back(track(i, path, QUuid::createUuid().toString(QUuid::WithoutBraces),
                               QString::asprintf("%012x", i) + QString(52, u'0')));
    }
    open(tracks);
    const QStringList prefixes = await(sync->buildInventoryPrefixes());
    // Taken in order from track 1, the list stops at track 4000, whose prefix is "000000000fa0";
    // the remaining 1000 are left out.
    ASSERT_EQ(prefixes.size(), LibrarySyncSide::kInventoryPrefixLimit);
    EXPECT_EQ(prefixes.front(), u"000000000001"_s);
    EXPECT_EQ(prefixes.back(), QString::asprintf("%012x", 4000));
}

TEST_F(LibrarySyncSideTest, TheInventorySkipsVanishedFilesBadHashesAndRepeats)
{
    for (const char *name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"})
        write(QString::fromLatin1(name));
    // A different hash from hashOf('a') with the same first twelve digits, so its prefix counts as
    // a repeat.
    const QString sameStart = hashOf('a').left(12) + hashOf('b').left(52);
    open({track(1, u"a.mp3"_s, kU1, hashOf('a')), track(2, u"gone.mp3"_s, kU2, hashOf('c')),
          track(3, u"b.mp3"_s, kU3, u"XYZ"_s), track(4, u"c.mp3"_s, u"u4"_s, sameStart),
          track(5, u"d.mp3"_s, u"u5"_s, u" "_s + hashOf('D')), track(6, u"d.mp3"_s, u"u6"_s, hashOf('e'), false)});
    QFile::remove(folder + u"/gone.mp3"_s);
    // Track 1 gives the first prefix. Track 2 claims a file that is not on disk, track 3 has a
    // malformed hash, track 4 repeats the prefix and track 6 is marked as having no file. The hash
    // of track 5 counts once its leading space is dropped and its letters are lowered.
    EXPECT_EQ(await(sync->buildInventoryPrefixes()), (QStringList{hashOf('a').left(12), hashOf('d').left(12)}));
}

TEST_F(LibrarySyncSideTest, PendingDownloadsAreTracksWithoutTheirFileOldestFirst)
{
    open({track(3, u"c.mp3"_s, kU3, hashOf('c'), false), track(1, u"a.mp3"_s, kU1, hashOf('a'), false),
          track(2, u"b.mp3"_s, kU2, std::nullopt, false), track(4, u"d.mp3"_s, u"u4"_s, hashOf('d'), true)});
    QList<qint64> ids;
    for (const Track &t : await(sync->pendingDownloadTracks(200)))
        ids.push_back(t.id);
    // Track 2 is left out because it has no content hash, track 4 because its file is there. The
    // order follows the time of adding, not the order of seeding.
    EXPECT_EQ(ids, (QList<qint64>{1, 3}));
    // The argument is an upper limit, and 0 gives an empty list.
    EXPECT_EQ(await(sync->pendingDownloadTracks(1)).size(), 1);
    EXPECT_TRUE(await(sync->pendingDownloadTracks(0)).isEmpty());
}

TEST_F(LibrarySyncSideTest, FindingByContentHashPrefersWhatTheCallerNeeds)
{
    open({track(1, u"a.mp3"_s, kU1, hashOf('a'), true), track(2, u"b.mp3"_s, kU2, hashOf('a'), false),
          track(3, u"c.mp3"_s, kU3, hashOf('c'), true)});
    // Without a second argument the track that lacks its file wins over the one that has it. For
    // hash "c", where no such track exists, the one with the file is returned instead.
    EXPECT_EQ(await(sync->findTrackByContentHash(hashOf('a')))->id, 2);
    EXPECT_EQ(await(sync->findTrackByContentHash(hashOf('A').toUpper(), true))->id, 1);
    EXPECT_EQ(await(sync->findTrackByContentHash(hashOf('c')))->id, 3);
    EXPECT_EQ(await(sync->findTrackByContentHash(hashOf('c'), false))->id, 3);
    EXPECT_EQ(await(sync->findTrackByContentHash(hashOf('f'))), std::nullopt);
    EXPECT_EQ(await(sync->findTrackByContentHash(u"abc"_s)), std::nullopt);

    // Changed behind the controller's back, so the next lookup must read the database and not the
    // loaded state.
    stored([](LibraryDatabase &db) {
        Track t = *db.track(3);
        t.hasLocalFile = false;
        return db.putTrack(t);
    });
    // Asking for a track with its file is strict: there is no fallback to one without, unlike in
    // the opposite case above.
    EXPECT_EQ(await(sync->findTrackByContentHash(hashOf('c'), true)), std::nullopt);
    EXPECT_EQ(await(sync->findTrackByUid(kU3))->id, 3);
    EXPECT_EQ(await(sync->findTrackByUid(QString())), std::nullopt);
}

TEST_F(LibrarySyncSideTest, ANewContentHashReachesTheDatabaseAndTheLibraryState)
{
    open({track(1, u"a.mp3"_s, kU1), track(2, u"b.mp3"_s, kU2, hashOf('b'))});
    QSignalSpy changes(&library(), &LibraryController::stateChanged);

    await(sync->setTrackContentHash(hashOf('A'), kU1));
    // The hash was passed in upper case and is stored in lower case.
    EXPECT_EQ(storedTrack(kU1)->contentSha256, hashOf('a'));
    ASSERT_EQ(changes.size(), 1);
    // The loaded list must show the new hash for track 1 and leave track 2 as it was.
    for (const Track &t : state().tracks)
        EXPECT_EQ(t.contentSha256, t.id == 1 ? std::optional(hashOf('a')) : std::optional(hashOf('b')));

    await(sync->setTrackContentHash(hashOf('b'), kU2)); // the same hash
    await(sync->setTrackContentHash(u"nope"_s, kU2));
    await(sync->setTrackContentHash(hashOf('c'), kU3)); // no such track
    // The same hash, a malformed one and an unknown uid each end without a signal, so the count
    // stays at the one real change.
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(storedTrack(kU2)->contentSha256, hashOf('b'));
}

TEST_F(LibrarySyncSideTest, ReadinessIsSetByUidAndByContentHashes)
{
    Track a = track(1, u"a.mp3"_s, kU1, hashOf('a'));
    // Shares its hash with track 1, so marking by hash has to reach every track with that hash,
    // not just the first.
    Track b = track(2, u"b.mp3"_s, kU2, hashOf('a'));
    Track c = track(3, u"c.mp3"_s, kU3, hashOf('c'));
    Track d = track(4, u"d.mp3"_s, u"u4"_s, hashOf('d'));
    for (Track *t : {&a, &b, &c, &d})
        t->storageReady = false;
    const StorageInfo s = open({a, b, c, d});

    // The first two are the same hash once trimmed and lowered, and the malformed one is passed
    // over without stopping the rest.
    await(sync->markTracksStorageReadyByContentHashes({u" "_s + hashOf('A'), hashOf('a'), u"bad"_s, hashOf('c')}));
    // The hash of track 4 is not in the list above, so only this call can make it ready.
    await(sync->markTrackStorageReady(u"u4"_s));
    for (const Track &t : storedTracks())
        EXPECT_TRUE(t.storageReady) << t.id;
    const auto after = contents(s.id);
    await(sync->markTrackStorageReady(kU1));
    await(sync->markTrackStorageReady(u"unknown"_s));
    // Marking a track that is already ready, or one that does not exist, leaves the database as it
    // was.
    EXPECT_EQ(contents(s.id), after);
}

TEST_F(LibrarySyncSideTest, ADownloadedFileIsRecordedOnceAndAgainOnlyWhenSomethingChanged)
{
    write(u"tracks/Song.mp3"_s, "0123456789");
    touch(u"tracks/Song.mp3"_s, 1'690'000'000'456);
    // Starts with another path, without a file and not ready, so the first call has to change all
    // three.
    Track pending = track(1, u"encrypted/abc"_s, kU1, hashOf('a'), false);
    pending.storageReady = false;
    const StorageInfo s = open({pending});
    const QString absolute = folder + u"/tracks/Song.mp3"_s;

    EXPECT_TRUE(await(sync->markTrackDownloadedFromSync(absolute, u"./tracks/Song.mp3"_s, kU1)));
    const std::optional<Track> recorded = storedTrack(kU1);
    // The leading "./" is dropped before the path is stored, so the later calls without it count
    // as the same path.
    EXPECT_EQ(recorded->path, u"tracks/Song.mp3"_s);
    EXPECT_TRUE(recorded->hasLocalFile);
    EXPECT_TRUE(recorded->storageReady);
    EXPECT_EQ(recorded->size, 10);
    // The file's 1'690'000'000'456 ms are stored as microseconds, with the fraction kept.
    EXPECT_EQ(recorded->modifiedAt, timestampFromMicros(1'690'000'000'456'000));

    LibraryDatabase observer; // sees every commit of the library's connection
    observer.openDatabase(folder);
    const LibraryDatabase::ChangeMark mark = observer.changeMark();
    const auto before = contents(s.id);
    EXPECT_FALSE(await(sync->markTrackDownloadedFromSync(absolute, u"tracks/Song.mp3"_s, kU1)));
    EXPECT_EQ(contents(s.id), before);
    // Comparing the contents would miss a write that stores the same values again; the unchanged
    // mark shows that there was no commit at all.
    EXPECT_EQ(observer.changeMark(), mark);

    // A new modification time is enough to make the same call record the file again.
    touch(u"tracks/Song.mp3"_s, 1'690'000'001'000);
    EXPECT_TRUE(await(sync->markTrackDownloadedFromSync(absolute, u"tracks/Song.mp3"_s, kU1)));
    QFile::remove(absolute);
    // The return value means that the record changed, not that the file is there: with the file
    // gone, the call still returns true and clears hasLocalFile.
    EXPECT_TRUE(await(sync->markTrackDownloadedFromSync(absolute, u"tracks/Song.mp3"_s, kU1)));
    EXPECT_FALSE(storedTrack(kU1)->hasLocalFile);
    EXPECT_FALSE(await(sync->markTrackDownloadedFromSync(absolute, u"tracks/Song.mp3"_s, u"unknown"_s)));
    EXPECT_FALSE(await(sync->markTrackDownloadedFromSync(absolute, u"tracks/Song.mp3"_s, QString())));
}

TEST_F(LibrarySyncSideTest, ADownloadByContentHashGoesToTheTrackOfThatPathElseTheLastWithoutAFile)
{
    write(u"x.mp3"_s);
    const QString absolute = folder + u"/x.mp3"_s;
    open({track(1, u"a.mp3"_s, kU1, hashOf('a'), true), track(2, u"b.mp3"_s, kU2, hashOf('a'), false),
          track(3, u"c.mp3"_s, kU3, hashOf('a'), false), track(4, u"x.mp3"_s, u"u4"_s, hashOf('b'), false),
          track(5, u"y.mp3"_s, u"u5"_s, hashOf('c'), true)});

    EXPECT_TRUE(await(sync->markTrackDownloadedByContentHash(hashOf('a'), absolute, u"x.mp3"_s)));
    // No track with hash "a" has the path "x.mp3", as track 4 carries hash "b". Of tracks 2 and 3,
    // both without a file, the last one is taken.
    EXPECT_EQ(storedTrack(kU3)->path, u"x.mp3"_s); // the last one without its file
    EXPECT_TRUE(storedTrack(kU3)->hasLocalFile);
    EXPECT_EQ(storedTrack(kU2)->path, u"b.mp3"_s);

    // The path matches a track: that one, even when an earlier one lacks its file.
    EXPECT_TRUE(await(sync->markTrackDownloadedByContentHash(hashOf('b').toUpper(), absolute, folder + u"/x.mp3"_s)));
    // An upper-case hash and an absolute path inside the storage still match. Track 3 has the path
    // "x.mp3" by now too, but the hash decides first which tracks are considered.
    EXPECT_TRUE(storedTrack(u"u4"_s)->hasLocalFile);

    // Every one has its file: the first.
    EXPECT_TRUE(await(sync->markTrackDownloadedByContentHash(hashOf('c'), absolute, u"x.mp3"_s)));
    // The track's old path "y.mp3" is replaced by that of the downloaded file.
    EXPECT_EQ(storedTrack(u"u5"_s)->path, u"x.mp3"_s);

    // An unknown hash and a malformed one both return false.
    EXPECT_FALSE(await(sync->markTrackDownloadedByContentHash(hashOf('f'), absolute, u"x.mp3"_s)));
    EXPECT_FALSE(await(sync->markTrackDownloadedByContentHash(u"zz"_s, absolute, u"x.mp3"_s)));
}

TEST_F(LibrarySyncSideTest, TheFirstSyncSnapshotPutsTheWholeLibraryIntoTheOutboxInOrder)
{
    Track withoutFile = track(3, u"c.mp3"_s, kU3, hashOf('c'), false);
    Track withoutUid = track(4, u"d.mp3"_s, QString());
    const StorageInfo s =
        open({track(1, u"a.mp3"_s, kU1, hashOf('a')), track(2, u"b.mp3"_s, kU2), withoutFile, withoutUid},
             {playlist(5, kP1, {{kOld, 1, kU1}, {kOld, 3, std::nullopt}, {kOld, 4, std::nullopt}, {kOld, 2, u""_s}}),
              playlist(6, kP2, {})},
             true);
    // The repair on open gives the track without a uid one: take the state as loaded.
    const QList<Track> tracks = state().tracks;

    await(sync->enqueueInitialMergeSnapshot(s));

    const QList<OutboxEntry> outbox = await(sync->pendingOutbox(s.id, u"vault-1"_s));
    QStringList expected;
    for (const Track &t : tracks) {
        // Track 3 has no local file and so gets no "track_upsert", though its playlist entry is
        // still sent further down.
        if (t.hasLocalFile && !t.trackUid.isEmpty())
            expected.push_back(u"track_upsert "_s + ondrel::models::outbox_payload::trackUpsert(t));
    }
    // Uses kOld because the payload carries the entry's own time of adding, not the time of the
    // snapshot.
    const auto add = [](const QString &p, const QString &t) {
        return u"playlist_item_add "_s + ondrel::models::outbox_payload::playlistItemAdd(p, t, kOld);
    };
    // After the tracks come the playlists, newest first, so P6 stands before P5. P6 has no entries
    // and gives just this record.
    expected.push_back(u"playlist_upsert "_s + ondrel::models::outbox_payload::playlistUpsert(kP2, u"P6"_s));
    expected.push_back(u"playlist_upsert "_s + ondrel::models::outbox_payload::playlistUpsert(kP1, u"P5"_s));
    expected.push_back(add(kP1, kU1));
    // This entry was seeded without a uid; the snapshot finds it through track id 3. The last
    // entry, with an empty uid, is resolved to kU2 the same way.
    expected.push_back(add(kP1, kU3));
    // The uid of track 4 is made when the storage is opened, so it can't be written down in
    // advance and is looked up in the loaded state.
    QString fourth;
    for (const Track &t : tracks) {
        if (t.id == 4)
            fourth = t.trackUid;
    }
    if (!fourth.isEmpty())
        expected.push_back(add(kP1, fourth));
    expected.push_back(add(kP1, kU2));
    QStringList actual;
    for (const OutboxEntry &e : outbox) {
        actual.push_back(e.opType + u' ' + e.payloadJson);
        // All records share this one time, so the order checked below is the order in which they
        // were added.
        EXPECT_EQ(e.createdAt, kNow);
        EXPECT_EQ(e.vaultId, u"vault-1"_s);
    }
    EXPECT_EQ(actual, expected);
    EXPECT_TRUE(actual.front().contains(u"\"track_uid\":\""_s + tracks.front().trackUid));

    StorageInfo unlinked = s;
    // Only this copy loses its link. The outbox is cleared first, so an empty result shows that
    // the snapshot of a storage without a vault adds nothing.
    unlinked.linkedVaultId.reset();
    await(sync->clearOutboxForStorage(s.id));
    await(sync->enqueueInitialMergeSnapshot(unlinked));
    EXPECT_TRUE(await(sync->pendingOutbox(s.id, u"vault-1"_s)).isEmpty());
}

} // namespace
