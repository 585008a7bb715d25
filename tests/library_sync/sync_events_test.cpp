/*
 * Each test replays sync events against the library's sync object and then compares the stored
 * tracks and playlists with what the event should have left behind. A test usually seeds a storage
 * with open(), sends one or more events through await(), and reads the result back with
 * storedTrack(), storedTracks() or storedPlaylists(). Where an event must change nothing, a
 * contents() snapshot taken before it is compared with one taken after. Timestamps made on this
 * device come from the fixture's clock, so they can be matched exactly against kNow. Harmless
 * misfits such as an unknown uid are ignored, while malformed payloads and forbidden paths raise
 * std::invalid_argument.
 */
#include "library_sync/library_sync_fixture.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <stdexcept>

#include <unistd.h>

using namespace Qt::StringLiterals;
using ondrel::models::Playlist;
using ondrel::models::PlaylistEntry;
using ondrel::models::StorageInfo;
using ondrel::models::timestampFromMicros;
using ondrel::models::Track;
using ondrel::services::Json;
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

class SyncEventsTest : public ondrel::test::LibrarySyncTest
{
protected:
    // Exceptions of the awaited operation have to come out of this call, because the refusal tests
    // wrap upsert() in EXPECT_THROW.
    void upsert(const Json &payload) { await(sync->applyTrackUpsertFromSync(payload)); }
    // The prefix is the storage folder, so write("b.mp3") creates the file that the tests later
    // look up as folder + "/b.mp3".
    void write(const QString &relative, const QByteArray &bytes = "audio")
    {
        app.home.write(u"music/s/"_s + relative, bytes);
    }
};

// The smallest payload that creates a track: with either member missing or blank the upsert is
// ignored. Tests add or overwrite members on top of it.
Json upsertPayload(const QString &uid, const QString &path)
{
    return Json{{"track_uid", uid.toStdString()}, {"relative_path", path.toStdString()}};
}

TEST_F(SyncEventsTest, ATrackUpsertForANewUidTakesEveryMemberOfThePayload)
{
    open({});
    // The blanks around the path are trimmed, but its letter case survives, since file names may
    // be case-sensitive.
    Json payload = upsertPayload(kU1, u"  Rock/Song.MP3 "_s);
    payload["added_at"] = "2024-05-06T07:08:09.010Z";
    payload["title"] = "  Song  ";
    payload["artist"] = " Band ";
    // Fractional numbers are accepted and cut towards zero, not rounded: 1234.9 is stored as 1234
    // and 61000.7 as 61000.
    payload["size_bytes"] = 1234.9;
    payload["duration_ms"] = 61000.7;
    payload["format"] = " MP3";
    // A hash is trimmed and lowercased before it is stored, so hashes from different devices
    // compare equal as plain strings.
    payload["content_sha256"] = (u" "_s + hashOf('a').toUpper()).toStdString();

    upsert(payload);

    const std::optional<Track> created = storedTrack(kU1);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->path, u"Rock/Song.MP3"_s);
    EXPECT_EQ(created->title, u"Song"_s);
    EXPECT_EQ(created->artist, u"Band"_s);
    EXPECT_EQ(created->size, 1234);
    EXPECT_EQ(created->durationMs, 61000);
    // Unlike title and artist, the format is only lowercased; its leading blank stays.
    EXPECT_EQ(created->format, u" mp3"_s);
    EXPECT_EQ(created->contentSha256, hashOf('a'));
    // 2024-05-06T07:08:09.010Z in microseconds since the epoch: 1'714'979'289 seconds plus 10'000
    // microseconds, so the milliseconds of the event must survive.
    EXPECT_EQ(created->addedAt, timestampFromMicros(1'714'979'289'010'000));
    // The modification time is this device's clock, not a value from the event.
    EXPECT_EQ(created->modifiedAt, kNow);
    EXPECT_FALSE(created->hasLocalFile);
    EXPECT_FALSE(created->storageReady);
}

// A track is ready when its file is on disk or when the event says "ready" in any letter case. A
// file that is present outweighs a "missing" state, and a state with another word counts as not
// ready.
TEST_F(SyncEventsTest, FilePresenceAndTheStorageStateDecideReadiness)
{
    struct Case
    {
        const char *name;
        bool fileThere;
        // Without a value the storage_state member is left out of the payload altogether, which
        // differs from sending one with an unexpected word.
        std::optional<const char *> storageState;
        bool expectedReady;
    };
    const QList<Case> cases{{"absent", false, std::nullopt, false},       {"absent, ready", false, "READY", true},
                            {"absent, missing", false, "missing", false}, {"present", true, std::nullopt, true},
                            {"present, missing", true, "missing", true},  {"absent, other", false, "gone", false}};
    open({});
    int n = 0;
    for (const Case &c : cases) {
        // A fresh uid for each case makes every upsert create a record; a reused one would take
        // over the readiness of the case before.
        const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString path = u"case%1.mp3"_s.arg(++n);
        if (c.fileThere)
            write(path);
        Json payload = upsertPayload(uid, path);
        if (c.storageState)
            payload["storage_state"] = *c.storageState;
        upsert(payload);
        const std::optional<Track> created = storedTrack(uid);
        ASSERT_TRUE(created) << c.name;
        EXPECT_EQ(created->hasLocalFile, c.fileThere) << c.name;
        EXPECT_EQ(created->storageReady, c.expectedReady) << c.name;
        // With no title in the payload the file name without its extension is used, so case1.mp3
        // becomes "case1". A missing added_at falls back to the clock.
        EXPECT_EQ(created->title, u"case%1"_s.arg(n)) << c.name;
        EXPECT_EQ(created->addedAt, kNow) << c.name;
        EXPECT_EQ(created->artist, std::nullopt) << c.name;
        EXPECT_EQ(created->durationMs, std::nullopt) << c.name;
        EXPECT_EQ(created->size, 0) << c.name;
    }
}

// For a uid that is already stored, the event may move and retitle the track, but the local id and
// the date it was added stay. An invalid hash leaves the stored one in place, and an empty title
// is replaced by the base name of the new path.
TEST_F(SyncEventsTest, AnUpsertOfAKnownTrackKeepsItsIdAddedAtAndHashAndItsReadinessUnlessTold)
{
    Track known = track(5, u"old.mp3"_s, kU1, hashOf('b'), false);
    // No file exists for this track, and a new record without a file would not be ready. A true
    // value after the upsert can therefore only be the one that was kept.
    known.storageReady = true;
    open({known});
    Json payload = upsertPayload(kU1, u"New/name.flac"_s);
    payload["added_at"] = "2020-01-01T00:00:00Z";
    payload["content_sha256"] = "not a hash";
    payload["title"] = "";
    payload["artist"] = nullptr;

    upsert(payload);

    const QList<Track> tracks = storedTracks();
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(tracks[0].id, 5);
    EXPECT_EQ(tracks[0].addedAt, known.addedAt);
    EXPECT_EQ(tracks[0].contentSha256, hashOf('b'));
    EXPECT_EQ(tracks[0].path, u"New/name.flac"_s);
    EXPECT_EQ(tracks[0].title, u"name"_s);
    EXPECT_TRUE(tracks[0].storageReady);
    EXPECT_FALSE(tracks[0].hasLocalFile);

    // The same payload with an explicit state does override the kept readiness.
    payload["storage_state"] = "missing";
    upsert(payload);
    EXPECT_FALSE(storedTrack(kU1)->storageReady);
}

TEST_F(SyncEventsTest, AnUpsertWithoutATrackOrAPathChangesNothing)
{
    const StorageInfo s = open({track(1, u"a.mp3"_s, kU1)});
    const auto before = contents(s.id);
    // Some of these lack a uid or a path. The paths ".." and "/" are not blank, but normalizing
    // leaves nothing of them, so they count as no path. None of them may raise, in contrast to
    // members of the wrong kind.
    for (const Json &payload :
         {Json{{"track_uid", kU2.toStdString()}}, upsertPayload(kU2, u"   "_s), upsertPayload(u""_s, u"x.mp3"_s),
          Json{{"relative_path", "x.mp3"}}, upsertPayload(kU2, u".."_s), upsertPayload(kU2, u"/"_s)})
        upsert(payload);
    EXPECT_EQ(contents(s.id), before);
}

// Values are not converted between kinds: the string "12" is no size and true is no duration.
// 1e300 is a number but fits no integer type, so it is refused instead of being cast, which would
// be undefined behaviour.
TEST_F(SyncEventsTest, AMemberOfTheWrongKindRaisesAndChangesNothing)
{
    const StorageInfo s = open({track(1, u"a.mp3"_s, kU1)});
    const auto before = contents(s.id);
    QList<Json> payloads;
    for (const auto &[key, value] :
         std::initializer_list<std::pair<const char *, Json>>{{"size_bytes", "12"},
                                                              {"duration_ms", "x"},
                                                              {"duration_ms", true},
                                                              {"size_bytes", 1e300},
                                                              {"title", 5},
                                                              {"relative_path", Json::array()},
                                                              {"track_uid", 7},
                                                              {"content_sha256", 1}}) {
        // Everything except the replaced member is valid, so a payload that slipped through would
        // add kU2 and show up in the final comparison.
        Json payload = upsertPayload(kU2, u"b.mp3"_s);
        payload[key] = value;
        payloads.push_back(payload);
    }
    // A payload that is no JSON object at all must raise the same exception type.
    payloads.push_back(Json::array({1, 2}));
    for (const Json &payload : payloads)
        EXPECT_THROW(upsert(payload), std::invalid_argument) << payload.dump();
    EXPECT_EQ(contents(s.id), before);
}

TEST_F(SyncEventsTest, AHostilePathIsRefusedAndNothingOutsideTheStorageChanges)
{
    const StorageInfo s = open({track(1, u"a.mp3"_s, kU1)});
    const QString outside = app.home.file(u"outside"_s);
    QDir().mkpath(outside);
    app.home.write(u"outside/victim.mp3"_s, "precious");
    // One link leads to a folder outside and the next one straight to a file, so both a parent
    // folder and the last path component are covered.
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), (folder + u"/out"_s).toUtf8().constData()), 0);
    ASSERT_EQ(
        ::symlink((outside + u"/victim.mp3"_s).toUtf8().constData(), (folder + u"/link.mp3"_s).toUtf8().constData()),
        0);
    const auto before = contents(s.id);

    // The first two paths leave the storage through links, the others reach into its .ondrel
    // metadata folder. The leading "./" must not hide that folder's name from the check.
    for (const QString &path :
         {u"out/victim.mp3"_s, u"link.mp3"_s, u".ondrel/db/library.sqlite"_s, u".ondrel/x.mp3"_s, u"./.ondrel/x.mp3"_s})
        EXPECT_THROW(upsert(upsertPayload(kU2, path)), std::invalid_argument) << path.toStdString();
    EXPECT_EQ(contents(s.id), before);

    // A path that climbs out is cut down to a name inside the storage.
    upsert(upsertPayload(kU3, u"Rock/../../../victim.mp3"_s));
    // "Rock/.." cancels out and the remaining parents are dropped, which leaves "victim.mp3". That
    // name now means a file directly in the storage, where none exists, hence no local file.
    EXPECT_EQ(storedTrack(kU3)->path, u"victim.mp3"_s);
    EXPECT_FALSE(storedTrack(kU3)->hasLocalFile);

    // Deleting it, or a record that names the outside file, deletes no file outside.
    await(sync->applyTrackDeleteFromSync(kU3));
    EXPECT_EQ(app.home.read(u"outside/victim.mp3"_s), "precious");
}

// The delete has to check the stored path again before it touches the disk, since a record may
// hold a path that an upsert would never have let in. The record goes even when its file must be
// left alone.
TEST_F(SyncEventsTest, ATrackDeleteOfARecordNamingAPlaceOutsideDeletesTheRecordOnly)
{
    const QString outside = app.home.file(u"outside/victim.mp3"_s);
    app.home.write(u"outside/victim.mp3"_s, "precious");
    // The three records reach the same outside file by climbing, by an absolute path and through a
    // link. From music/s, "../../outside/victim.mp3" leads to the outside folder next to music.
    open({track(1, u"../../outside/victim.mp3"_s, kU1), track(2, outside, kU2), track(3, u"out/victim.mp3"_s, kU3)});
    ASSERT_EQ(::symlink(app.home.file(u"outside"_s).toUtf8().constData(), (folder + u"/out"_s).toUtf8().constData()),
              0);
    for (const QString &uid : {kU1, kU2, kU3})
        await(sync->applyTrackDeleteFromSync(uid));
    EXPECT_TRUE(storedTracks().isEmpty());
    EXPECT_EQ(app.home.read(u"outside/victim.mp3"_s), "precious");
}

TEST_F(SyncEventsTest, ATrackDeleteRemovesTheFileTheRecordAndItsEntries)
{
    write(u"Rock/a.mp3"_s);
    write(u"b.mp3"_s);
    // Entries are written as date, track id, track uid. The second playlist holds one entry that
    // matches kU1 by uid under the foreign id 9, and one with id 1 and no uid; deleting the track
    // must remove both.
    open({track(1, u"Rock/a.mp3"_s, kU1), track(2, u"b.mp3"_s, kU2)},
         {playlist(4, kP1, {{kOld, 1, kU1}, {kOld, 2, kU2}}),
          playlist(5, kP2, {{kOld, 9, kU1}, {kOld, 1, std::nullopt}})});

    await(sync->applyTrackDeleteFromSync(kU1));

    EXPECT_FALSE(QFile::exists(folder + u"/Rock/a.mp3"_s));
    EXPECT_TRUE(QFile::exists(folder + u"/b.mp3"_s));
    const QList<Track> tracks = storedTracks();
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(tracks[0].trackUid, kU2);
    const QList<Playlist> playlists = storedPlaylists();
    ASSERT_EQ(playlists.size(), 2);
    EXPECT_EQ(playlists[0].entries, QList<PlaylistEntry>{});                 // P2: by uid and by id
    EXPECT_EQ(playlists[1].entries, (QList<PlaylistEntry>{{kOld, 2, kU2}})); // P1

    // An unknown or empty uid changes nothing.
    await(sync->applyTrackDeleteFromSync(kU3));
    await(sync->applyTrackDeleteFromSync(QString()));
    EXPECT_EQ(storedTracks().size(), 1);
}

// Adding creates the playlist under a default name if its uid is unknown, because the item event
// may arrive before the playlist's own event.
TEST_F(SyncEventsTest, AnItemAddForAnUnknownPlaylistCreatesPlaylistOnceAndIsIdempotent)
{
    const StorageInfo s = open({track(7, u"a.mp3"_s, kU1)});
    const QDateTime added = QDateTime::fromMSecsSinceEpoch(1'650'000'000'500, Qt::UTC);

    await(sync->applyPlaylistItemAddFromSync(added, kP1, kU1));
    await(sync->applyPlaylistItemAddFromSync(added, kP1, kU2)); // a track this device does not know yet
    const auto once = contents(s.id);
    // The same track with a later date is no new entry: the first date stays, so replaying events
    // cannot pile up duplicates.
    await(sync->applyPlaylistItemAddFromSync(added.addSecs(5), kP1, kU1));

    EXPECT_EQ(contents(s.id), once);
    const QList<Playlist> playlists = storedPlaylists();
    ASSERT_EQ(playlists.size(), 1);
    EXPECT_EQ(playlists[0].name, u"Playlist"_s);
    EXPECT_EQ(playlists[0].playlistUid, kP1);
    EXPECT_EQ(playlists[0].createdAt, kNow);
    EXPECT_EQ(playlists[0].updatedAt, kNow);
    const auto at = ondrel::models::timestampFromDateTime(added);
    // A track that is not known here is kept with the id -1 and its uid, so the entry is not lost.
    EXPECT_EQ(playlists[0].entries, (QList<PlaylistEntry>{{at, 7, kU1}, {at, -1, kU2}}));
}

TEST_F(SyncEventsTest, PlaylistUpsertRenameRemoveAndDeleteFollowTheEvents)
{
    // kU1 is in the playlist twice on purpose: a rename must keep all three entries, and a single
    // remove must take out both copies.
    open({track(1, u"a.mp3"_s, kU1), track(2, u"b.mp3"_s, kU2)},
         {playlist(4, kP1, {{kOld, 1, kU1}, {kOld, 2, kU2}, {kOld, 1, kU1}})});

    await(sync->applyPlaylistUpsertFromSync(u"Renamed"_s, kP1));
    await(sync->applyPlaylistUpsertFromSync(u"Fresh"_s, kP2));
    QList<Playlist> playlists = storedPlaylists();
    ASSERT_EQ(playlists.size(), 2);
    EXPECT_EQ(playlists[0].name, u"Fresh"_s);
    EXPECT_EQ(playlists[0].createdAt, kNow);
    EXPECT_TRUE(playlists[0].entries.isEmpty());
    EXPECT_EQ(playlists[1].name, u"Renamed"_s);
    EXPECT_EQ(playlists[1].updatedAt, kNow);
    EXPECT_EQ(playlists[1].entries.size(), 3);

    // Without moving the clock, an updatedAt that was wrongly touched would still equal kNow and
    // go unnoticed.
    clock.advance(std::chrono::seconds(1));
    await(sync->applyPlaylistItemRemoveFromSync(kP1, kU3)); // not in it: updatedAt stays
    EXPECT_EQ(storedPlaylists()[1].updatedAt, kNow);
    await(sync->applyPlaylistItemRemoveFromSync(kP1, kU1));
    playlists = storedPlaylists();
    EXPECT_EQ(playlists[1].entries, (QList<PlaylistEntry>{{kOld, 2, kU2}}));
    EXPECT_EQ(playlists[1].updatedAt, kNow + std::chrono::seconds(1));

    await(sync->applyPlaylistDeleteFromSync(kP1));
    // Deleting a playlist that does not exist is accepted quietly.
    await(sync->applyPlaylistDeleteFromSync(u"cccccccc-cccc-4ccc-8ccc-cccccccccccc"_s));
    playlists = storedPlaylists();
    ASSERT_EQ(playlists.size(), 1);
    EXPECT_EQ(playlists[0].playlistUid, kP2);
}

// open() is deliberately not called. Queries must answer with an empty list, no value or false,
// and nothing may raise.
TEST_F(SyncEventsTest, WithoutAnOpenDatabaseEveryOperationDoesNothing)
{
    // No storage selected: no database is open.
    EXPECT_TRUE(await(sync->pendingOutbox(u"s"_s, u"v"_s)).isEmpty());
    EXPECT_EQ(await(sync->getSyncState(u"d"_s, u"s"_s, u"v"_s)), std::nullopt);
    EXPECT_TRUE(await(sync->buildInventoryPrefixes()).isEmpty());
    EXPECT_TRUE(await(sync->pendingDownloadTracks(200)).isEmpty());
    EXPECT_EQ(await(sync->findTrackByUid(kU1)), std::nullopt);
    EXPECT_EQ(await(sync->findTrackByContentHash(hashOf('a'))), std::nullopt);
    EXPECT_FALSE(await(sync->markTrackDownloadedFromSync(u"/x"_s, u"x"_s, kU1)));
    EXPECT_FALSE(await(sync->markTrackDownloadedByContentHash(hashOf('a'), u"/x"_s, u"x"_s)));
    // These calls return nothing to compare; the test passes them as long as await() comes back
    // without an exception.
    await(sync->saveSyncState(3, u"d"_s, u"s"_s, u"v"_s));
    await(sync->markOutboxSent({1}));
    await(sync->applyTrackUpsertFromSync(upsertPayload(kU1, u"a.mp3"_s)));
    await(sync->applyTrackDeleteFromSync(kU1));
    await(sync->applyPlaylistUpsertFromSync(u"n"_s, kP1));
    await(sync->applyPlaylistItemAddFromSync(QDateTime(), kP1, kU1));
    await(sync->setTrackContentHash(hashOf('a'), kU1));
    // Confirms that no storage is selected, even after all the calls above.
    EXPECT_FALSE(state().storage);
}

} // namespace
