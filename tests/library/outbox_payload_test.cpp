/*
 * Pins the exact JSON text of the outbox payloads: member names and order, null handling and the
 * form of timestamps. The builders return finished strings, and most are compared whole, so even a
 * reordered member or an added space fails. Timestamps are checked on their own first, then inside
 * the payloads that carry one.
 */
#include "models/outbox_entry.h"

#include <gtest/gtest.h>

using namespace ondrel::models;

namespace {

struct TimestampCase
{
    // Microseconds since the Unix epoch, negative before it.
    qint64 micros;
    const char *text;
};

class PayloadTimestampTest : public ::testing::TestWithParam<TimestampCase>
{};

} // namespace

// The fraction has three digits when the microseconds divide by 1000 and six otherwise: 789'000
// gives ".789", 789'123 gives ".789123" and 1 gives ".000001".
TEST_P(PayloadTimestampTest, IsUtcWithMillisecondsAndMicrosecondsOnlyWhenNotZero)
{
    EXPECT_EQ(outbox_payload::formatTimestamp(timestampFromMicros(GetParam().micros)),
              QString::fromLatin1(GetParam().text));
}

// The last case needs rounding towards the past: -1 is second -1 plus 999'999 microseconds, not
// second 0 with a negative fraction. The one before it is a leap day in a century year.
INSTANTIATE_TEST_SUITE_P(Timestamps, PayloadTimestampTest,
                         ::testing::Values(TimestampCase{1'740'832'496'789'000, "2025-03-01T12:34:56.789Z"},
                                           TimestampCase{1'740'832'496'789'123, "2025-03-01T12:34:56.789123Z"},
                                           TimestampCase{1'740'832'496'000'001, "2025-03-01T12:34:56.000001Z"},
                                           TimestampCase{0, "1970-01-01T00:00:00.000Z"},
                                           TimestampCase{951'782'400'000'000, "2000-02-29T00:00:00.000Z"},
                                           TimestampCase{-1, "1969-12-31T23:59:59.999999Z"}));

TEST(OutboxPayloadTest, TrackUpsertHasEveryMemberInOrderAndNullsForMissingTags)
{
    Track track;
    track.trackUid = QStringLiteral("0b9b2c1e-8f3a-4f6e-9a7d-2c0d5e6f7a8b");
    // No format is set, so it comes from the suffix in lower case, "flac", while the path and
    // filename keep their capitals.
    track.path = QStringLiteral("Music/Song.FLAC");
    track.addedAt = timestampFromMicros(1'740'832'496'789'000);
    track.size = 4096;
    track.title = QStringLiteral("Song \"1\"");
    EXPECT_EQ(outbox_payload::trackUpsert(track),
              QStringLiteral(R"({"track_uid":"0b9b2c1e-8f3a-4f6e-9a7d-2c0d5e6f7a8b","relative_path":"Music/Song.FLAC",)"
                             R"("added_at":"2025-03-01T12:34:56.789Z","format":"flac","size_bytes":4096,)"
                             R"("title":"Song \"1\"","artist":null,"duration_ms":null,"filename":"Song.FLAC",)"
                             R"("has_local_file":true})"));

    // An explicit format wins over the ".FLAC" suffix and is lowered as well.
    track.format = QStringLiteral("MP3");
    track.artist = QStringLiteral("Ёлка");
    track.durationMs = 1000;
    // An empty hash counts as none, and the member is then left out altogether, unlike artist and
    // duration, which are written as null.
    track.contentSha256 = QStringLiteral("");
    const QString withTags = outbox_payload::trackUpsert(track);
    EXPECT_TRUE(withTags.contains(QStringLiteral(R"("format":"mp3")")));
    EXPECT_TRUE(withTags.contains(QStringLiteral(R"("artist":"Ёлка","duration_ms":1000,)")));
    EXPECT_FALSE(withTags.contains(QStringLiteral("content_sha256")));

    track.contentSha256 = QStringLiteral("ab12");
    EXPECT_TRUE(outbox_payload::trackUpsert(track).endsWith(
        QStringLiteral(R"("has_local_file":true,"content_sha256":"ab12"})")));

    // With neither a format nor a suffix the member stays, as an empty string and not null.
    track.format.reset();
    track.path = QStringLiteral("README");
    EXPECT_TRUE(outbox_payload::trackUpsert(track).contains(QStringLiteral(R"("format":"",)")));
}

TEST(OutboxPayloadTest, PlaylistAndDeletePayloads)
{
    const QString p = QStringLiteral("p"), t = QStringLiteral("t");
    EXPECT_EQ(outbox_payload::trackDelete(t), QStringLiteral(R"({"track_uid":"t"})"));
    EXPECT_EQ(outbox_payload::playlistUpsert(p, QStringLiteral("Road trip")),
              QStringLiteral(R"({"playlist_uid":"p","name":"Road trip"})"));
    EXPECT_EQ(outbox_payload::playlistDelete(p), QStringLiteral(R"({"playlist_uid":"p"})"));
    // The time goes through the same format as above, here with six digits; removing an item
    // carries no time.
    EXPECT_EQ(outbox_payload::playlistItemAdd(p, t, timestampFromMicros(1'740'832'496'789'123)),
              QStringLiteral(R"({"playlist_uid":"p","track_uid":"t","added_at":"2025-03-01T12:34:56.789123Z"})"));
    EXPECT_EQ(outbox_payload::playlistItemRemove(p, t), QStringLiteral(R"({"playlist_uid":"p","track_uid":"t"})"));
}
