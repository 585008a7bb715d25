/*
 * Checks how sanitizeContext fits a saved context to the tracks and playlists that still exist,
 * and how scopes compare. The context goes in along with both lists, and a corrected copy comes
 * back, leaving the input as it was. Scope equality matters to the first part, since contexts are
 * compared whole.
 */
#include "models/playback_context.h"

#include <gtest/gtest.h>

using namespace ondrel::models;

namespace {

QList<Track> tracksWithIds(std::initializer_list<qint64> ids)
{
    QList<Track> tracks;
    for (qint64 id : ids) {
        Track t;
        t.id = id;
        tracks.push_back(t);
    }
    return tracks;
}

QList<Playlist> playlistsWithIds(std::initializer_list<qint64> ids)
{
    QList<Playlist> playlists;
    for (qint64 id : ids) {
        Playlist p;
        p.id = id;
        playlists.push_back(p);
    }
    return playlists;
}

} // namespace

TEST(SanitizeContextTest, DropsDeletedTracksAndClampsTheIndex)
{
    LibraryContext context;
    context.queueIds = {5, 7, 9, 11};
    context.currentIndex = 3;
    context.lastPlayedTrackId = 9;
    context.resume = ResumePoint{9, 47'000};
    context.lastHash = QStringLiteral("h");
    context.volume = 0.4;
    context.repeatMode = RepeatMode::one;
    context.shuffleEnabled = true;

    const LibraryContext result = sanitizeContext(context, tracksWithIds({7, 11}), {});
    EXPECT_EQ(result.queueIds, (QList<qint64>{7, 11}));
    // Index 3 pointed at the fourth entry; with two left it is clamped to the last, 1.
    EXPECT_EQ(result.currentIndex, 1);
    EXPECT_FALSE(result.lastPlayedTrackId);
    EXPECT_FALSE(result.resume) << "a position is never kept for a deleted track";

    // Starts from the input and changes just the four affected fields, so the comparison also
    // shows that volume, hash, repeat mode, shuffle and scope come through unchanged.
    LibraryContext expectedRest = context;
    expectedRest.queueIds = result.queueIds;
    expectedRest.currentIndex = result.currentIndex;
    expectedRest.lastPlayedTrackId.reset();
    expectedRest.resume.reset();
    EXPECT_EQ(result, expectedRest);
    // The resume point depends on its track existing, so it stays when 9 does, although the rest
    // of the queue goes.
    EXPECT_EQ(sanitizeContext(context, tracksWithIds({9}), {}).resume, context.resume);

    // Repeats are kept in queue order: without 7, {5, 7, 5, 9} becomes {5, 5, 9}. Index 99 then
    // clamps to 2 and -4 to 0, and an empty queue also gives 0.
    context.queueIds = {5, 7, 5, 9};
    context.currentIndex = 99;
    EXPECT_EQ(sanitizeContext(context, tracksWithIds({5, 9}), {}).queueIds, (QList<qint64>{5, 5, 9}));
    EXPECT_EQ(sanitizeContext(context, tracksWithIds({5, 9}), {}).currentIndex, 2);
    context.currentIndex = -4;
    EXPECT_EQ(sanitizeContext(context, tracksWithIds({5, 9}), {}).currentIndex, 0);
    EXPECT_EQ(sanitizeContext(context, {}, {}).currentIndex, 0);
}

TEST(SanitizeContextTest, ScopeOfADeletedPlaylistBecomesAllTracks)
{
    LibraryContext context;
    context.scope = PlaybackScope::ofPlaylist(4);

    const LibraryContext kept = sanitizeContext(context, {}, playlistsWithIds({3, 4}));
    EXPECT_EQ(kept.scope, context.scope); // the same scope, not one written anew
    EXPECT_EQ(sanitizeContext(context, {}, playlistsWithIds({3})).scope, PlaybackScope::allTracks());
}

TEST(PlaybackScopeTest, ScopesWrittenAnewDifferWhileCopiesAreEqual)
{
    const PlaybackScope first = PlaybackScope::ofPlaylist(4);
    const PlaybackScope copy = first;
    EXPECT_EQ(copy, first);
    // Two calls with the same playlist id give different scopes; only a copy equals its source.
    // Scopes for all tracks carry no such distinction.
    EXPECT_NE(PlaybackScope::ofPlaylist(4), first);
    EXPECT_EQ(PlaybackScope::allTracks(), PlaybackScope());
    EXPECT_EQ(LibraryContext(), LibraryContext());
}
