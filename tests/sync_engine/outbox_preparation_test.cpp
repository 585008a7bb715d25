/*
 * Runs the step that turns stored outbox entries into operations for the server, using a real
 * server process, real encryption and a scanned folder with two generated audio tracks. SetUp
 * builds that chain in a fixed order: log in, make the files, create the vault, then open the
 * storage linked to it. The tests enrich single payloads through sent(), pass hand-made entries to
 * prepareOperations, or rebuild the whole outbox and let a size error prune it. They share one
 * device, so each hash, lock or outbox change affects the later steps of the same test.
 */
#include "sync_device_helpers.h"

#include "support/sync_log_capture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace ondrel::test {
namespace {

using services::Json;
using services::SyncApiException;
using services::SyncOperationType;

class OutboxPreparationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping here leaves SetUp before any server login, and GoogleTest then does not run the
        // test body.
        if (!AudioFixtures::toolsAvailable())
            GTEST_SKIP() << "ffmpeg is not installed";
        device.start(server);
        AudioFixtures audio(device.player.home.path());
        // This has to be the same "music" folder under the player's home that openStorage() uses.
        // The files are written first because openStorage() scans what is already there.
        const QString folder = device.player.home.file(QStringLiteral("music"));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Rock")));
        audio.makeTone(folder + QStringLiteral("/Rock/First Song.mp3"), 1.0,
                       {QStringLiteral("First Song"), QStringLiteral("The Band")});
        audio.makeTone(folder + QStringLiteral("/Second.flac"), 1.5, {QStringLiteral("Second"), std::nullopt});
        // The vault comes before the storage because openStorage() writes its id into the storage
        // record as the link from the start.
        vaultId = await(device.vaults->createVault(QStringLiteral("Music"))).id;
        ASSERT_FALSE(vaultId.isEmpty());
        device.openStorage(vaultId);
        // track() reads the library state, so the tests may begin only once both files show up
        // there.
        ASSERT_TRUE(waitUntil([&] { return device.library().state().tracks.size() == 2; }));
    }

    // Looks the track up by its path relative to the storage folder and returns a copy, which
    // later library changes do not reach. An unknown path is recorded as a failure, but the test
    // goes on with a default track.
    models::Track track(const QString &path)
    {
        for (const models::Track &t : device.library().state().tracks) {
            if (t.path == path)
                return t;
        }
        ADD_FAILURE() << "no track at " << path.toStdString();
        return {};
    }

    // The payload the library stores for the track, as sent after preparation.
    Json sent(const models::Track &t, std::function<void(Json &)> edit = {})
    {
        // Goes through JSON text, the form an outbox entry holds, and applies the edit before the
        // enrichment so a test can pose as a different stored payload.
        Json payload = Json::parse(models::outbox_payload::trackUpsert(t).toStdString());
        if (edit)
            edit(payload);
        return await(device.preparation->enrichPayloadForSync(payload, device.storage, SyncOperationType::trackUpsert));
    }

    // Builds an entry in memory only, so tests choose ids freely. The storage and vault ids are
    // those SetUp produced.
    models::OutboxEntry entry(qint64 id, const char *type, const QString &payload)
    {
        models::OutboxEntry e;
        e.id = id;
        e.opType = QString::fromLatin1(type);
        e.payloadJson = payload;
        e.localStorageId = device.storage.id;
        e.vaultId = vaultId;
        return e;
    }

    // Declaration order matters: the temporary folder is redirected before the server and the
    // device are built, and restored only after both are destroyed. The device also takes the
    // server in its constructor.
    PrivateTemporaryFolder temp;
    servertest::ServerProcess server;
    SyncDevice device{server};
    QString vaultId;
};

// A missing member reads as an empty string, so a check on it fails with a readable difference
// instead of an exception.
QString text(const Json &payload, const char *name)
{
    return QString::fromStdString(payload.value(name, std::string()));
}

TEST_F(OutboxPreparationTest, ATrackTravelsWithItsHashSizeAndEncryptedMetadataOnly)
{
    const models::Track song = track(QStringLiteral("Rock/First Song.mp3"));
    const Json payload = sent(song);

    std::vector<std::string> members;
    for (const auto &[key, value] : payload.items())
        members.push_back(key);
    // The whole list is compared, so an extra clear-text member fails the test just as a missing
    // one does. The order counts too.
    EXPECT_EQ(members, (std::vector<std::string>{"track_uid", "has_local_file", "size_bytes", "added_at", "format",
                                                 "content_sha256", "metadata_ciphertext", "metadata_nonce"}));
    EXPECT_EQ(text(payload, "track_uid"), song.trackUid);
    EXPECT_EQ(payload["has_local_file"], true);
    EXPECT_EQ(payload["size_bytes"].get<qint64>(), QFileInfo(device.musicFile(song.path)).size());
    EXPECT_EQ(text(payload, "format"), QStringLiteral("mp3"));
    // Searching the serialised text covers the values of all members at once; "Rock" stands for
    // the folder part of the relative path.
    const QString dump = QString::fromStdString(payload.dump());
    for (const char *clear : {"First Song", "The Band", "Rock"})
        EXPECT_FALSE(dump.contains(QLatin1String(clear))) << clear;

    const auto plain = device.e2ee().decryptTrackMetadata(text(payload, "metadata_ciphertext"),
                                                          text(payload, "metadata_nonce"), song.trackUid);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->relativePath, QStringLiteral("Rock/First Song.mp3"));
    EXPECT_EQ(plain->title, QStringLiteral("First Song"));
    EXPECT_EQ(plain->artist, QStringLiteral("The Band"));
    EXPECT_EQ(plain->format, QStringLiteral("mp3"));

    // The hash is worked out independently of the preparation. Should that fail, "none" cannot
    // equal an empty member, so two missing hashes do not pass as a match.
    const auto computed = await(device.e2ee().computeContentIdForFilePath(device.musicFile(song.path)));
    EXPECT_EQ(text(payload, "content_sha256"), computed.value_or(QStringLiteral("none")));
    // Looked up again because `song` was copied before the preparation stored the hash.
    EXPECT_EQ(await(device.librarySide->findTrackByUid(song.trackUid))->contentSha256, computed)
        << "the computed hash is kept on the track";
}

TEST_F(OutboxPreparationTest, ARecordedHashIsReusedOnlyWhileSizeAndTimeAreUnchanged)
{
    const models::Track song = track(QStringLiteral("Second.flac"));
    // Has the length of a SHA-256 in hex but is not the file's own hash, so it can appear in the
    // payload only if the recorded value was reused. `song` was copied before the recording, so
    // the preparation must fetch the value from the library.
    const QString recorded(64, QLatin1Char('a'));
    await(device.librarySide->setTrackContentHash(recorded, song.trackUid));
    EXPECT_EQ(text(sent(song), "content_sha256"), recorded) << "file contents not read again";

    // Only the modification time moves; size and contents stay as they were, so a new hash proves
    // that the time alone ends the reuse. Qt needs the file open to set its time.
    QFile file(device.musicFile(song.path));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QFileInfo(file).lastModified().addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    const QString fresh = text(sent(song), "content_sha256");
    EXPECT_NE(fresh, recorded);
    EXPECT_EQ(fresh, await(device.e2ee().computeContentIdForFilePath(device.musicFile(song.path))));
    EXPECT_EQ(await(device.librarySide->findTrackByUid(song.trackUid))->contentSha256, fresh);

    // With the file gone nothing can be hashed or measured, so the hash recorded last and the size
    // known to the library are sent.
    ASSERT_TRUE(QFile::remove(device.musicFile(song.path)));
    const Json missing = sent(song);
    EXPECT_EQ(missing["has_local_file"], false);
    EXPECT_EQ(text(missing, "content_sha256"), fresh) << "the recorded hash";
    EXPECT_EQ(missing["size_bytes"].get<qint64>(), song.size);
    // The file is still missing here. Sixty-four "B" come back as sixty-four "b", so a hash
    // already in the payload wins over the recorded one and is lower-cased.
    const QString given(64, QLatin1Char('b'));
    EXPECT_EQ(text(sent(song, [&](Json &p) { p["content_sha256"] = given.toUpper().toStdString(); }), "content_sha256"),
              given)
        << "the payload's own hash, normalised";
}

TEST_F(OutboxPreparationTest, InvalidEntriesAreSkippedAndLogged)
{
    // Must exist before prepareOperations runs, or the skip messages would not be captured.
    SyncLogCapture log;
    const models::Track song = track(QStringLiteral("Second.flac"));
    // The uid belongs to no track in the library and no such file exists, so nothing can replace
    // the size of 0.
    const QString ghost = QStringLiteral(
        R"({"track_uid":"0a7c9e44-0000-4000-8000-000000000001","relative_path":"gone.mp3","size_bytes":0})");
    // Entries 11 and 16 are valid. 12 has an unknown type, 13 is not JSON, 14 is JSON but not an
    // object, and 15 fails on its size.
    const QList<models::OutboxEntry> entries{
        entry(11, "track_upsert", models::outbox_payload::trackUpsert(song)),
        entry(12, "rename_everything", QStringLiteral("{}")),
        entry(13, "playlist_delete", QStringLiteral("not json")),
        entry(14, "playlist_delete", QStringLiteral("[1,2]")),
        entry(15, "track_upsert", ghost),
        entry(16, "track_delete", QStringLiteral(R"({"track_uid":"x"})")),
    };

    const state::PreparedOperations prepared = await(device.preparation->prepareOperations(entries, device.storage));

    ASSERT_EQ(prepared.entries.size(), 2);
    EXPECT_EQ(prepared.entries[0].outboxEntry.id, 11);
    EXPECT_EQ(prepared.entries[1].outboxEntry.id, 16);
    EXPECT_EQ(prepared.entries[1].operation.payload, Json::parse(R"({"track_uid":"x"})"));
    // Skipped ids are returned in entry order rather than lost, so a caller can retire them with
    // the sent ones, as publishLibrary() does.
    EXPECT_EQ(prepared.skippedEntryIds, (QList<qint64>{12, 13, 14, 15}));
    const QStringList lines = log.lines();
    EXPECT_TRUE(
        lines.contains(QStringLiteral("Skip invalid outbox entry id=15: track_upsert has non-positive size_bytes")))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("Skip invalid outbox entry id=13: ")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("Skip invalid outbox entry id=12")).size(), 0) << "unknown types go silently";
}

TEST_F(OutboxPreparationTest, PlaylistNamesAreEncryptedOnce)
{
    const auto prepare = [&](const char *uid, const char *name) {
        Json payload{{"playlist_uid", uid}, {"name", name}};
        return await(
            device.preparation->enrichPayloadForSync(payload, device.storage, SyncOperationType::playlistUpsert));
    };
    // The surrounding spaces are trimmed before encryption, so decrypting gives "Road Trip".
    const Json encrypted = prepare("pl-1", "  Road Trip ");
    ASSERT_TRUE(text(encrypted, "name").startsWith(QLatin1String("enc:v1:")));
    EXPECT_EQ(device.e2ee().decryptPlaylistName(QStringLiteral("pl-1"), text(encrypted, "name")),
              QStringLiteral("Road Trip"));
    // A name that already carries the prefix passes through untouched; encrypting it again would
    // leave other devices with ciphertext after one decryption.
    EXPECT_EQ(prepare("pl-1", "enc:v1:already"), (Json{{"playlist_uid", "pl-1"}, {"name", "enc:v1:already"}}));
    // With an empty playlist uid, which decryption takes as an input, the payload comes back
    // unchanged.
    EXPECT_EQ(prepare("", "Road Trip"), (Json{{"playlist_uid", ""}, {"name", "Road Trip"}}));
}

TEST_F(OutboxPreparationTest, LockedEncryptionStopsThePreparation)
{
    // Undoes the unlock done in SetUp. The entry is a deletion with no name or metadata to
    // encrypt, so the refusal applies to the whole run and not just to payloads that need the key.
    await(device.e2ee().forgetPassword());
    const QList<models::OutboxEntry> entries{entry(1, "playlist_delete", QStringLiteral(R"({"playlist_uid":"p"})"))};
    try {
        await(device.preparation->prepareOperations(entries, device.storage));
        ADD_FAILURE() << "prepared while locked";
    } catch (const SyncApiException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Unlock encryption to sync."));
        // No status code, since the error is raised on the device and not by a server answer.
        EXPECT_FALSE(error.statusCode());
    }
}

TEST_F(OutboxPreparationTest, OversizedTracksAndTheirPlaylistItemsLeaveTheOutbox)
{
    QList<qint64> trackIds;
    for (const models::Track &t : device.library().state().tracks)
        trackIds.append(t.id);
    await(device.library().createPlaylist(QStringLiteral("Mix"), trackIds));
    ASSERT_TRUE(waitUntil([&] { return device.library().state().playlists.size() == 1; }));
    // Creating the tracks and the playlist may have queued entries of its own, so the outbox is
    // emptied and refilled from a snapshot to start from a known set.
    await(device.librarySide->clearOutboxForStorage(device.storage.id));
    await(device.librarySide->enqueueInitialMergeSnapshot(device.storage));
    const models::Track song = track(QStringLiteral("Rock/First Song.mp3"));
    const models::Track second = track(QStringLiteral("Second.flac"));

    struct Case
    {
        const char *name;
        Json body;
        int status;
        qint64 songSize;
        qint64 secondSize;
        // -1 means the count worked out in the loop from goneUids; 0 means the outbox must stay as
        // it is.
        int dropped;
        QStringList goneUids; // tracks whose upserts and items leave
    };
    // With a limit of 1000, sizes 2000 and 3000 both go, and 500 and 3000 lose only the second. If
    // neither exceeds it, as with 200 and 100, the largest goes. An unusable limit or a status
    // other than 400 drops nothing.
    const std::vector<Case> cases{
        {"both above", {{"max_size_bytes", 1000}}, 400, 2000, 3000, -1, {song.trackUid, second.trackUid}},
        {"one above (text)", {{"max_size_bytes", "1000"}}, 400, 500, 3000, -1, {second.trackUid}},
        {"none above: the largest", {{"max_size_bytes", 1000}}, 400, 200, 100, -1, {song.trackUid}},
        {"maximum not a number", {{"max_size_bytes", "abc"}}, 400, 2000, 3000, 0, {}},
        {"maximum zero", {{"max_size_bytes", 0}}, 400, 2000, 3000, 0, {}},
        {"another status", {{"max_size_bytes", 1000}}, 413, 2000, 3000, 0, {}},
    };
    for (const Case &c : cases) {
        const QList<models::OutboxEntry> outbox = await(device.librarySide->pendingOutbox(device.storage.id, vaultId));
        QList<state::PreparedOperationEntry> prepared;
        for (const models::OutboxEntry &e : outbox) {
            state::PreparedOperationEntry p{
                e, {*services::syncOperationTypeFromApi(e.opType), Json::parse(e.payloadJson.toStdString())}};
            if (p.operation.type == SyncOperationType::trackUpsert) {
                const QString uid = text(p.operation.payload, "track_uid");
                // Only the prepared copy gets the case's size, so the choice must rest on what was
                // sent and not on the stored entry.
                p.operation.payload["size_bytes"] = uid == song.trackUid ? c.songSize : c.secondSize;
            }
            prepared.append(p);
        }
        int expected = 0;
        QList<qint64> all;
        QList<qint64> remaining;
        for (const state::PreparedOperationEntry &p : prepared) {
            all.append(p.outboxEntry.id);
            const bool trackOrItem = p.operation.type == SyncOperationType::trackUpsert
                                     || p.operation.type == SyncOperationType::playlistItemAdd;
            // Playlist items carry no size and follow their track by uid. With one item per track,
            // "both above" expects 4 entries to go and "one above" 2, while the playlist itself
            // stays.
            if (trackOrItem && c.goneUids.contains(text(p.operation.payload, "track_uid")))
                ++expected;
            else
                remaining.append(p.outboxEntry.id);
        }
        ASSERT_GE(prepared.size(), 5) << "two upserts, a playlist and two items";

        const int dropped = await(device.preparation->skipOversizedTracksAfterSizeBytesError(
            SyncApiException(QStringLiteral("Too large"), c.status, c.body), prepared));

        EXPECT_EQ(dropped, c.dropped < 0 ? expected : c.dropped) << c.name;
        QList<qint64> left;
        for (const models::OutboxEntry &e : await(device.librarySide->pendingOutbox(device.storage.id, vaultId)))
            left.append(e.id);
        EXPECT_EQ(left, c.dropped == 0 ? all : remaining) << c.name;

        // Refills the outbox for the next case, which reads the entries and their ids afresh.
        await(device.librarySide->clearOutboxForStorage(device.storage.id));
        await(device.librarySide->enqueueInitialMergeSnapshot(device.storage));
    }
}

} // namespace
} // namespace ondrel::test
