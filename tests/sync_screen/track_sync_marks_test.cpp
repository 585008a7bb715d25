// The sync marks of track rows: the three tests as tables over a file-presence answer, and the
// marks kept by TrackSyncMarks for a real library whose files are checked on a worker.
#include "screens/home/track_sync_marks.h"

#include "platform/path_rules.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::screens::TrackSyncMark;
using ondrel::screens::TrackSyncMarks;

namespace ondrel::test {
namespace {

// A digest of 64 lower-case hex characters, the length of a SHA-256 value; the tests below vary
// its case, blanks and length.
const QString kHash = u"aa11bb22cc33dd44ee55ff66aa11bb22cc33dd44ee55ff66aa11bb22cc33dd44"_s;
const std::optional<QString> kStorage = u"/music"_s;

// The common starting point: a track known by its digest but without a local file. Each test
// changes just the field it is about.
models::Track remoteTrack(const QString &path = u"Rock/Road.flac"_s)
{
    models::Track t;
    t.id = 7;
    t.path = path;
    t.hasLocalFile = false;
    t.contentSha256 = kHash;
    return t;
}

// Stand in for the look at the disk, so the decisions can be tested for any path without creating
// files.
const TrackSyncMarks::FilePresence kNothing = [](const QString &) { return false; };
const TrackSyncMarks::FilePresence kEverything = [](const QString &) { return true; };

// One row for the "still syncing" decision; what is printed when the row fails.
struct InProgressCase
{
    const char *what;
    std::optional<QString> storage;
    bool linked;
    bool hasLocalFile;
    QString path;
    bool fileExists;
    bool expected;
};

class InProgressTest : public ::testing::TestWithParam<InProgressCase>
{};

TEST_P(InProgressTest, Decides)
{
    const InProgressCase &c = GetParam();
    models::Track t = remoteTrack(c.path);
    t.hasLocalFile = c.hasLocalFile;
    EXPECT_EQ(TrackSyncMarks::isTrackSyncInProgress(c.storage, c.linked, t, platform::PathRules::posix(),
                                                    c.fileExists ? kEverything : kNothing),
              c.expected)
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, InProgressTest,
    ::testing::Values(InProgressCase{"not linked", kStorage, false, false, u"a.mp3"_s, false, false},
                      InProgressCase{"local file", kStorage, true, true, u"a.mp3"_s, false, false},
                      InProgressCase{"no storage path", std::nullopt, true, false, u"a.mp3"_s, true, true},
                      InProgressCase{"content storage", u"content://tree/1"_s, true, false, u"a.mp3"_s, true, true},
                      InProgressCase{"content track", kStorage, true, false, u"content://x/1"_s, true, true},
                      InProgressCase{"file missing", kStorage, true, false, u"a.mp3"_s, false, true},
                      InProgressCase{"file present", kStorage, true, false, u"a.mp3"_s, true, false}));

// All the conditions must hold together, so the test starts from a track that meets them and
// breaks one at a time.
TEST(UnrecoverableTest, NeedsTheDigestInTheSetNoLocalFileAndNoFile)
{
    state::SyncState sync;
    sync.unrecoverableContentHashes = {kHash};
    const auto &rules = platform::PathRules::posix();
    models::Track t = remoteTrack();
    EXPECT_TRUE(TrackSyncMarks::isTrackSyncUnrecoverable(kStorage, sync, t, rules, kNothing));
    EXPECT_FALSE(TrackSyncMarks::isTrackSyncUnrecoverable(kStorage, sync, t, rules, kEverything))
        << "a file on disk shows no unrecoverable mark";
    // The set holds the plain lower-case digest; the track's own value is normalised before it is
    // looked up.
    t.contentSha256 = u"  "_s + kHash.toUpper() + u" "_s;
    EXPECT_TRUE(TrackSyncMarks::isTrackSyncUnrecoverable(kStorage, sync, t, rules, kNothing)) << "trimmed, lower case";
    // One character short, so it is no full digest and matches nothing.
    t.contentSha256 = kHash.left(63);
    EXPECT_FALSE(TrackSyncMarks::isTrackSyncUnrecoverable(kStorage, sync, t, rules, kNothing)) << "63 characters";
    // Restores the full digest, so that the local file alone is the reason for the false below.
    t = remoteTrack();
    t.hasLocalFile = true;
    EXPECT_FALSE(TrackSyncMarks::isTrackSyncUnrecoverable(kStorage, sync, t, rules, kNothing));
}

TEST(QuotaBlockTest, HoldsUntilTheRetryTime)
{
    // A fixed moment, so the result does not depend on when the test runs.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'780'000'000'000, Qt::UTC);
    state::SyncState sync;
    sync.status = state::SyncStatus::quotaExceeded;
    // No retry time is set yet: a quota stop without one blocks with no end.
    EXPECT_TRUE(TrackSyncMarks::isSyncQuotaBlocked(sync, now));
    // Given in local time while now is in UTC; the two must be compared as moments, not as clock
    // readings, in whatever zone the test runs.
    sync.nextRetryAt = now.addSecs(60).toLocalTime();
    EXPECT_TRUE(TrackSyncMarks::isSyncQuotaBlocked(sync, now));
    sync.nextRetryAt = now.addSecs(-60).toLocalTime();
    EXPECT_FALSE(TrackSyncMarks::isSyncQuotaBlocked(sync, now)) << "past: the spinner, not the quota mark";
    sync.status = state::SyncStatus::error;
    sync.nextRetryAt.reset();
    EXPECT_FALSE(TrackSyncMarks::isSyncQuotaBlocked(sync, now));
}

// The arguments are, in order, sync in progress, unrecoverable and quota blocked. A quota stop
// alone gives no mark, because a track that is not waiting for its file is not held up by it; the
// unrecoverable mark needs neither of the others.
TEST(MarkOfTest, UnrecoverableWinsAndQuotaNeedsASyncInProgress)
{
    EXPECT_EQ(TrackSyncMarks::markOf(false, false, false), TrackSyncMark::none);
    EXPECT_EQ(TrackSyncMarks::markOf(false, false, true), TrackSyncMark::none);
    EXPECT_EQ(TrackSyncMarks::markOf(true, false, false), TrackSyncMark::syncing);
    EXPECT_EQ(TrackSyncMarks::markOf(true, false, true), TrackSyncMark::quotaBlocked);
    EXPECT_EQ(TrackSyncMarks::markOf(true, true, true), TrackSyncMark::unrecoverable);
    EXPECT_EQ(TrackSyncMarks::markOf(false, true, false), TrackSyncMark::unrecoverable);
}

} // namespace
} // namespace ondrel::test
