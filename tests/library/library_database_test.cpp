/*
 * Checks the SQLite library database through its public interface: storing and querying tracks,
 * playlists, outbox entries and sync cursors, transactions, opening and refusing files, recovery
 * after a killed writer, and upgrading a file of the first schema. The fixture gives a test its
 * own temporary folder and a closed LibraryDatabase, so a test must call openDatabase before it
 * stores or reads records. Where the interface cannot show or produce a state, the test opens a
 * second raw connection to the same file, which it can do while the database is open. Records get
 * their id from the put call, and that id is needed to replace or compare them later.
 */
#include "services/library/library_database.h"
#include "services/sqlite/sqlite_connection.h"
#include "services/sqlite/sqlite_error.h"
#include "services/sqlite/sqlite_statement.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ondrel;
using models::OutboxEntry;
using models::OutboxStatus;
using models::Playlist;
using models::PlaylistEntry;
using models::SyncStateEntity;
using models::Timestamp;
using models::timestampFromMicros;
using models::Track;
using services::LibraryDatabase;

namespace {

// Microseconds since the epoch. Small values such as at(5) keep the order of test records easy to
// see.
Timestamp at(qint64 micros) { return timestampFromMicros(micros); }

// Title and path are derived from the uid, so two tracks with different uids do not share a path.
// The default time is one second after the epoch.
Track makeTrack(const QString &uid, qint64 addedAtMicros = 1'000'000)
{
    Track t;
    t.trackUid = uid;
    t.title = QStringLiteral("Title ") + uid;
    t.path = QStringLiteral("Music/") + uid + QStringLiteral(".mp3");
    t.addedAt = at(addedAtMicros);
    t.modifiedAt = at(addedAtMicros);
    t.size = 1234;
    return t;
}

// Reduces tracks to their uids, in the same order, so that a query's filter and sorting can be
// checked with one list.
QList<QString> uids(const QList<Track> &tracks)
{
    QList<QString> out;
    for (const Track &t : tracks)
        out.push_back(t.trackUid);
    return out;
}

// Members are destroyed in reverse order, so db goes before dir. Keep this order: the database has
// to let go of its file before the folder object ends.
class LibraryDatabaseTest : public ::testing::Test
{
protected:
    QString storage() const { return dir.file(QStringLiteral("storage")); }
    QString dbFile() const
    {
        // The file name comes from the class under test, so raw connections open the very file it
        // uses.
        return storage() + QStringLiteral("/.ondrel/db/") + QString::fromLatin1(LibraryDatabase::kFileName);
    }

    test::TempDir dir;
    LibraryDatabase db;
};

} // namespace

TEST_F(LibraryDatabaseTest, RecordsSurviveCloseAndReopenWithMicrosecondTimestamps)
{
    db.openDatabase(storage());
    // The last three digits, 123, are microseconds and would be lost if times were stored in
    // milliseconds.
    Track track = makeTrack(QStringLiteral("u1"), 1'740'832'496'789'123);
    track.artist = QStringLiteral("Ärtist ☂");
    track.durationMs = 215'000;
    track.contentSha256 = QStringLiteral("ab");
    track.hasLocalFile = false;
    track.storageReady = false;
    // The returned id is copied back because the comparison after reopening covers the whole
    // record, id included.
    track.id = db.putTrack(track);

    Playlist playlist;
    playlist.name = QStringLiteral("Road");
    playlist.playlistUid = QStringLiteral("p1");
    playlist.createdAt = at(-1); // before the epoch
    playlist.updatedAt = at(1'740'832'496'000'001);
    // The list holds the same track twice and an entry for id 99, which has no track and no uid.
    // All three must come back, so entries may repeat and need not point to a stored track.
    playlist.entries = {
        {at(5), track.id, track.trackUid}, {at(6), 99, std::nullopt}, {at(7), track.id, track.trackUid}};
    playlist.id = db.putPlaylist(playlist);

    OutboxEntry entry;
    entry.createdAt = at(42);
    entry.lastAttemptAt = at(43);
    entry.localStorageId = QStringLiteral("s");
    entry.vaultId = QStringLiteral("v");
    entry.opType = QString::fromLatin1(models::OutboxOp::trackDelete);
    entry.payloadJson = QStringLiteral(R"({"track_uid":"u1"})");
    entry.id = db.putOutboxEntry(entry);

    // The fields are given by position: id, device, cursor, error, time, storage, vault. The
    // syncState query below takes storage, vault and device instead, and since these are all
    // strings a mix-up would still compile.
    SyncStateEntity cursor{
        0, QStringLiteral("d"), 77, QStringLiteral("boom"), at(44), QStringLiteral("s"), QStringLiteral("v")};
    cursor.id = db.putSyncState(cursor);

    // Closing first makes the checks below read what reached the file, not something the open
    // object still holds.
    db.closeDatabase();
    EXPECT_FALSE(db.isOpen());
    db.openDatabase(storage());

    EXPECT_EQ(db.track(track.id), track);
    EXPECT_EQ(db.playlist(playlist.id), playlist);
    EXPECT_EQ(db.outboxEntry(entry.id), entry);
    EXPECT_EQ(db.syncState(QStringLiteral("s"), QStringLiteral("v"), QStringLiteral("d")), cursor);
    // The result has one slot for each requested id, in the order of the request. An unknown id
    // gives an empty slot rather than a shorter list.
    EXPECT_EQ(db.tracks({track.id, 12345}), (QList<std::optional<Track>>{track, std::nullopt}));
}

TEST_F(LibraryDatabaseTest, OpeningLeavesNoProbeAndUsesOneFileInTheDbFolder)
{
    db.openDatabase(storage());
    db.openDatabase(storage()); // already open: kept
    EXPECT_TRUE(db.isOpen());
    // The probe's name begins with a dot, so without QDir::Hidden a leftover file would not be
    // listed and the check would pass for nothing.
    const QStringList probes = QDir(storage() + QStringLiteral("/.ondrel/db"))
                                   .entryList({QStringLiteral(".quarn_write_probe_*")}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(probes.isEmpty()) << probes.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(QFileInfo::exists(dbFile()));
    services::sqlite::Connection raw(dbFile());
    // WAL mode is recorded in the database file itself, so a connection that sets nothing reports
    // what LibraryDatabase chose.
    services::sqlite::Statement mode(raw, "PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.text(0), QStringLiteral("wal"));
}

TEST_F(LibraryDatabaseTest, SecondTrackWithSameUidIsRejectedAndFirstIsKept)
{
    db.openDatabase(storage());
    const Track first = makeTrack(QStringLiteral("same"));
    const qint64 id = db.putTrack(first);
    Track second = makeTrack(QStringLiteral("same"));
    second.title = QStringLiteral("Other");
    // A try block instead of EXPECT_THROW, because the error itself is examined: it must be
    // recognisable as a constraint violation and carry a message.
    try {
        db.putTrack(second);
        FAIL() << "the unique index accepted a duplicate";
    } catch (const services::sqlite::Error &e) {
        EXPECT_TRUE(e.isConstraintViolation()) << e.what();
        EXPECT_FALSE(e.message().isEmpty());
    }
    ASSERT_EQ(db.allTracks().size(), 1);
    // The old title shows that the clash was refused and not resolved by replacing the first row.
    EXPECT_EQ(db.allTracks().front().title, first.title);
    EXPECT_EQ(db.allTracks().front().id, id);

    // Replacing by id is allowed, and uids are case-sensitive.
    Track renamed = *db.track(id);
    renamed.title = QStringLiteral("Renamed");
    EXPECT_EQ(db.putTrack(renamed), id);
    // "SAME" and "same" are different uids for the unique index, so this is a new track.
    EXPECT_NO_THROW(db.putTrack(makeTrack(QStringLiteral("SAME"))));
    EXPECT_EQ(db.track(id)->title, QStringLiteral("Renamed"));
}

TEST_F(LibraryDatabaseTest, IdsOfDeletedTracksAreNotReused)
{
    db.openDatabase(storage());
    const qint64 a = db.putTrack(makeTrack(QStringLiteral("a")));
    const qint64 b = db.putTrack(makeTrack(QStringLiteral("b")));
    // Only rows that existed are counted: b is deleted, 999 was not there, so the result is 1.
    EXPECT_EQ(db.deleteTracks({b, 999}), 1);
    const qint64 c = db.putTrack(makeTrack(QStringLiteral("c")));
    // b had the highest id when it was deleted. A plain SQLite rowid table would hand that number
    // out again, and a playlist entry that still names the old track would then point to a
    // different one.
    EXPECT_NE(c, b);
    EXPECT_NE(c, a);
}

TEST_F(LibraryDatabaseTest, TrackQueriesFilterAndOrder)
{
    db.openDatabase(storage());
    // Makes a track whose local file and content hash can be chosen, the two properties that the
    // queries below filter by.
    auto remote = [](const QString &uid, qint64 added, bool local, std::optional<QString> hash) {
        Track t = makeTrack(uid, added);
        t.hasLocalFile = local;
        t.contentSha256 = std::move(hash);
        return t;
    };
    // The times deliberately do not follow the order of insertion, so the expected lists can tell
    // sorting by id from sorting by time.
    db.putTracks({
        remote(QStringLiteral("r3"), 300, false, QStringLiteral("h3")),
        remote(QStringLiteral("r1"), 100, false, QStringLiteral("h1")),
        remote(QStringLiteral("nohash"), 50, false, std::nullopt),
        remote(QStringLiteral("r2"), 200, false, QStringLiteral("")), // present, although empty
        remote(QStringLiteral("l1"), 400, true, QStringLiteral("h1")),
        remote(QStringLiteral("l2"), 10, true, std::nullopt),
    });

    // Ids grow with insertion, so allTracks gives the order of the list above, whatever the times
    // are.
    EXPECT_EQ(uids(db.allTracks()),
              (QList<QString>{QStringLiteral("r3"), QStringLiteral("r1"), QStringLiteral("nohash"),
                              QStringLiteral("r2"), QStringLiteral("l1"), QStringLiteral("l2")}));
    EXPECT_EQ(uids(db.tracksNewestFirst()),
              (QList<QString>{QStringLiteral("l1"), QStringLiteral("r3"), QStringLiteral("r2"), QStringLiteral("r1"),
                              QStringLiteral("nohash"), QStringLiteral("l2")}));
    // Pending means without a local file but with a content hash, oldest first. "nohash" is the
    // oldest remote track, added at 50, and is skipped for want of a hash, so a limit of 2 gives
    // r1 (100) and r2 (200).
    EXPECT_EQ(uids(db.pendingDownloads(2)), (QList<QString>{QStringLiteral("r1"), QStringLiteral("r2")}));
    EXPECT_EQ(uids(db.pendingDownloads(10)).size(), 3);
    // l2 has a file but no hash, and r1 has the same hash as l1 but no file, so only l1 meets both
    // conditions.
    EXPECT_EQ(uids(db.localTracksWithContentHash()), QList<QString>{QStringLiteral("l1")});
    QList<QString> byHash = uids(db.tracksByContentHash(QStringLiteral("h1")));
    // Sorted first because the test does not rely on an order among tracks with the same hash.
    std::sort(byHash.begin(), byHash.end());
    EXPECT_EQ(byHash, (QList<QString>{QStringLiteral("l1"), QStringLiteral("r1")}));
    EXPECT_TRUE(db.tracksByContentHash(QStringLiteral("H1")).isEmpty());
    EXPECT_EQ(db.trackByUid(QStringLiteral("r2"))->addedAt, at(200));
    EXPECT_FALSE(db.trackByUid(QStringLiteral("R2")));
}

TEST_F(LibraryDatabaseTest, PlaylistsKeepEntriesInStoredOrderAndReplaceThemOnPut)
{
    db.openDatabase(storage());
    Playlist older{0, at(1), {}, QStringLiteral("Older"), QStringLiteral("p-old"), at(1)};
    Playlist newer{0, at(2), {}, QStringLiteral("Newer"), QStringLiteral("p-new"), at(2)};
    // Neither times (30, 10, 20) nor track ids (3, 1, 3) are in ascending order, so only a stored
    // position can bring the entries back in this order. Track 3 appears twice on purpose.
    newer.entries = {
        {at(30), 3, QStringLiteral("t3")}, {at(10), 1, QStringLiteral("t1")}, {at(20), 3, QStringLiteral("t3")}};
    // The ids come back in the order of the argument, which lets ids[0] belong to older and ids[1]
    // to newer.
    const QList<qint64> ids = db.putPlaylists({older, newer});
    older.id = ids[0];
    newer.id = ids[1];

    EXPECT_EQ(db.playlistsNewestFirst(), (QList<Playlist>{newer, older}));
    EXPECT_EQ(db.playlistByUid(QStringLiteral("p-new")), newer);
    EXPECT_FALSE(db.playlistByUid(QStringLiteral("P-NEW")));

    // The new list is both reordered and shorter: the entries added at 20 and 30. If the put only
    // overwrote rows, the third old entry would remain and show up in the check.
    newer.entries = {newer.entries[2], newer.entries[0]};
    EXPECT_EQ(db.putPlaylist(newer), newer.id);
    EXPECT_EQ(db.playlist(newer.id)->entries, newer.entries);

    Playlist clash = older;
    // With id 0 the put inserts instead of replacing, so the playlist uid that is already in use
    // is refused.
    clash.id = 0;
    EXPECT_THROW(db.putPlaylist(clash), services::sqlite::Error);

    EXPECT_EQ(db.deletePlaylists({newer.id}), 1);
    EXPECT_EQ(db.playlistsNewestFirst(), QList<Playlist>{older});
    // The entries went with their playlist.
    services::sqlite::Connection raw(dbFile());
    // Counted in the table itself, because entries left without a playlist would not be visible
    // through playlist queries.
    services::sqlite::Statement count(raw, "SELECT COUNT(*) FROM playlist_entries");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.int64(0), 0);
}

TEST_F(LibraryDatabaseTest, PendingOutboxIsOldestFirstPerStorageAndVault)
{
    db.openDatabase(storage());
    auto entry = [](const QString &storage, const QString &vault, qint64 created, OutboxStatus status) {
        OutboxEntry e;
        e.localStorageId = storage;
        e.vaultId = vault;
        e.createdAt = at(created);
        e.status = status;
        e.opType = QString::fromLatin1(models::OutboxOp::playlistDelete);
        // The payload repeats the creation time, so the order of a result can be read from its
        // payloads.
        e.payloadJson = QString::number(created);
        return e;
    };
    const QString s = QStringLiteral("s"), v = QStringLiteral("v");
    // For storage s and vault v the pending entries are 30, 10 and 20. Those created at 5 and 6
    // are sent and failed, and the two created at 1 belong to another vault and another storage.
    // All four are older than 10, so a missing filter would put them first.
    const QList<qint64> ids = db.putOutboxEntries({
        entry(s, v, 30, OutboxStatus::pending),
        entry(s, v, 10, OutboxStatus::pending),
        entry(s, v, 5, OutboxStatus::sent),
        entry(s, v, 6, OutboxStatus::failed),
        entry(s, QStringLiteral("other"), 1, OutboxStatus::pending),
        entry(QStringLiteral("t"), v, 1, OutboxStatus::pending),
        entry(s, v, 20, OutboxStatus::pending),
    });

    // A status byte outside the known ones reads, and is selected, as pending.
    {
        // The inner block closes the raw connection before db is used again. The changed row,
        // ids[6], is the entry created at 20.
        services::sqlite::Connection raw(dbFile());
        services::sqlite::Statement update(raw, "UPDATE outbox SET status = 7 WHERE id = ?");
        update.bind(1, ids[6]).run();
    }
    EXPECT_EQ(db.outboxEntry(ids[6])->status, OutboxStatus::pending);

    QList<QString> payloads;
    for (const OutboxEntry &e : db.pendingOutbox(s, v))
        payloads.push_back(e.payloadJson);
    // "20" is still in the list although its stored status is now 7, so selecting only rows whose
    // status equals the pending value would not be enough.
    EXPECT_EQ(payloads, (QList<QString>{QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30")}));
    EXPECT_EQ(db.pendingOutbox(s, v, 2).size(), 2);
    // This query looks at the storage alone, whatever the vault or status: of the seven entries
    // only the one of storage t is left out.
    EXPECT_EQ(db.outboxOfStorage(s).size(), 6);
    EXPECT_EQ(db.deleteOutboxEntries(ids), 7);
    EXPECT_TRUE(db.outboxOfStorage(s).isEmpty());
}

TEST_F(LibraryDatabaseTest, OneCursorPerVaultDeviceAndStorage)
{
    db.openDatabase(storage());
    const SyncStateEntity base{
        0, QStringLiteral("dev"), 1, std::nullopt, std::nullopt, QStringLiteral("s"), QStringLiteral("v")};
    const qint64 id = db.putSyncState(base);
    // The same vault, device and storage with id 0 would be a second cursor for one combination,
    // so the insert is refused.
    EXPECT_THROW(db.putSyncState(base), services::sqlite::Error);
    SyncStateEntity otherVault = base;
    otherVault.vaultId = QStringLiteral("w");
    db.putSyncState(otherVault);
    SyncStateEntity advanced = base;
    // With the known id the put replaces the row, which is how a cursor moves forward without
    // breaking the uniqueness rule.
    advanced.id = id;
    advanced.lastCursor = 9;
    db.putSyncState(advanced);

    EXPECT_EQ(db.syncState(QStringLiteral("s"), QStringLiteral("v"), QStringLiteral("dev"))->lastCursor, 9);
    // The cursors of vaults v and w are both returned, because this query fixes only the storage
    // and the device.
    EXPECT_EQ(db.syncStatesOfStorage(QStringLiteral("s"), QStringLiteral("dev")).size(), 2);
    EXPECT_TRUE(db.syncStatesOfStorage(QStringLiteral("s"), QStringLiteral("other")).isEmpty());
}

TEST_F(LibraryDatabaseTest, FailedTransactionLeavesNothingBehind)
{
    db.openDatabase(storage());
    const qint64 kept = db.putTrack(makeTrack(QStringLiteral("kept")));
    // The lambda succeeds in adding a track and a playlist and in deleting "kept" before its last
    // step breaks the unique uid. The exception must reach the caller, and the earlier steps must
    // be undone.
    EXPECT_THROW(db.write([&] {
        db.putTrack(makeTrack(QStringLiteral("new")));
        db.putPlaylist(Playlist{
            0, at(1), {{at(1), kept, QStringLiteral("kept")}}, QStringLiteral("P"), QStringLiteral("p"), at(1)});
        db.deleteTracks({kept});
        db.putTrack(makeTrack(QStringLiteral("new"))); // rejected: the whole operation fails
    }),
                 services::sqlite::Error);

    // "kept" is back and "new" is gone, so deletions are rolled back as well as insertions.
    EXPECT_EQ(uids(db.allTracks()), QList<QString>{QStringLiteral("kept")});
    EXPECT_TRUE(db.playlistsNewestFirst().isEmpty());

    // A failure caught inside an operation undoes only the failed step.
    db.write([&] {
        db.putTrack(makeTrack(QStringLiteral("a")));
        // EXPECT_THROW catches the exception inside the lambda. The lambda then returns normally,
        // and the surrounding operation commits.
        EXPECT_THROW(db.putTrack(makeTrack(QStringLiteral("kept"))), services::sqlite::Error);
        db.putTrack(makeTrack(QStringLiteral("b")));
    });
    // The three are "kept" from before, "a" and "b": the step written before the caught failure
    // survives, and so does the one after it.
    EXPECT_EQ(db.allTracks().size(), 3);
}

TEST_F(LibraryDatabaseTest, ReadOnlyMetadataFolderFailsTheWriteProbe)
{
    db.openDatabase(storage());
    const QString dbDir = storage() + QStringLiteral("/.ondrel/db");
    // The folder was created by the open above. Mode 0555 still allows listing and entering it,
    // but not creating files in it.
    ASSERT_EQ(::chmod(QFile::encodeName(dbDir).constData(), 0555), 0);
    // The destructor gives the permission back however the test ends, including a failed assertion
    // or the skip below. Otherwise the temporary folder could not be emptied.
    struct Restore
    {
        QByteArray path;
        ~Restore() { ::chmod(path.constData(), 0755); }
    } restore{QFile::encodeName(dbDir)};
    // A privileged user such as root can write despite the mode, so the failure expected below
    // would not occur.
    if (::access(QFile::encodeName(dbDir).constData(), W_OK) == 0)
        GTEST_SKIP() << "running with privileges that ignore folder permissions";

    // Already open from this folder: kept as it is, no probe written.
    EXPECT_NO_THROW(db.openDatabase(storage()));
    EXPECT_EQ(db.dbDir(), dbDir);

    // Opening another storage makes the object leave the first one. The next open of the read-only
    // storage is therefore a real one that has to write its probe.
    db.openDatabase(dir.file(QStringLiteral("other")));
    try {
        db.openDatabase(storage());
        FAIL() << "opened a read-only storage";
    } catch (const services::MetadataNotWritableError &e) {
        EXPECT_TRUE(
            QString::fromUtf8(e.what()).startsWith(QStringLiteral("Storage metadata directory is not writable: ")));
        EXPECT_FALSE(e.osError().isEmpty());
        EXPECT_EQ(e.path(), dbDir);
    }
    // The failed open does not fall back to the storage that was open before: the object ends up
    // closed and has no folder.
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(db.dbDir());
    // Using a closed database is an error of the caller, reported as std::logic_error and not as
    // an SQLite error.
    EXPECT_THROW(db.allTracks(), std::logic_error);
}

TEST_F(LibraryDatabaseTest, FileFromNewerVersionIsRefused)
{
    db.openDatabase(storage());
    db.closeDatabase();
    {
        services::sqlite::Connection raw(dbFile());
        // user_version is the number in the file header that holds the schema version. 99 stands
        // for a schema this version does not know.
        raw.execute("PRAGMA user_version = 99");
    }
    EXPECT_THROW(db.openDatabase(storage()), services::sqlite::Error);
    // After the refusal the object must be closed, not left holding a file whose layout it cannot
    // handle.
    EXPECT_FALSE(db.isOpen());
}

// A process killed at any point of its writes leaves a database that opens with every
// committed operation complete and nothing of the one that was cut off.
TEST_F(LibraryDatabaseTest, KilledWriterLeavesAnIntactDatabase)
{
    // One operation writes 50 tracks and a playlist with 50 entries, so it consists of many steps
    // and a kill can easily fall between them.
    constexpr int kEntriesPerPlaylist = 50;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // The fixture's db is still closed here. It has to be, as an SQLite connection must not be
    // carried across a fork.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must not return into gtest, or the remaining tests would run twice. It loops until
    // it is killed and leaves through _exit on an error, which skips the destructors of objects
    // copied from the parent, such as the temporary folder.
    if (child == 0) {
        ::close(pipeFds[0]);
        try {
            LibraryDatabase writer;
            writer.openDatabase(storage());
            for (int round = 0;; ++round) {
                writer.write([&] {
                    Playlist p{0, at(round), {}, QStringLiteral("P"), QStringLiteral("p%1").arg(round), at(round)};
                    for (int i = 0; i < kEntriesPerPlaylist; ++i) {
                        // Round and index make the uid unique across the run, for example "t2-5"
                        // for round 2 and index 5, so the writer does not fail on a duplicate.
                        const Track t = makeTrack(QStringLiteral("t%1-%2").arg(round).arg(i), round);
                        p.entries.push_back({at(i), writer.putTrack(t), t.trackUid});
                    }
                    writer.putPlaylist(p);
                });
                // The byte is sent only after write() has returned, so each byte the parent reads
                // stands for a finished operation.
                const char done = 1;
                if (::write(pipeFds[1], &done, 1) != 1)
                    ::_exit(3);
            }
        } catch (...) {
            ::_exit(2);
        }
    }
    ::close(pipeFds[1]);
    int committed = 0;
    char byte;
    // The parent has closed its own writing end of the pipe. If the child dies early, read
    // therefore returns 0 and the loop ends instead of waiting forever.
    while (committed < 20 && ::read(pipeFds[0], &byte, 1) == 1)
        ++committed;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    // Exit codes 2 and 3 mean that the child failed by itself. The test says something only if the
    // signal ended it.
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended on its own, status " << status;
    ASSERT_EQ(committed, 20);

    // This open has to recover what the killed writer left behind. Killing a process is milder
    // than a power failure: what it had already handed to the system is not lost.
    db.openDatabase(storage());
    {
        services::sqlite::Connection raw(dbFile());
        services::sqlite::Statement check(raw, "PRAGMA integrity_check");
        ASSERT_TRUE(check.step());
        EXPECT_EQ(check.text(0), QStringLiteral("ok"));
    }
    const QList<Playlist> playlists = db.playlistsNewestFirst();
    // Not an exact match, because the child goes on writing between its twentieth byte and the
    // signal.
    EXPECT_GE(playlists.size(), committed);
    // With 23 playlists there must be 1150 tracks. Tracks of an operation that was cut off before
    // its playlist was stored would upset this balance.
    EXPECT_EQ(db.allTracks().size(), playlists.size() * kEntriesPerPlaylist);
    for (const Playlist &p : playlists) {
        ASSERT_EQ(p.entries.size(), kEntriesPerPlaylist);
        // The last entry was written last, so following it to its track shows that the ids in the
        // playlist are valid up to the end.
        EXPECT_EQ(db.track(p.entries.back().trackId)->trackUid, p.entries.back().trackUid);
    }
    // And it takes new writes.
    EXPECT_NO_THROW(db.putTrack(makeTrack(QStringLiteral("after"))));
}

namespace {

// The schema of the first version of the library database, as the player of that version
// created it (frozen here: the application only ever appends steps).
constexpr const char *kVersion1Schema = R"sql(
    CREATE TABLE tracks (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        added_at INTEGER NOT NULL,
        artist TEXT,
        artwork_path TEXT,
        content_sha256 TEXT,
        duration_ms INTEGER,
        format TEXT,
        has_local_file INTEGER NOT NULL DEFAULT 1,
        modified_at INTEGER NOT NULL,
        path TEXT NOT NULL DEFAULT '',
        size INTEGER NOT NULL,
        storage_ready INTEGER NOT NULL DEFAULT 1,
        title TEXT NOT NULL DEFAULT '',
        track_uid TEXT NOT NULL DEFAULT ''
    );
    CREATE UNIQUE INDEX tracks_track_uid ON tracks (track_uid);
    CREATE INDEX tracks_path ON tracks (path);
    CREATE INDEX tracks_content_sha256 ON tracks (content_sha256);
    CREATE INDEX tracks_added_at ON tracks (added_at);
    CREATE TABLE playlists (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        created_at INTEGER NOT NULL,
        name TEXT NOT NULL DEFAULT '',
        playlist_uid TEXT NOT NULL DEFAULT '',
        updated_at INTEGER NOT NULL
    );
    CREATE UNIQUE INDEX playlists_playlist_uid ON playlists (playlist_uid);
    CREATE INDEX playlists_created_at ON playlists (created_at);
    CREATE TABLE playlist_entries (
        playlist_id INTEGER NOT NULL REFERENCES playlists (id) ON DELETE CASCADE,
        position INTEGER NOT NULL,
        added_at INTEGER NOT NULL,
        track_id INTEGER NOT NULL,
        track_uid TEXT,
        PRIMARY KEY (playlist_id, position)
    ) WITHOUT ROWID;
    CREATE TABLE outbox (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        attempts INTEGER NOT NULL DEFAULT 0,
        created_at INTEGER NOT NULL,
        last_attempt_at INTEGER,
        local_storage_id TEXT NOT NULL DEFAULT '',
        op_type TEXT NOT NULL DEFAULT '',
        payload_json TEXT NOT NULL DEFAULT '',
        status INTEGER NOT NULL DEFAULT 0,
        vault_id TEXT NOT NULL DEFAULT ''
    );
    CREATE INDEX outbox_storage_vault_status ON outbox (local_storage_id, vault_id, status, created_at);
    CREATE INDEX outbox_vault_id ON outbox (vault_id);
    CREATE TABLE sync_states (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        device_uid TEXT NOT NULL DEFAULT '',
        last_cursor INTEGER NOT NULL DEFAULT 0,
        last_error TEXT,
        last_sync_at INTEGER,
        local_storage_id TEXT NOT NULL DEFAULT '',
        vault_id TEXT NOT NULL DEFAULT ''
    );
    CREATE UNIQUE INDEX sync_states_vault_device_storage ON sync_states (vault_id, device_uid, local_storage_id);
    CREATE INDEX sync_states_storage_device ON sync_states (local_storage_id, device_uid);
    PRAGMA user_version = 1;
)sql";

QStringList trackColumns(services::sqlite::Connection &connection)
{
    services::sqlite::Statement info(connection, "PRAGMA table_info(tracks)");
    QStringList names;
    while (info.step())
        names.push_back(info.text(1));
    return names;
}

} // namespace

// A library written by the first version opens in place: the new columns are added empty,
// every stored record stays, and the next scan is told to read every file's tags once more.
TEST_F(LibraryDatabaseTest, FirstVersionLibraryIsUpgradedInPlace)
{
    // SQLite creates a missing file but not the folders above it, and openDatabase has not run yet
    // to make them.
    QDir().mkpath(QFileInfo(dbFile()).path());
    {
        services::sqlite::Connection raw(dbFile());
        raw.execute(kVersion1Schema);
        // Columns not named here take their defaults, so the track counts as having a local file
        // and being ready. The fixed id 7 is used by the playlist entry below.
        raw.execute("INSERT INTO tracks (id, added_at, artist, duration_ms, format, modified_at, path, size, "
                    "title, track_uid, content_sha256) VALUES (7, 1000001, 'Miles Davis', 201000, 'flac', 2000, "
                    "'Jazz/So What.flac', 4321, 'So What', 'u-7', 'ab')");
        raw.execute("INSERT INTO playlists (id, created_at, name, playlist_uid, updated_at) "
                    "VALUES (3, 5, 'Blue', 'p-3', 6)");
        // Without a column list the values follow the table: playlist 3, position 0, added at 5,
        // track 7 and its uid.
        raw.execute("INSERT INTO playlist_entries VALUES (3, 0, 5, 7, 'u-7')");
        // attempts and status are left at 0, and status 0 reads as pending, which the
        // pendingOutbox check relies on.
        raw.execute("INSERT INTO outbox (created_at, local_storage_id, op_type, payload_json, vault_id) "
                    "VALUES (9, 's', 'track_upsert', '{}', 'v')");
    }

    db.openDatabase(storage());
    // Fields not set here keep the defaults of Track. They have to match the column defaults of
    // the old schema for the comparison to hold.
    Track expected;
    expected.id = 7;
    expected.addedAt = at(1000001);
    expected.artist = QStringLiteral("Miles Davis");
    expected.durationMs = 201000;
    expected.format = QStringLiteral("flac");
    expected.modifiedAt = at(2000);
    expected.path = QStringLiteral("Jazz/So What.flac");
    expected.size = 4321;
    expected.title = QStringLiteral("So What");
    expected.trackUid = QStringLiteral("u-7");
    expected.contentSha256 = QStringLiteral("ab");
    EXPECT_EQ(db.allTracks(), QList<Track>{expected}) << "no album, album artist or number yet";
    ASSERT_TRUE(db.playlist(3));
    EXPECT_EQ(db.playlist(3)->entries.size(), 1);
    EXPECT_EQ(db.pendingOutbox(QStringLiteral("s"), QStringLiteral("v")).size(), 1);
    EXPECT_TRUE(db.tagRereadPending());

    // The tags' fields are stored from now on, and the flag lasts until a scan clears it.
    expected.album = QStringLiteral("Kind of Blue");
    expected.albumArtist = QStringLiteral("Miles Davis Sextet");
    expected.trackNumber = 1;
    // The record has id 7, so this replaces the upgraded row and fills the columns that the
    // upgrade added.
    db.putTrack(expected);
    db.closeDatabase();
    db.openDatabase(storage());
    EXPECT_EQ(db.track(7), expected);
    // The flag is still set after closing and reopening, so it is kept with the library. A player
    // closed before its scan does not forget the second reading, and storing a track does not
    // clear the flag.
    EXPECT_TRUE(db.tagRereadPending());
    db.clearTagReread();
    EXPECT_FALSE(db.tagRereadPending());
    db.closeDatabase();

    services::sqlite::Connection raw(dbFile());
    services::sqlite::Statement version(raw, "PRAGMA user_version");
    ASSERT_TRUE(version.step());
    // The upgrade must also record the new version, or the next open would take the file for an
    // old one again.
    EXPECT_EQ(version.int64(0), LibraryDatabase::kSchemaVersion);
    const QStringList columns = trackColumns(raw);
    // Three added columns and two old ones: the upgrade has to extend the table without losing
    // what was there.
    for (const char *column : {"album", "album_artist", "track_number", "title", "track_uid"})
        EXPECT_TRUE(columns.contains(QString::fromLatin1(column))) << column;
}

// Nothing to read again: a new library, or an old one without tracks.
TEST_F(LibraryDatabaseTest, NewOrEmptyLibraryNeedsNoSecondTagRead)
{
    db.openDatabase(storage());
    EXPECT_FALSE(db.tagRereadPending());
    db.closeDatabase();

    const QString other = dir.file(QStringLiteral("other"));
    // Spelled out because dbFile() only knows the fixture's own storage, and this library lives in
    // another folder.
    const QString file = other + QStringLiteral("/.ondrel/db/") + QString::fromLatin1(LibraryDatabase::kFileName);
    QDir().mkpath(QFileInfo(file).path());
    {
        services::sqlite::Connection raw(file);
        // The old schema without rows. The upgrade still runs, but there is no track whose tags
        // could be read again, so the flag must stay unset.
        raw.execute(kVersion1Schema);
    }
    db.openDatabase(other);
    EXPECT_FALSE(db.tagRereadPending());
}
