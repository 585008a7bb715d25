// The folder scan of LibraryController on real files (generated with ffmpeg, read with TagLib),
// a real database in a temporary folder and a fake clock.
#include "scan_loop_fixture.h"
#include "models/outbox_entry.h"
#include "platform/fake_clock.h"
#include "services/library/library_database.h"
#include "services/library/library_scanner.h"
#include "services/sqlite/sqlite_connection.h"
#include "state/library_controller.h"
#include "state/storage_controller.h"
#include "support/audio_fixtures.h"
#include "support/id3_tag_writer.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using ondrel::models::OutboxEntry;
using ondrel::models::Playlist;
using ondrel::models::PlaylistEntry;
using ondrel::models::StorageInfo;
using ondrel::models::Track;
using ondrel::models::timestampFromDateTime;
using ondrel::models::timestampFromMicros;
using ondrel::platform::FakeClock;
using ondrel::services::LibraryDatabase;
using ondrel::state::LibraryController;
using ondrel::state::LibraryState;
using ondrel::test::AudioFixtures;
using ondrel::test::await;
using ondrel::test::waitUntil;

namespace {

// Without braces, the form that isUuidV4 below expects.
QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Accepts lower-case version 4 only: the third group starts with the version digit 4, and the
// fourth with 8, 9, a or b for the variant.
bool isUuidV4(const QString &text)
{
    static const QRegularExpression pattern(u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
    return pattern.match(text).hasMatch();
}

// Milliseconds since the epoch. Track timestamps are made from microseconds, so callers multiply
// by 1000 where they need one.
qint64 modifiedMs(const QString &path) { return QFileInfo(path).lastModified().toMSecsSinceEpoch(); }

// Runs the real controller on a folder of generated files. A test usually makes a storage, puts
// files into it, opens it, changes files on disk, scans again, and then compares the controller's
// state with the database and the outbox.
class LibraryScanTest : public ondrel::test::ScanLoopFixture
{
protected:
    LibraryScanTest()
    {
        // Records each state the controller emits, in order, so a test can count the emissions and
        // not only look at the last state.
        QObject::connect(&library(), &LibraryController::stateChanged, &library(),
                         [this](const LibraryState &next, const LibraryState &) { history.push_back(next); });
    }

    // A storage folder; its database holds these tracks and playlists before it is opened.
    StorageInfo makeStorage(const QList<Track> &tracks = {}, const QList<Playlist> &playlists = {})
    {
        // The path is the same on every call, so a test can have only one storage. It may also
        // fill this folder before calling.
        const QString path = app.home.file(u"music"_s);
        EXPECT_TRUE(QDir().mkpath(path));
        // With nothing to store, no database is made here, and opening the storage starts from a
        // plain folder.
        if (!tracks.isEmpty() || !playlists.isEmpty()) {
            LibraryDatabase db;
            db.openDatabase(path);
            for (const Track &t : tracks)
                db.putTrack(t);
            for (const Playlist &p : playlists)
                db.putPlaylist(p);
            db.closeDatabase();
        }
        // Starts unlinked: the last field is the vault id, which open() fills in when a link is
        // asked for.
        return StorageInfo{newUuid(), path, u"music"_s, false, std::nullopt};
    }

    QString file(const StorageInfo &storage, const QString &relative) const
    {
        return QDir(storage.path).filePath(relative);
    }

    // Selects the storage (its first scan runs as part of opening it); linked to a vault when asked.
    void open(StorageInfo &storage, bool linked)
    {
        await(storages().addStorage(storage));
        if (linked) {
            await(storages().linkStorageToVault(storage.id, u"vault-1"_s));
            // The wait below compares the whole storage, so the caller's copy has to carry the
            // vault id as well, or it would never match.
            storage.linkedVaultId = u"vault-1"_s;
        }
        // Ready means three things at once: this storage is the current one, its opening scan has
        // ended, and exactly one timer is pending. A failed ASSERT here leaves only this helper,
        // not the test that called it.
        ASSERT_TRUE(waitUntil([&] {
            return library().state().storage == storage && clock.activeTimerCount() == 1
                   && !library().state().isScanning;
        }));
    }

    // Returns once the scan has finished, so the state can be checked right after it. Without
    // force, a scan may stop early when the folder did not change.
    void scan(bool force = false) { await(library().rescan(force)); }

    // Reads through a connection of its own, so it shows what was really written to the database
    // and not what the controller holds in memory.
    QList<OutboxEntry> outbox(const StorageInfo &storage)
    {
        LibraryDatabase db;
        db.openDatabase(storage.path);
        return db.outboxOfStorage(storage.id);
    }

    // Gives null when no track has this relative path. The pointer leads into the controller's
    // current list, so a track needed after the next scan has to be copied first.
    const Track *trackAt(const QString &path)
    {
        for (const Track &t : library().state().tracks) {
            if (t.path == path)
                return &t;
        }
        return nullptr;
    }

    std::vector<LibraryState> history;
};

TEST_F(LibraryScanTest, ANewFileBecomesATrackAddedNowWithOneRecordedUpsert)
{
    StorageInfo storage = makeStorage();
    open(storage, true);
    // The opening scan saw an empty folder, so the one outbox entry expected below can only come
    // from the file added next.
    ASSERT_TRUE(library().state().tracks.isEmpty());

    audio.makeTone(file(storage, u"Song.mp3"_s), 1.0, {u"Title"_s, u"Artist"_s});
    clock.setNow(clock.nowUtc().addSecs(30)); // no timer fires: each scan here is the test's own
    scan();

    ASSERT_EQ(library().state().tracks.size(), 1);
    const Track t = library().state().tracks.front();
    EXPECT_TRUE(isUuidV4(t.trackUid)) << t.trackUid.toStdString();
    // The fake clock stands still during the scan, so the time can be compared exactly.
    EXPECT_EQ(t.addedAt, timestampFromDateTime(clock.nowUtc()));
    EXPECT_EQ(t.path, u"Song.mp3"_s);
    EXPECT_EQ(t.title, u"Title"_s);
    EXPECT_EQ(t.artist, u"Artist"_s);
    EXPECT_EQ(t.format, u"mp3"_s);
    EXPECT_NEAR(double(t.durationMs.value_or(0)), 1000.0, 100.0);
    EXPECT_EQ(t.size, QFileInfo(file(storage, u"Song.mp3"_s)).size());
    EXPECT_TRUE(t.hasLocalFile && t.storageReady);

    const QList<OutboxEntry> entries = outbox(storage);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].opType, u"track_upsert"_s);
    EXPECT_EQ(entries[0].vaultId, u"vault-1"_s);
    // The payload is built here from the track in the state, so this also proves that state and
    // outbox describe the same track, with the same uid and times.
    EXPECT_EQ(entries[0].payloadJson, ondrel::models::outbox_payload::trackUpsert(t));
}

TEST_F(LibraryScanTest, AMovedFileKeepsItsTrackAndPlaylistEntries)
{
    StorageInfo storage = makeStorage();
    audio.makeTone(file(storage, u"a.mp3"_s), 0.5, {u"Moved"_s, std::nullopt});
    audio.makeTone(file(storage, u"other.mp3"_s), 0.7, {u"Other"_s, std::nullopt});
    open(storage, true);
    ASSERT_EQ(library().state().tracks.size(), 2);
    // A copy, because the scan below replaces the list that trackAt points into.
    const Track before = *trackAt(u"a.mp3"_s);

    // A playlist holding the track, written while the library is open.
    {
        // A second connection, closed at the end of this block. The controller knows nothing of
        // the playlist until a scan reads the library again.
        LibraryDatabase db;
        db.openDatabase(storage.path);
        Playlist p;
        p.playlistUid = newUuid();
        p.name = u"List"_s;
        p.createdAt = p.updatedAt = timestampFromMicros(1'000'000);
        p.entries = {PlaylistEntry{p.createdAt, before.id, before.trackUid}};
        db.putPlaylist(p);
    }
    // Counted after all preparation, so that only what the next scan records makes a difference.
    const qsizetype recorded = outbox(storage).size();

    ASSERT_TRUE(QDir().mkpath(file(storage, u"sub"_s)));
    // A rename keeps the file's content, size and modification time; only the path changes.
    ASSERT_TRUE(QFile::rename(file(storage, u"a.mp3"_s), file(storage, u"sub/renamed.mp3"_s)));
    clock.setNow(clock.nowUtc().addSecs(30)); // no timer fires: each scan here is the test's own
    scan();

    ASSERT_EQ(library().state().tracks.size(), 2);
    const Track *after = trackAt(u"sub/renamed.mp3"_s);
    ASSERT_NE(after, nullptr);
    // The row id has to stay, not just the uid, as playlist entries refer to the track by it. A
    // delete followed by an insert would leave the entry pointing at nothing.
    EXPECT_EQ(after->id, before.id);
    EXPECT_EQ(after->trackUid, before.trackUid);
    EXPECT_EQ(after->addedAt, before.addedAt);
    EXPECT_TRUE(after->hasLocalFile);
    ASSERT_EQ(library().state().playlists.size(), 1);
    EXPECT_EQ(library().state().playlists[0].entries[0].trackId, before.id);

    const QList<OutboxEntry> entries = outbox(storage);
    // One upsert for the new path and nothing else. A move seen as a removal plus an addition
    // would not pass here.
    ASSERT_EQ(entries.size(), recorded + 1);
    EXPECT_EQ(entries.back().payloadJson, ondrel::models::outbox_payload::trackUpsert(*after));
}

TEST_F(LibraryScanTest, ADeletedFileLeavesItsTrackMarkedMissingAndRecordsNothing)
{
    StorageInfo storage = makeStorage();
    audio.makeTone(file(storage, u"gone.ogg"_s), 0.5, {u"Gone"_s, std::nullopt});
    audio.makeTone(file(storage, u"kept.ogg"_s), 0.5, {u"Kept"_s, std::nullopt});
    open(storage, true);
    const qsizetype recorded = outbox(storage).size();
    const Track before = *trackAt(u"gone.ogg"_s);

    ASSERT_TRUE(QFile::remove(file(storage, u"gone.ogg"_s)));
    scan();

    ASSERT_EQ(library().state().tracks.size(), 2);
    // The whole track is compared with a copy that differs in one flag, so any other field the
    // scan touched would show up.
    Track expected = before;
    expected.hasLocalFile = false;
    EXPECT_EQ(*trackAt(u"gone.ogg"_s), expected);
    EXPECT_TRUE(trackAt(u"kept.ogg"_s)->hasLocalFile);
    // A file missing here says nothing about the track itself, so nothing is recorded for the
    // vault.
    EXPECT_EQ(outbox(storage).size(), recorded);
}

// The library the scan emits is built from what it wrote, not read back: it must be exactly
// what the database then holds, in the same order.
TEST_F(LibraryScanTest, TheScannedLibraryIsWhatTheDatabaseHolds)
{
    StorageInfo storage = makeStorage();
    // Four files with different fates: one is retagged, one moved, one deleted in the second scan
    // and one already missing before it.
    for (const QString &name : {u"keep.mp3"_s, u"move.mp3"_s, u"gone.mp3"_s, u"old.mp3"_s})
        audio.makeTone(file(storage, name), 0.3, {name, std::nullopt});
    open(storage, false);
    ASSERT_TRUE(QFile::remove(file(storage, u"old.mp3"_s)));
    scan(); // "old.mp3" is missing from here on

    ASSERT_TRUE(QDir().mkpath(file(storage, u"sub"_s)));
    ASSERT_TRUE(QFile::rename(file(storage, u"move.mp3"_s), file(storage, u"sub/moved.mp3"_s)));
    ASSERT_TRUE(QFile::remove(file(storage, u"gone.mp3"_s)));
    audio.makeTone(file(storage, u"new.flac"_s), 0.3, {u"New"_s, u"Band"_s});
    audio.makeTone(file(storage, u"keep.mp3"_s), 0.4, {u"Kept, retagged"_s, std::nullopt});
    // Thirty seconds later, so that the new track gets a later added time than the others and must
    // lead the newest-first list.
    clock.setNow(clock.nowUtc().addSecs(30));
    scan();

    LibraryDatabase db;
    db.openDatabase(storage.path);
    const QList<Track> stored = db.tracksNewestFirst();
    // Compares every field and the order. A value that changes while being stored, such as a
    // rounded time, would fail here.
    EXPECT_EQ(library().state().tracks, stored);
    // The four first tracks and the new one. The moved file keeps its track, and the two missing
    // files keep theirs too.
    ASSERT_EQ(stored.size(), 5);
    EXPECT_EQ(stored.front().path, u"new.flac"_s);
    EXPECT_FALSE(trackAt(u"gone.mp3"_s)->hasLocalFile);
    EXPECT_FALSE(trackAt(u"old.mp3"_s)->hasLocalFile);
    EXPECT_EQ(trackAt(u"keep.mp3"_s)->title, u"Kept, retagged"_s);
}

// Another program deletes a track between the scan's look at the library and its write: the
// scan must not write the track back (here one it would otherwise mark missing again).
TEST_F(LibraryScanTest, ATrackDeletedDuringTheScanStaysDeleted)
{
    StorageInfo storage = makeStorage();
    audio.makeTone(file(storage, u"kept.mp3"_s), 0.3, {u"Kept"_s, std::nullopt});
    audio.makeTone(file(storage, u"gone.mp3"_s), 0.3, {u"Gone"_s, std::nullopt});
    open(storage, false);
    ASSERT_TRUE(QFile::remove(file(storage, u"gone.mp3"_s)));
    scan();
    ASSERT_NE(trackAt(u"gone.mp3"_s), nullptr);
    // The id is kept apart, as the track itself will be gone from the state when it is needed
    // again.
    const qint64 goneId = trackAt(u"gone.mp3"_s)->id;

    LibraryDatabase other;
    other.openDatabase(storage.path);
    // Turns true once the scan has read the library, which is the moment from which a deletion can
    // be missed.
    bool scanHasRead = false;
    QObject observer;
    QObject::connect(&library().folderScan(), &ondrel::services::LibraryScan::libraryRead, &observer,
                     [&] { scanHasRead = true; });
    // Declared out here because the scan starts inside the transaction below but ends only after
    // it. A task local to the lambda could not be awaited later.
    std::optional<QCoro::Task<>> scanning;
    other.write([&] {
        // The scan reads the library while this transaction holds the write lock, then waits
        // for it before it writes.
        scanning.emplace(library().rescan(true));
        // Lets events run until the scan has taken its look. Deleting earlier would prove nothing,
        // since the scan would simply not find the track.
        ASSERT_TRUE(waitUntil([&] { return scanHasRead; }));
        other.deleteTracks({goneId});
    });
    // The ASSERT inside the lambda leaves only the lambda, so the condition is checked again
    // before the test goes on.
    ASSERT_TRUE(scanHasRead);
    // Awaited only after the transaction has ended. The scan needs the write lock, so awaiting it
    // inside the transaction would leave each waiting for the other.
    await(std::move(*scanning));

    EXPECT_EQ(trackAt(u"gone.mp3"_s), nullptr);
    EXPECT_FALSE(other.track(goneId).has_value());
    // The other connection sees what is really stored, so neither the state nor the database may
    // hold the deleted track.
    EXPECT_EQ(library().state().tracks, other.tracksNewestFirst());
}

// An edit made while a real scan runs (here a new playlist) stays, whether its write goes to
// the database before the scan's write or right behind it: neither the state nor the
// database goes back to the library without it.
TEST_F(LibraryScanTest, AnEditDuringAScanIsKept)
{
    StorageInfo storage = makeStorage();
    for (const QString &name : {u"a.mp3"_s, u"b.mp3"_s, u"c.mp3"_s})
        audio.makeTone(file(storage, name), 0.3, {name, std::nullopt});
    open(storage, false);
    ASSERT_EQ(library().state().tracks.size(), 3);

    enum class When { BeforeTheScanWrites, BehindTheScanWrite };
    for (const When when : {When::BeforeTheScanWrites, When::BehindTheScanWrite}) {
        SCOPED_TRACE(when == When::BeforeTheScanWrites ? "before the scan writes" : "behind the scan's write");
        const QString name = when == When::BeforeTheScanWrites ? u"Before"_s : u"Behind"_s;
        const qint64 trackId = library().state().tracks.front().id;
        // Filled from inside the signal handler, so it doubles as the sign that the edit was
        // started.
        std::optional<QCoro::Task<>> edit;
        // New in each round: the handler is disconnected together with its observer, so the first
        // round's handler does not run in the second.
        QObject observer;
        QObject::connect(&library().folderScan(), &ondrel::services::LibraryScan::libraryRead, &observer, [&] {
            if (when == When::BeforeTheScanWrites) {
                // Called directly from the signal, before the scan gets to send its own write. The
                // other branch queues the call, so it runs when control is back in the event loop.
                edit.emplace(library().createPlaylist(name, {trackId})); // its job runs before the write
            } else {
                // Runs once the scan has sent its write and waits for it.
                QMetaObject::invokeMethod(
                    &observer, [&] { edit.emplace(library().createPlaylist(name, {trackId})); }, Qt::QueuedConnection);
            }
        });
        // Forced, because the folder does not change between the rounds and a plain scan could end
        // before it writes anything.
        QCoro::Task<> scanning = library().rescan(true);
        // Makes sure the edit exists before it is dereferenced below.
        ASSERT_TRUE(waitUntil([&] { return edit.has_value(); }));
        await(std::move(scanning));
        await(std::move(*edit));

        LibraryDatabase db;
        db.openDatabase(storage.path);
        const QList<Playlist> stored = db.playlistsNewestFirst();
        ASSERT_FALSE(stored.isEmpty());
        EXPECT_EQ(stored.front().name, name);
        // Checked against the database, so an edit that survives in only one of the two places
        // fails either here or in the line above.
        EXPECT_EQ(library().state().playlists, stored);
        EXPECT_EQ(library().state().tracks, db.tracksNewestFirst());
    }
}

// Only a storage linked to a vault keeps what its scans change for the vault.
TEST_F(LibraryScanTest, AScanOfAStorageNotLinkedToAVaultRecordsNothing)
{
    StorageInfo storage = makeStorage();
    audio.makeTone(file(storage, u"kept.mp3"_s), 0.3, {u"Kept"_s, std::nullopt});
    open(storage, false);
    ASSERT_EQ(library().state().tracks.size(), 1);

    audio.makeTone(file(storage, u"new.mp3"_s), 0.3, {u"New"_s, std::nullopt});
    // Written over the existing file with another title and length, which makes it one updated
    // track beside the added one.
    audio.makeTone(file(storage, u"kept.mp3"_s), 0.4, {u"Kept, retagged"_s, std::nullopt});
    std::optional<ondrel::services::LibraryScan::Summary> summary;
    QObject observer;
    // The summary shows that the scan really found the changes. An empty outbox alone would also
    // fit a scan that had done nothing.
    QObject::connect(&library(), &LibraryController::scanCompleted, &observer,
                     [&](const ondrel::services::LibraryScan::Summary &s) { summary = s; });
    scan();
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->added, 1);
    EXPECT_EQ(summary->updated, 1);
    EXPECT_TRUE(outbox(storage).isEmpty());
}

TEST_F(LibraryScanTest, ChangedContentClearsTheContentHashAndRecordsAnUpsert)
{
    // The folder that makeStorage will use, made ahead of it: the known track needs the real size
    // and time of its file before it goes into the database.
    const QString folder = app.home.file(u"music"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(u"song.flac"_s);
    audio.makeTone(path, 0.5, {u"Song"_s, u"Band"_s});
    Track known;
    known.trackUid = newUuid();
    known.path = u"song.flac"_s;
    known.title = u"Song"_s;
    known.artist = u"Band"_s;
    known.format = u"flac"_s;
    known.addedAt = timestampFromMicros(1'000'000);
    known.size = QFileInfo(path).size();
    // Milliseconds times 1000 give microseconds. Size and time have to agree with the file, or the
    // first scan would already take it as changed.
    known.modifiedAt = timestampFromMicros(modifiedMs(path) * 1000);
    // A made-up hash, not that of the file. It can stay only as long as the scan believes the
    // content to be the same.
    known.contentSha256 = QString(64, u'a');
    StorageInfo storage = makeStorage({known});
    open(storage, true);
    // Same size and time: the hash stays.
    ASSERT_EQ(library().state().tracks.size(), 1);
    EXPECT_EQ(library().state().tracks[0].contentSha256, known.contentSha256);
    // The opening scan may have recorded something of its own, for instance to fill in the
    // duration, so the count starts here.
    const qsizetype recorded = outbox(storage).size();

    // The same tags on a longer tone: only the content changes, and the size with it.
    audio.makeTone(path, 1.5, {u"Song"_s, u"Band"_s});
    scan();

    ASSERT_EQ(library().state().tracks.size(), 1);
    const Track after = library().state().tracks[0];
    EXPECT_EQ(after.trackUid, known.trackUid);
    // A hash of the old bytes would be wrong for the new ones, so it is cleared and not kept,
    // while the track keeps its uid.
    EXPECT_EQ(after.contentSha256, std::nullopt);
    EXPECT_EQ(after.size, QFileInfo(path).size());
    const QList<OutboxEntry> entries = outbox(storage);
    ASSERT_EQ(entries.size(), recorded + 1);
    EXPECT_EQ(entries.back().payloadJson, ondrel::models::outbox_payload::trackUpsert(after));
}

TEST_F(LibraryScanTest, TitlesAreRepairedAndBlankOnesFallBackToTheFileName)
{
    struct Case
    {
        QString fileName;
        QString tagTitle;
        QString expected;
    };
    // In the first row C3 A9 is the UTF-8 form of é. In "broken.mp3" C3 is followed by a plain x,
    // which is no valid sequence, so the title stays as read. The blank title takes the file name
    // without its extension.
    const std::vector<Case> cases = {
        {u"latin.mp3"_s, u"Caf\u00C3\u00A9"_s, u"Caf\u00E9"_s},
        {u"cyrillic.mp3"_s, QString::fromLatin1(QStringLiteral("Привет").toUtf8()), u"Привет"_s},
        {u"broken.mp3"_s, u"S\u00C3x"_s, u"S\u00C3x"_s}, // the repair would give U+FFFD
        {u"Blank Title.mp3"_s, u"   "_s, u"Blank Title"_s},
        {u"padded.mp3"_s, u"  Padded  "_s, u"Padded"_s},
    };
    StorageInfo storage = makeStorage();
    for (const Case &c : cases)
        audio.makeTone(file(storage, c.fileName), 0.3, {c.tagTitle, std::nullopt});
    open(storage, false);

    for (const Case &c : cases) {
        const Track *t = trackAt(c.fileName);
        ASSERT_NE(t, nullptr) << c.fileName.toStdString();
        EXPECT_EQ(t->title, c.expected) << c.fileName.toStdString();
    }
}

TEST_F(LibraryScanTest, AnUnchangedFolderWithoutForceWritesNothing)
{
    StorageInfo storage = makeStorage();
    audio.makeTone(file(storage, u"a.m4a"_s), 0.3, {u"A"_s, std::nullopt});
    open(storage, true);
    const LibraryState before = library().state();
    const QList<OutboxEntry> recorded = outbox(storage);
    const QString contextFile = file(storage, u".ondrel/context.json"_s);
    // The file's modification time reveals a rewrite even when the same content is written again.
    const QDateTime contextWritten = QFileInfo(contextFile).lastModified();
    // Forgets the states of opening the storage, so that only those of the next scan are counted.
    history.clear();

    scan();

    // Holds for the whole state, including the stored fingerprint of the folder.
    EXPECT_EQ(library().state(), before);
    ASSERT_EQ(history.size(), 2u); // isScanning true, then false: nothing else
    EXPECT_TRUE(history[0].isScanning);
    EXPECT_FALSE(history[1].isScanning);
    EXPECT_EQ(outbox(storage), recorded);
    EXPECT_EQ(QFileInfo(contextFile).lastModified(), contextWritten);
}

TEST_F(LibraryScanTest, AnEmptyFolderWithAnEmptyLibraryStoresTheEmptyListingFingerprint)
{
    StorageInfo storage = makeStorage();
    // The opening scan alone has to store the hash: an empty folder gets a fingerprint of its own,
    // not a missing one.
    open(storage, false);
    // SHA-1 of "v2\n".
    EXPECT_EQ(library().state().context.lastHash, u"870efcb9bdd84669a49ddd7a0b434a83bd44a935"_s);
    EXPECT_TRUE(library().state().tracks.isEmpty());
}

TEST_F(LibraryScanTest, ADetachedDiskLeavesTheLibraryUntouched)
{
    StorageInfo storage = makeStorage();
    audio.makeTone(file(storage, u"a.wav"_s), 0.3);
    audio.makeTone(file(storage, u"b.aiff"_s), 0.3);
    open(storage, false);
    ASSERT_EQ(library().state().tracks.size(), 2);
    const LibraryState before = library().state();

    // The mount point goes away; the open database goes with it.
    const QString away = app.home.file(u"unplugged"_s);
    // Moves the whole folder with the database in it, so the storage path no longer exists while
    // the scan runs.
    ASSERT_TRUE(QDir().rename(storage.path, away));
    history.clear();
    // Forced, so that the result cannot be explained by the shortcut for unchanged folders.
    scan(true);
    ASSERT_TRUE(QDir().rename(away, storage.path));

    EXPECT_EQ(library().state(), before);
    // Only the start and the end of the scan are announced, with no state in between that shows
    // the tracks as missing.
    ASSERT_EQ(history.size(), 2u);
    LibraryDatabase db;
    db.openDatabase(storage.path);
    // Listing a folder that does not exist gives an empty list and no error. A scan that took this
    // at its word would mark both tracks missing.
    for (const Track &t : db.allTracks())
        EXPECT_TRUE(t.hasLocalFile) << t.path.toStdString();
}

TEST_F(LibraryScanTest, ACorruptFileIsAddedUnderItsFileName)
{
    StorageInfo storage = makeStorage();
    // The file cannot be read as audio but still becomes a track. Title and format come from the
    // name, with the extension in lower case, and what only the file's content could tell stays
    // unset.
    AudioFixtures::makeCorrupt(file(storage, u"Broken Song.FLAC"_s));
    open(storage, false);

    ASSERT_EQ(library().state().tracks.size(), 1);
    const Track t = library().state().tracks[0];
    EXPECT_EQ(t.title, u"Broken Song"_s);
    EXPECT_EQ(t.artist, std::nullopt);
    EXPECT_EQ(t.durationMs, std::nullopt);
    EXPECT_EQ(t.artworkPath, std::nullopt);
    EXPECT_EQ(t.format, u"flac"_s);
    EXPECT_TRUE(t.hasLocalFile);
}

TEST_F(LibraryScanTest, CoversAreWrittenUnderTheMd5OfPathTimeAndSize)
{
    StorageInfo storage = makeStorage();
    const QString path = file(storage, u"Album/cover.mp3"_s);
    ASSERT_TRUE(QDir().mkpath(file(storage, u"Album"_s)));
    audio.makeTone(path, 0.3, {u"With cover"_s, std::nullopt},
                   {{AudioFixtures::ImageFormat::Jpeg, false}, {AudioFixtures::ImageFormat::Png, true}});
    open(storage, false);

    ASSERT_EQ(library().state().tracks.size(), 1);
    const QByteArray png = audio.imageBytes(AudioFixtures::ImageFormat::Png); // the front cover wins
    // The key is the path relative to the storage, the file's modification time in milliseconds
    // and the picture's size in bytes, joined by colons. The size is that of the cover, not of the
    // audio file, so another cover gives another name.
    const QString key = u"Album/cover.mp3:"_s + QString::number(modifiedMs(path)) + u':' + QString::number(png.size());
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5).toHex()) + u".png"_s;
    // Stored relative to the storage folder, so it stays right when the disk is mounted somewhere
    // else. The extension follows the picture's type.
    EXPECT_EQ(library().state().tracks[0].artworkPath, u".ondrel/covers/"_s + name);
    QFile cover(file(storage, u".ondrel/covers/"_s + name));
    ASSERT_TRUE(cover.open(QIODevice::ReadOnly));
    EXPECT_EQ(cover.readAll(), png);
}

// Titles and artists that are not valid UTF-16 are stored as they read back, so a forced scan
// of unchanged files finds nothing changed and records nothing (no endless uploads).
TEST_F(LibraryScanTest, TextThatIsNotValidUtf16ChangesNothingOnAForcedRescan)
{
    StorageInfo storage = makeStorage();
    audio.makeTone(file(storage, u"Lone.mp3"_s), 0.3);
    // Written after the tone, which creates the file. The title holds a high half and the artist a
    // low half, each without its partner.
    ondrel::test::Id3TagWriter::write(file(storage, u"Lone.mp3"_s),
                                      {u"Half "_s + QChar(0xD83D) + u" a smile"_s, u"Artist "_s + QChar(0xDC00), {}});
    audio.makeTone(file(storage, u"Pair.mp3"_s), 0.3);
    ondrel::test::Id3TagWriter::write(file(storage, u"Pair.mp3"_s), {u"Whole \U0001F600 smile"_s, u"\U0001F600"_s, {}});
    open(storage, true);
    ASSERT_EQ(library().state().tracks.size(), 2);
    // Text holding U+FFFD counts as no text, as for any broken tag.
    EXPECT_EQ(trackAt(u"Lone.mp3"_s)->title, u"Lone"_s);
    // An artist has no fallback as the title has, so it is simply missing.
    EXPECT_EQ(trackAt(u"Lone.mp3"_s)->artist, std::nullopt);
    EXPECT_EQ(trackAt(u"Pair.mp3"_s)->title, u"Whole \U0001F600 smile"_s);
    EXPECT_EQ(trackAt(u"Pair.mp3"_s)->artist, u"\U0001F600"_s);
    const QList<OutboxEntry> recorded = outbox(storage);
    const QList<Track> tracks = library().state().tracks;

    // Two rounds, since the first could still change something that only the second would settle.
    // Comparing whole lists also catches an entry that was replaced by another.
    for (int round = 0; round < 2; ++round) {
        scan(true);
        EXPECT_EQ(outbox(storage), recorded) << "forced scan " << round + 1;
        EXPECT_EQ(library().state().tracks, tracks);
    }
}

// The listing alone: no audio content is read, so empty files do.
TEST(LibraryScannerListing, SkipsMetadataFoldersLinksAndOtherFilesAndSortsByCodeUnits)
{
    ondrel::test::TempDir dir;
    // The names cover mixed-case extensions, a file that is no audio, and metadata folders at the
    // top and deeper down, spelled both .ondrel and _ondrel.
    for (const QString &name : {u"b.MP3"_s, u"a/x.Flac"_s, u"A.ogg"_s, u"notes.txt"_s, u".ondrel/covers/c.mp3"_s,
                                u"deep/_ondrel/d.mp3"_s, u"deep/.ondrel/e.m4a"_s, u"deep/keep.aac"_s})
        dir.write(name, QByteArray());
    ASSERT_TRUE(QFile::link(dir.file(u"b.MP3"_s), dir.file(u"link.mp3"_s)));
    // Following this link would list the file in folder a twice, under two paths.
    ASSERT_TRUE(QFile::link(dir.file(u"a"_s), dir.file(u"linked-folder"_s)));

    QStringList listed;
    for (const ondrel::services::FileMeta &f : ondrel::services::LibraryScanner::listAudioFilesNow(dir.path()))
        listed.push_back(QDir(dir.path()).relativeFilePath(f.path));
    // Capitals sort before lower-case letters, as A is 0x41 and a is 0x61. A sort by language
    // rules would put a/x.Flac elsewhere. The names keep their original case.
    EXPECT_EQ(listed, (QStringList{u"A.ogg"_s, u"a/x.Flac"_s, u"b.MP3"_s, u"deep/keep.aac"_s}));

    // A missing folder gives an empty list and no error, so a caller must find out by other means
    // whether the folder is there.
    EXPECT_TRUE(ondrel::services::LibraryScanner::listAudioFilesNow(dir.file(u"missing"_s)).isEmpty());
}

// Files are told of while the listing goes on, already in their final order: a folder's files
// sort where its name plus separator sorts among its siblings, not where its name does.
TEST(LibraryScannerListing, TellsOfFilesInTheirFinalOrderWhileListing)
{
    ondrel::test::TempDir dir;
    // The characters after the first a decide: space (20), hyphen (2D), dot (2E), slash (2F), then
    // b (62). Folder a therefore comes after "a.b/y.mp3", although its bare name would sort before
    // all of them.
    const QStringList names = {u"a/z.mp3"_s,     u"a.b/y.mp3"_s, u"a-c.mp3"_s, u"a b/x.mp3"_s, u"ab.mp3"_s,
                               u"a/sub/w.mp3"_s, u"a/v.mp3"_s,   u"Z.mp3"_s,   u"\u00e9.mp3"_s};
    for (const QString &name : names)
        dir.write(name, QByteArray());

    QStringList told;
    int calls = 0;
    const auto relative = [&](const QString &path) { return QDir(dir.path()).relativeFilePath(path); };
    // The callback gets the whole list so far and the index of the first new entry, so appending
    // from that index on sees each file once.
    const QList<ondrel::services::FileMeta> files = ondrel::services::LibraryScanner::listAudioFilesNow(
        dir.path(), [&](const QList<ondrel::services::FileMeta> &so_far, qsizetype from) {
            ++calls;
            for (qsizetype i = from; i < so_far.size(); ++i)
                told.push_back(relative(so_far[i].path));
        });
    QStringList listed;
    for (const ondrel::services::FileMeta &f : files)
        listed.push_back(relative(f.path));

    const QStringList expected = {u"Z.mp3"_s,   u"a b/x.mp3"_s, u"a-c.mp3"_s, u"a.b/y.mp3"_s, u"a/sub/w.mp3"_s,
                                  u"a/v.mp3"_s, u"a/z.mp3"_s,   u"ab.mp3"_s,  u"\u00e9.mp3"_s};
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(told, expected);
    // One call at the very end would give the same order. More than one shows that files were told
    // of while the listing was still going on.
    EXPECT_GT(calls, 1);
}

} // namespace

// A library stored by the first version of the database has no album, album artist or track
// number. Opening it upgrades it in place, and its first scan reads every file's tags again
// although the folder did not change; after that, an unchanged folder is left alone again.
// None of these fields is sent to the sync service: nothing is recorded for them.
TEST_F(LibraryScanTest, AnUpgradedLibraryReadsItsTagsOnceMore)
{
    StorageInfo storage = makeStorage();
    audio.makeTone(file(storage, u"Jazz/01.flac"_s), 0.3,
                   {u"So What"_s, u"Miles Davis"_s, u"Kind of Blue"_s, u"Miles Davis Sextet"_s, u"1/5"_s});
    audio.makeTone(file(storage, u"Jazz/02.mp3"_s), 0.3,
                   {u"Freddie Freeloader"_s, u"Miles Davis"_s, u"Kind of Blue"_s, std::nullopt, u"2"_s});
    open(storage, true);
    // Copies of tracks, outbox and fingerprint serve as the reference, since an upgraded library
    // has to end up exactly like this one.
    const QList<Track> read = library().state().tracks;
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(trackAt(u"Jazz/01.flac"_s)->album, u"Kind of Blue"_s);
    EXPECT_EQ(trackAt(u"Jazz/01.flac"_s)->albumArtist, u"Miles Davis Sextet"_s);
    EXPECT_EQ(trackAt(u"Jazz/01.flac"_s)->trackNumber, 1);
    EXPECT_EQ(trackAt(u"Jazz/02.mp3"_s)->trackNumber, 2);
    EXPECT_EQ(trackAt(u"Jazz/02.mp3"_s)->albumArtist, std::nullopt);
    const QList<OutboxEntry> recorded = outbox(storage);
    const std::optional<QString> fingerprint = library().state().context.lastHash;

    // Back to the first version's schema, with the same tracks (as that version stored them).
    await(library().onStorageChanged(std::nullopt));
    {
        // Opened only after the controller has let go of the storage, and closed at the end of
        // this block, before the controller opens the file again.
        ondrel::services::sqlite::Connection raw(file(storage, u".ondrel/db/library.sqlite"_s));
        // Takes away what later versions added, then sets the stored version back to 1, so that
        // opening the file upgrades it. Whatever a later schema adds has to be undone here too, or
        // the file no longer matches the first version. The folder's fingerprint is left alone, so
        // the folder still counts as unchanged.
        raw.execute("ALTER TABLE tracks DROP COLUMN album; ALTER TABLE tracks DROP COLUMN album_artist; "
                    "ALTER TABLE tracks DROP COLUMN track_number; DROP TABLE library_flags; "
                    "DROP INDEX tracks_pending_download; "
                    "PRAGMA user_version = 1");
    }
    history.clear();
    await(library().onStorageChanged(storage));

    // The dropped fields can only come from the files, so equality proves that the tags were read
    // again, and that ids, uids and added times survived.
    EXPECT_EQ(library().state().tracks, read) << "the fields are read again, all else is as it was";
    EXPECT_EQ(library().state().context.lastHash, fingerprint);
    EXPECT_EQ(outbox(storage), recorded);
    history.clear();
    scan();
    // Two states are the start and the end of a scan that found nothing to do, so the upgrade does
    // not cause a second reading.
    ASSERT_EQ(history.size(), 2u) << "read once: an unchanged folder is left alone again";
    EXPECT_EQ(library().state().tracks, read);
}
