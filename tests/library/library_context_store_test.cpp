/*
 * Checks how a LibraryContext is written to and read from the JSON file inside a storage's
 * metadata folder. The store tests work on a temporary folder and compare the file byte for byte,
 * so member order, indentation and omitted members are part of what is fixed here. The
 * parameterised cases skip the disk and give JSON text straight to decode, which keeps the usable
 * members and leaves the others at their defaults. Scopes carry a revision that is not stored, so
 * contexts with a playlist scope need special care when compared.
 */
#include "services/library/library_context_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace ondrel;
using models::LibraryContext;
using models::PlaybackScope;
using models::RepeatMode;
using models::ScopeType;
using services::LibraryContextStore;

namespace {

// Relative to the temporary folder. The store is given only the "storage" part and finds the rest
// of the path itself.
const char *const kContextFile = "storage/.ondrel/context.json";

} // namespace

TEST(LibraryContextStoreTest, MissingOrBlankFileGivesTheDefaultContext)
{
    test::TempDir dir;
    const LibraryContextStore store;
    const QString storage = dir.file(QStringLiteral("storage"));
    EXPECT_EQ(store.load(storage), LibraryContext());
    // The file now exists but holds only white space, which counts as having no context rather
    // than as damage.
    dir.write(QString::fromLatin1(kContextFile), " \n\t ");
    EXPECT_EQ(store.load(storage), LibraryContext());
}

TEST(LibraryContextStoreTest, WritesTheDocumentInItsFixedFormat)
{
    test::TempDir dir;
    const LibraryContextStore store;
    const QString storage = dir.file(QStringLiteral("storage"));

    store.save(storage, LibraryContext()); // creates the metadata folder
    // Absent values are treated in two ways: lastHash and lastPlayedTrackId are written as null,
    // while an unset volume or resume point leaves its member out. The text ends at the closing
    // brace, without a newline.
    EXPECT_EQ(dir.read(QString::fromLatin1(kContextFile)), QByteArray(R"({
  "lastHash": null,
  "repeatMode": "all",
  "shuffleEnabled": false,
  "scope": {
    "type": "all",
    "playlistId": null
  },
  "queueIds": [],
  "currentIndex": 0,
  "lastPlayedTrackId": null
})"));

    LibraryContext context;
    context.lastHash = QStringLiteral("f00d");
    context.repeatMode = RepeatMode::one;
    context.shuffleEnabled = true;
    // Each call makes a scope with a revision of its own, which matters for the comparison after
    // loading.
    context.scope = PlaybackScope::ofPlaylist(4);
    context.queueIds = {3, 7};
    context.currentIndex = 1;
    context.lastPlayedTrackId = 7;
    context.volume = 0.25;
    store.save(storage, context);
    EXPECT_EQ(dir.read(QString::fromLatin1(kContextFile)), QByteArray(R"({
  "lastHash": "f00d",
  "repeatMode": "one",
  "shuffleEnabled": true,
  "scope": {
    "type": "playlist",
    "playlistId": 4
  },
  "queueIds": [
    3,
    7
  ],
  "currentIndex": 1,
  "lastPlayedTrackId": 7,
  "volume": 0.25
})"));

    const LibraryContext loaded = store.load(storage);
    // Type and playlist id are equal here, yet the scopes differ because the revision takes part
    // in the comparison.
    EXPECT_NE(loaded.scope, context.scope) << "a scope read back is a scope written anew";
    EXPECT_EQ(loaded.scope.type, ScopeType::playlist);
    LibraryContext sameScope = loaded;
    // With the written scope put in place of the loaded one, the comparison covers the remaining
    // members, among them the queue, the index and the volume.
    sameScope.scope = context.scope;
    EXPECT_EQ(sameScope, context);
}

TEST(LibraryContextStoreTest, TheResumePointFollowsEveryKnownMemberAndReadsBack)
{
    test::TempDir dir;
    const LibraryContextStore store;
    const QString storage = dir.file(QStringLiteral("storage"));
    LibraryContext context;
    context.queueIds = {7};
    context.lastPlayedTrackId = 7;
    // One ResumePoint becomes two flat members, the track id and the position in milliseconds:
    // 47'250 is 47.25 seconds and is written as 47250.
    context.resume = models::ResumePoint{7, 47'250};
    store.save(storage, context);
    // The members every reader knows keep their order and spelling; the new ones come last.
    EXPECT_EQ(dir.read(QString::fromLatin1(kContextFile)), QByteArray(R"({
  "lastHash": null,
  "repeatMode": "all",
  "shuffleEnabled": false,
  "scope": {
    "type": "all",
    "playlistId": null
  },
  "queueIds": [
    7
  ],
  "currentIndex": 0,
  "lastPlayedTrackId": 7,
  "resumeTrackId": 7,
  "resumePositionMs": 47250
})"));
    // No scope needs replacing here, because the default scope of a new context equals the one
    // that is read back.
    EXPECT_EQ(store.load(storage), context);
}

TEST(LibraryContextStoreTest, AFileThatCannotBeReadIsKeptBesideItBeforeItIsReplaced)
{
    test::TempDir dir;
    const LibraryContextStore store;
    const QString storage = dir.file(QStringLiteral("storage"));
    // The text breaks off inside a member name, so it is not valid JSON. Its complete queueIds
    // list is not rescued either: loading gives the plain defaults.
    const QByteArray damaged = "{\"queueIds\": [1, 2, 3], \"curr\x01";
    dir.write(QString::fromLatin1(kContextFile), damaged);
    EXPECT_EQ(store.load(storage), LibraryContext()) << "the storage still opens";

    LibraryContext context;
    context.volume = 0.5;
    store.save(storage, context);
    // The copy must hold the original bytes, including the control character, so that nothing is
    // lost when the save replaces the file.
    EXPECT_EQ(dir.read(QString::fromLatin1(kContextFile) + QStringLiteral(".unreadable")), damaged);
    EXPECT_EQ(store.load(storage), context);
    store.save(storage, context); // a readable file is simply replaced
    // A second copy would get a numbered name. There is none, because the file replaced by the
    // second save was readable.
    EXPECT_FALSE(dir.exists(QString::fromLatin1(kContextFile) + QStringLiteral(".unreadable.1")));
}

namespace {

struct LenientCase
{
    const char *name;
    const char *json;
    // A plain function pointer, which lambdas without captures convert to. The expected context is
    // thus built when the test runs, not when the cases are registered.
    LibraryContext (*expected)();
};

LibraryContext defaults() { return {}; }

class LenientDecodeTest : public ::testing::TestWithParam<LenientCase>
{};

// Scopes made while decoding are written anew, so compare everything but the revision.
void expectSameIgnoringRevision(LibraryContext actual, LibraryContext expected)
{
    EXPECT_EQ(actual.scope.type, expected.scope.type);
    EXPECT_EQ(actual.scope.playlistId, expected.scope.playlistId);
    // Type and playlist id have been checked by now. Taking over the whole scope removes the
    // revision as the only difference, so that operator== can compare the rest.
    actual.scope = expected.scope;
    EXPECT_EQ(actual, expected);
}

} // namespace

TEST_P(LenientDecodeTest, ReadsEachMemberOnItsOwn)
{
    expectSameIgnoringRevision(LibraryContextStore::decode(QByteArray(GetParam().json)), GetParam().expected());
}

INSTANTIATE_TEST_SUITE_P(
    Members, LenientDecodeTest,
    ::testing::Values(
        LenientCase{"NotJson", "{\"repeatMode\": \"one\",", defaults}, LenientCase{"NotAnObject", "[1, 2]", defaults},
        LenientCase{"EmptyObject", "{}", defaults},
        LenientCase{"UnknownRepeatMode", R"({"repeatMode": "none", "shuffleEnabled": true})",
                    [] {
                        // "none" is not a known mode, so repeatMode stays at its default, while
                        // the valid member next to it is still read.
                        LibraryContext c;
                        c.shuffleEnabled = true;
                        return c;
                    }},
        LenientCase{"QueueKeepsOnlyIntegers", R"({"queueIds": [3, "4", 5.5, 7, null, -2], "currentIndex": 1})",
                    [] {
                        LibraryContext c;
                        // "4", 5.5 and null are dropped and the others close up, with negative ids
                        // allowed. currentIndex is taken as it stands, so index 1 now means 7,
                        // where it meant "4" in the text.
                        c.queueIds = {3, 7, -2};
                        c.currentIndex = 1;
                        return c;
                    }},
        LenientCase{"NumbersBeyondAnyRangeLoseOnlyTheirMember",
                    R"({"lastHash": "1e400", "repeatMode": "one", "currentIndex": 1e400, "volume": -1E+999,
                        "queueIds": [1, 3)"
                    "000000000000000000000000000000000000000000000000000000000000000000000"
                    "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                    "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                    "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                    R"(, 2], "lastPlayedTrackId": 7})",
                    [] {
                        // The quoted "1e400" is an ordinary string and survives. The bare 1e400
                        // and -1E+999 exceed what a double can hold, so index and volume keep
                        // their defaults. The 3 followed by hundreds of zeros drops out of the
                        // queue alone, leaving 1 and 2.
                        LibraryContext c;
                        c.lastHash = QStringLiteral("1e400");
                        c.repeatMode = RepeatMode::one;
                        c.queueIds = {1, 2};
                        c.lastPlayedTrackId = 7;
                        return c;
                    }},
        LenientCase{"WrongTypesFallBackOneByOne",
                    R"({"lastHash": 5, "repeatMode": "one", "shuffleEnabled": "yes", "scope": "playlist",
                        "queueIds": {"a": 1}, "currentIndex": "2", "lastPlayedTrackId": 9, "volume": "loud"})",
                    [] {
                        // Nothing is converted between types: the index "2" in quotes is not read
                        // as 2, nor "yes" as true. Only the two members of the right type get
                        // through.
                        LibraryContext c;
                        c.repeatMode = RepeatMode::one;
                        c.lastPlayedTrackId = 9;
                        return c;
                    }},
        LenientCase{"IntegerVolumeAndNulls", R"({"lastHash": null, "lastPlayedTrackId": null, "volume": 1})",
                    [] {
                        LibraryContext c;
                        // A JSON integer is accepted for the volume, although the field holds a
                        // fraction.
                        c.volume = 1.0;
                        return c;
                    }},
        LenientCase{"PlaylistScope", R"({"scope": {"type": "playlist", "playlistId": 4}})",
                    [] {
                        LibraryContext c;
                        // A playlist scope needs both its type and an integer id. With the id
                        // given as "4" in quotes, as in a later case, the scope falls back to the
                        // default.
                        c.scope = PlaybackScope::ofPlaylist(4);
                        return c;
                    }},
        LenientCase{"ScopeTypeMissingOrUnknown", R"({"scope": {"playlistId": 4}, "lastHash": "x"})",
                    [] {
                        LibraryContext c;
                        // A playlistId alone does not make a playlist scope, and the incomplete
                        // scope does not stop lastHash from being read.
                        c.lastHash = QStringLiteral("x");
                        return c;
                    }},
        LenientCase{"AllScopeIgnoresPlaylistId", R"({"scope": {"type": "all", "playlistId": 4}})", defaults},
        LenientCase{"PlaylistScopeWithoutUsableId", R"({"scope": {"type": "playlist", "playlistId": "4"}})", defaults},
        LenientCase{"UnknownScopeType", R"({"scope": {"type": "album", "playlistId": 4}})", defaults},
        LenientCase{"ResumePoint", R"({"resumeTrackId": 7, "resumePositionMs": 1500, "extra": [1]})",
                    [] {
                        LibraryContext c;
                        // The unknown member "extra" is ignored. Both resume members must be
                        // usable for a resume point: the cases below lose it through the position
                        // 1.5, a missing track id and the position -1.
                        c.resume = models::ResumePoint{7, 1500};
                        return c;
                    }},
        LenientCase{"ResumePointNeedsBothIntegers", R"({"resumeTrackId": 7, "resumePositionMs": 1.5})", defaults},
        LenientCase{"ResumePointWithoutTrack", R"({"resumePositionMs": 1500})", defaults},
        LenientCase{"NegativeResumePosition", R"({"resumeTrackId": 7, "resumePositionMs": -1})", defaults}),
    [](const ::testing::TestParamInfo<LenientCase> &info) { return std::string(info.param.name); });
