/*
 * Feeds whole lists of tracks or playlists to the two list models and checks what a view would
 * receive: the row count, role values read through data(), and the change signals. The track model
 * exposes just the rows built so far, so a test often scrolls, loads more or moves the focus
 * before it looks at later rows. A shared fixture ties one track model to Qt's consistency tester
 * and a signal recorder. Tests that count signals clear the recorder after their set-up, so that
 * the counts belong to the change under test.
 */
#include "home_test_helpers.h"
#include "screens/home/playlist_list_model.h"
#include "screens/home/track_list_model.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

using namespace ondrel;
using namespace ondrel::screens;
using ondrel::test::ModelSignals;
using Role = TrackListModel::Role;
using namespace Qt::StringLiterals;

namespace {

// Reads ids through the model, so the result covers the built rows and not the whole list given to
// setTracks().
QList<qint64> rowIds(const TrackListModel &m)
{
    QList<qint64> ids;
    for (int r = 0; r < m.rowCount(); ++r)
        ids << m.data(m.index(r), int(Role::TrackId)).toLongLong();
    return ids;
}

// Gives the ids expected on the first `count` rows; a list shorter than `count` gives the ids it
// has.
QList<qint64> idsOf(const QList<models::Track> &list, int count)
{
    QList<qint64> ids;
    for (int k = 0; k < count && k < list.size(); ++k)
        ids << list[k].id;
    return ids;
}

class TrackListModelTest : public ::testing::Test
{
protected:
    // Must stay declared before the tester and the recorder: both take its address when they are
    // constructed, and reverse destruction lets them go first.
    TrackListModel model;
    // Fatal mode aborts the run at the first inconsistent signal or index, so tests with this
    // fixture also check the model's row bookkeeping without an explicit expectation.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    ModelSignals sig{&model};
};

// A list with rows 50 px high in a 500 px viewport, scrolled to some distances above its end.
struct PagingCase
{
    int items;
    // One onScrolled() call for each entry, in pixels above the furthest offset; 0 is the very
    // end, and an empty list means no scrolling.
    QList<double> distancesFromEnd;
    int expectedRows;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// PagingCase.
void PrintTo(const PagingCase &c, std::ostream *os)
{
    *os << c.items << " items, " << c.distancesFromEnd.size() << " scrolls";
}

class PagingTest : public TrackListModelTest, public ::testing::WithParamInterface<PagingCase>
{};

// Replays the scrolls one after another. Pages add up, because a scroll near the end lengthens the
// content that the next scroll is measured against.
TEST_P(PagingTest, BuildsPagesNearTheEnd)
{
    const PagingCase &c = GetParam();
    model.setTracks(test::tracks(1, c.items), true);
    for (double distance : c.distancesFromEnd) {
        // Worked out anew for each scroll, since the row count may have grown: 15 rows give 15 *
        // 50 - 500 = 250, and 75 rows give 3250. Ten rows just fill the viewport and give 0; the
        // clamp keeps an empty list from going negative.
        const double maxOffset = std::max(0.0, model.rowCount() * 50.0 - 500.0);
        // The distance is turned into an offset from the top: 240 above an end of 250 is offset
        // 10. The clamp covers a distance larger than the whole scroll range.
        model.onScrolled(std::max(0.0, maxOffset - distance), maxOffset);
    }
    EXPECT_EQ(model.rowCount(), c.expectedRows);
    EXPECT_EQ(sig.reset.count(), 0);
}

// The first page has 15 rows and a scroll near the end adds 60: 15, 75, 135, 195, then 200 where
// the list ends, and a further scroll adds nothing. The pair 240 and 241 pins the limit: 240 px
// from the end still builds a page, 241 px does not. Lists of 10 and 0 items have nothing more to
// build.
INSTANTIATE_TEST_SUITE_P(Pages, PagingTest,
                         ::testing::Values(PagingCase{200, {}, 15}, PagingCase{200, {0}, 75},
                                           PagingCase{200, {240}, 75}, PagingCase{200, {241}, 15},
                                           PagingCase{200, {0, 0}, 135}, PagingCase{200, {0, 0, 0}, 195},
                                           PagingCase{200, {0, 0, 0, 0}, 200}, PagingCase{200, {0, 0, 0, 0, 0}, 200},
                                           PagingCase{10, {0}, 10}, PagingCase{0, {0}, 0}));

// The second argument of setTracks() decides about the page: true goes back to the first page,
// false keeps the page reached so far, within the limits checked below.
TEST_F(TrackListModelTest, PageFollowsListChanges)
{
    model.setTracks(test::tracks(1, 200), true);
    model.loadMore();
    ASSERT_EQ(model.rowCount(), 75);

    model.setTracks(test::tracks(1000, 200), true);
    EXPECT_EQ(model.rowCount(), 15) << "another list starts at the first page";

    // Brings the page to 75 rows first, so that the list of 30 really has to shrink it.
    model.loadMore();
    model.setTracks(test::tracks(1000, 30), false);
    EXPECT_EQ(model.rowCount(), 30) << "fewer items than the page: the page shrinks to them";
    model.setTracks(test::tracks(1000, 200), false);
    EXPECT_EQ(model.rowCount(), 30) << "and stays there when they come back";
    // Three tracks leave three rows, but the page must not be remembered as 3: the list of four
    // that follows has to show its fourth row.
    model.setTracks(test::tracks(1000, 3), false);
    model.setTracks(test::tracks(1000, 4), false);
    EXPECT_EQ(model.rowCount(), 4) << "but never below a first page";
    EXPECT_EQ(sig.reset.count(), 0);
}

// Focus index 40 needs rows 0 to 40, hence 41 rows. Moving back to 3 must clear the flag on row 40
// and leave the built rows in place.
TEST_F(TrackListModelTest, FocusBeyondThePageBuildsUpToIt)
{
    model.setTracks(test::tracks(1, 200), true);
    model.setFocusedIndex(40);
    EXPECT_EQ(model.rowCount(), 41);
    EXPECT_TRUE(model.data(model.index(40), int(Role::Focused)).toBool());
    model.setFocusedIndex(3);
    EXPECT_EQ(model.rowCount(), 41) << "a focus inside the page changes nothing";
    EXPECT_FALSE(model.data(model.index(40), int(Role::Focused)).toBool());
}

// Without QAbstractItemModelTester, which re-reads every row on each change (minutes at this
// size); the same edits are checked by it on small lists above and below.
TEST(TrackListModel, OneNewTrackInALargeLibraryIsOneInsertedRow)
{
    TrackListModel model;
    ModelSignals sig(&model);
    // Ids run from 50,000 down to 1, so putting 50,001 in front continues the order and leaves the
    // old rows as they were, one place lower.
    QList<models::Track> library = test::tracks(50'000, 50'000, -1); // newest first
    model.setTracks(library, true);
    // Without this just the first page would be built, and the test would not show that a fully
    // built list is edited cheaply.
    model.setFocusedIndex(49'999); // every row built
    ASSERT_EQ(model.rowCount(), 50'000);
    sig.clear();

    library.prepend(test::track(50'001));
    model.setTracks(library, false);

    EXPECT_EQ(sig.reset.count(), 0);
    EXPECT_EQ(sig.layout.count(), 0);
    EXPECT_EQ(sig.removed.count(), 0);
    ASSERT_EQ(sig.inserted.count(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last new row; both 0 means one row at
    // the top.
    EXPECT_EQ(sig.inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(sig.inserted.at(0).at(2).toInt(), 0);
    // The page has to grow with the insert; otherwise the last track would drop off the end and a
    // removal would be signalled as well.
    EXPECT_EQ(model.rowCount(), 50'001);
    EXPECT_EQ(rowIds(model).first(), 50'001);
}

// Compares the rows after a second setTracks() with the wanted ids, for edits ranging from a
// single removal to a reorder and an emptied list.
TEST_F(TrackListModelTest, ListChangesBecomeRowEdits)
{
    struct Case
    {
        const char *name;
        QList<qint64> before, after;
    };
    // The lists are shorter than a first page of 15, so their rows are built at once and the row
    // ids can be compared with the complete `after` list.
    const QList<Case> cases{
        {"remove one", {1, 2, 3, 4}, {1, 3, 4}},        {"insert in the middle", {1, 2, 3}, {1, 9, 2, 3}},
        {"search narrows", {1, 2, 3, 4, 5, 6}, {2, 5}}, {"search widens", {2, 5}, {1, 2, 3, 4, 5, 6}},
        {"another search", {2, 5, 7}, {1, 5, 8}},       {"reorder", {1, 2, 3}, {3, 1, 2}},
        {"swap", {1, 2, 3, 4}, {4, 2, 3, 1}},           {"to empty", {1, 2}, {}},
    };
    for (const Case &c : cases) {
        QList<models::Track> before, after;
        for (qint64 id : c.before)
            before << test::track(id);
        for (qint64 id : c.after)
            after << test::track(id);
        TrackListModel m;
        QAbstractItemModelTester t(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
        m.setTracks(before, false);
        // Attached after the first setTracks(), so that it records just the step from `before` to
        // `after`.
        ModelSignals s(&m);
        m.setTracks(after, false);
        EXPECT_EQ(rowIds(m), c.after) << c.name;
        EXPECT_EQ(s.reset.count(), 0) << c.name;
    }
}

TEST_F(TrackListModelTest, SearchSwapKeepsPagedRowsWithoutReset)
{
    const QList<models::Track> library = test::tracks(1, 500);
    model.setTracks(library, true);
    model.loadMore();
    // Every seventh of 500 tracks gives 72 results with ids 1, 8, 15 and so on. That is more than
    // a first page, so both directions of the swap end with 15 rows.
    QList<models::Track> results;
    for (int k = 0; k < library.size(); k += 7)
        results << library[k];
    sig.clear();

    // The first 15 results run from id 1 to 99 and share just 1, 8 and 15 with the library's first
    // 15, so the swap has to keep some rows and replace the others.
    model.setTracks(results, true);
    EXPECT_EQ(rowIds(model), idsOf(results, 15));
    model.setTracks(library, true);
    EXPECT_EQ(rowIds(model), idsOf(library, 15));
    EXPECT_EQ(sig.reset.count(), 0);
    // Shows that the rows were changed by edits; zero resets alone would also hold for a model
    // that signalled nothing.
    EXPECT_GT(sig.removed.count() + sig.inserted.count(), 0);
}

TEST_F(TrackListModelTest, RowFlagsChangeOnlyTheirRows)
{
    model.setTracks(test::tracks(1, 5), true);
    sig.clear();

    model.setSelection(true, {2, 4});
    // Rows 1 and 3 for `selected`, one range for `selectionMode`.
    EXPECT_EQ(sig.changed.count(), 3);
    EXPECT_TRUE(model.data(model.index(1), int(Role::Selected)).toBool());
    // Row 0 is not selected, yet it reports the mode, because selectionMode holds for the whole
    // list.
    EXPECT_TRUE(model.data(model.index(0), int(Role::SelectionMode)).toBool());

    sig.clear();
    // The loaded track has id 3, which sits on row 2 because the ids start at 1.
    model.setPlayback({models::PlaybackScope::allTracks(), 3, true});
    ASSERT_EQ(sig.changed.count(), 1);
    EXPECT_EQ(sig.changed.at(0).at(0).toModelIndex().row(), 2);
    EXPECT_TRUE(model.data(model.index(2), int(Role::Current)).toBool());
    EXPECT_TRUE(model.data(model.index(2), int(Role::Playing)).toBool());

    // The same track id with a playlist as its scope: `Current` depends on the scope as well as on
    // the id.
    model.setPlayback({models::PlaybackScope::ofPlaylist(9), 3, true});
    EXPECT_FALSE(model.data(model.index(2), int(Role::Current)).toBool()) << "playing a playlist marks no track row";

    EXPECT_EQ(model.data(model.index(0), int(Role::SyncMark)).toInt(), int(TrackListModel::SyncMark::NoSyncMark));
}

// Marks of a 50,000-track library: a change of marks signals exactly the built rows whose mark
// changed (marks of tracks not built yet are read when their rows are built), nothing else.
TEST_F(TrackListModelTest, SyncMarksSignalOnlyTheRowsWhoseMarkChanged)
{
    using Mark = TrackListModel::SyncMark;
    model.setTracks(test::tracks(1, 50000), true);
    // Ids start at 1, so track 2 is row 1 and track 4 is row 3. The two checks below make sure
    // that both are built while track 49000 is not.
    const int built = model.rowCount();
    ASSERT_GT(built, 5);
    ASSERT_LT(built, 50000);
    const auto markAt = [&](int row) { return Mark(model.data(model.index(row), int(Role::SyncMark)).toInt()); };

    sig.clear();
    QHash<qint64, TrackSyncMark> marks{
        {2, TrackSyncMark::syncing}, {4, TrackSyncMark::unrecoverable}, {49000, TrackSyncMark::syncing}};
    model.setSyncMarks(marks);
    QList<int> changedRows;
    for (const QList<QVariant> &args : sig.changed)
        changedRows << args.at(0).toModelIndex().row();
    // Sorted because the test asks which rows were signalled, not in which order.
    std::sort(changedRows.begin(), changedRows.end());
    EXPECT_EQ(changedRows, (QList<int>{1, 3})) << "rows of tracks 2 and 4; 49000 is not built";
    // Argument 2 of dataChanged lists the changed roles; naming just SyncMark spares a view from
    // reading the other roles again.
    for (const QList<QVariant> &args : sig.changed)
        EXPECT_EQ(args.at(2).value<QList<int>>(), QList<int>{int(Role::SyncMark)});
    EXPECT_EQ(markAt(1), Mark::Syncing);
    EXPECT_EQ(markAt(3), Mark::Unrecoverable);
    EXPECT_EQ(markAt(0), Mark::NoSyncMark);

    // The same marks again: nothing. One mark changes and one goes: those two rows.
    sig.clear();
    model.setSyncMarks(marks);
    EXPECT_EQ(sig.changed.count(), 0);
    marks[2] = TrackSyncMark::quotaBlocked;
    // A track missing from the map has no mark, so removing the entry must clear row 3 and signal
    // it.
    marks.remove(4);
    model.setSyncMarks(marks);
    changedRows.clear();
    for (const QList<QVariant> &args : sig.changed)
        changedRows << args.at(0).toModelIndex().row();
    std::sort(changedRows.begin(), changedRows.end());
    EXPECT_EQ(changedRows, (QList<int>{1, 3}));
    EXPECT_EQ(markAt(1), Mark::QuotaBlocked);
    EXPECT_EQ(markAt(3), Mark::NoSyncMark);
    EXPECT_EQ(model.syncMarkAt(1), TrackSyncMark::quotaBlocked);
    // Row -1 is outside the list and gives `none`, so a caller may pass an index that was not
    // found.
    EXPECT_EQ(model.syncMarkAt(-1), TrackSyncMark::none);

    // A row built later reads its mark.
    model.buildUpTo(49000 - 1);
    // Row 48999 holds track 49000, whose mark was set before the row existed.
    EXPECT_EQ(markAt(48999), Mark::Syncing);
    EXPECT_EQ(sig.reset.count(), 0);
}

TEST_F(TrackListModelTest, ArtworkFollowsTheStorage)
{
    QList<models::Track> list = test::tracks(1, 3);
    // Relative to the storage folder, with a detour that has to be cleaned away:
    // `covers/../covers` becomes `covers`.
    list[0].artworkPath = QStringLiteral(".ondrel/covers/../covers/a.jpg");
    list[1].artworkPath = QStringLiteral("/abs//b.jpg");
    list[2].artworkPath = QStringLiteral("content://x/c.jpg");
    model.setTracks(list, true);
    // No storage folder is known yet, so a relative path cannot be resolved and the role stays
    // empty.
    EXPECT_EQ(model.data(model.index(0), int(Role::ArtworkPath)).toString(), QString());
    // The same tracks with a folder added: the changed folder alone must give the rows new artwork
    // paths.
    model.setTracks(list, false, QStringLiteral("/music"));
    EXPECT_EQ(model.data(model.index(0), int(Role::ArtworkPath)).toString(),
              QStringLiteral("/music/.ondrel/covers/a.jpg"));
    EXPECT_EQ(model.data(model.index(1), int(Role::ArtworkPath)).toString(), QStringLiteral("/abs/b.jpg"));
    // A content URI is passed through unchanged; path cleaning would collapse its double slash.
    EXPECT_EQ(model.data(model.index(2), int(Role::ArtworkPath)).toString(), QStringLiteral("content://x/c.jpg"));
}

TEST(PlaylistListModel, RowsAndFlags)
{
    PlaylistListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ModelSignals sig(&model);
    model.setPlaylists({test::playlist(1, {5, 6}), test::playlist(2)}, true);
    // Playlist 3 goes in front, which moves playlist 1 and its two tracks to row 1.
    model.setPlaylists({test::playlist(3), test::playlist(1, {5, 6}), test::playlist(2)}, false);
    EXPECT_EQ(sig.reset.count(), 0);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(1), int(PlaylistListModel::Role::TrackCount)).toInt(), 2);

    // The playlist is loaded but paused, so `Current` is set while `Playing` is not.
    model.setPlayback({models::PlaybackScope::ofPlaylist(1), 5, false});
    EXPECT_TRUE(model.data(model.index(1), int(PlaylistListModel::Role::Current)).toBool());
    EXPECT_FALSE(model.data(model.index(1), int(PlaylistListModel::Role::Playing)).toBool());

    model.setPlaylists(QList<models::Playlist>(), false);
    model.setPlaylists({test::playlist(1)}, true);
    model.setFocusedIndex(30);
    EXPECT_EQ(model.rowCount(), 1) << "the playlist column does not build up to the focus";
}

} // namespace

// Album, number and duration beside each other on a row; empty when the tags had none.
TEST_F(TrackListModelTest, RowsCarryAlbumNumberAndDuration)
{
    QList<models::Track> list = test::tracks(1, 2);
    list[0].album = u"Kind of Blue"_s;
    list[0].trackNumber = 3;
    // 201,400 ms is 201.4 seconds; the fraction is dropped, which leaves 3 minutes 21 seconds.
    list[0].durationMs = 201'400;
    model.setTracks(list, true);
    const auto value = [&](int row, TrackListModel::Role role) { return model.data(model.index(row), int(role)); };
    EXPECT_EQ(value(0, TrackListModel::Role::Album).toString(), u"Kind of Blue"_s);
    EXPECT_EQ(value(0, TrackListModel::Role::TrackNumber).toInt(), 3);
    EXPECT_EQ(value(0, TrackListModel::Role::DurationText).toString(), u"03:21"_s);
    // The second track keeps its default fields: the texts are empty and the number is 0, and an
    // unknown duration shows no text instead of 00:00.
    EXPECT_EQ(value(1, TrackListModel::Role::Album).toString(), QString());
    EXPECT_EQ(value(1, TrackListModel::Role::TrackNumber).toInt(), 0);
    EXPECT_EQ(value(1, TrackListModel::Role::DurationText).toString(), QString());
    // Qt Quick delegates look roles up by these names, so renaming one would break a binding
    // without a compile error.
    const QHash<int, QByteArray> names = model.roleNames();
    for (const char *name : {"album", "trackNumber", "durationText"})
        EXPECT_TRUE(names.values().contains(QByteArray(name))) << name;
}
