// The marks of the track column's rows as a view sees them: a view keeps the role values it
// read when a row was inserted and updates them only on dataChanged, so every change of a
// mark must be signalled on exactly the rows whose value changed, also when rows move.
#include "home_test_helpers.h"
#include "screens/home/playlist_list_model.h"
#include "screens/home/track_list_model.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

#include <cctype>

using namespace ondrel;
using namespace ondrel::screens;
using Role = TrackListModel::Role;
using Mark = TrackListModel::PlayingMark;

namespace {

// The role values a list view holds for each row, kept only from the model's signals.
class MirrorView
{
public:
    // Copies the rows that exist now and then follows the model through inserts, removals, data
    // changes and resets. A change signalled as a move or a layout change is not followed, so it
    // would leave the old values here.
    MirrorView(QAbstractItemModel &model, QList<int> roles) : m_model(model), m_roles(std::move(roles))
    {
        for (int row = 0; row < model.rowCount(); ++row)
            m_rows.append(read(row));
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &m_context,
                         [this](const QModelIndex &, int first, int last) {
                             // Going upwards puts each new row at its final index: for rows 1 to
                             // 2, row 1 is inserted first and row 2 then lands right after it.
                             for (int row = first; row <= last; ++row)
                                 m_rows.insert(row, read(row));
                         });
        // `last` is inclusive, so rows 2 to 4 are 4 - 2 + 1 = 3 rows.
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &m_context,
                         [this](const QModelIndex &, int first, int last) { m_rows.remove(first, last - first + 1); });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &m_context,
                         [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                             // Reads again just the signalled rows and roles. This is what exposes
                             // a missing signal: a value that changed silently keeps its old copy.
                             // In Qt an empty role list means that all roles may have changed.
                             for (int row = from.row(); row <= to.row(); ++row) {
                                 for (int k = 0; k < m_roles.size(); ++k) {
                                     if (roles.isEmpty() || roles.contains(m_roles[k]))
                                         m_rows[row][k] = m_model.data(m_model.index(row, 0), m_roles[k]);
                                 }
                             }
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &m_context, [this] {
            m_rows.clear();
            for (int row = 0; row < m_model.rowCount(); ++row)
                m_rows.append(read(row));
        });
    }

    // The rows whose shown value of `role` differs from the model's.
    QList<int> staleRows(int role) const
    {
        // `role` must be one of the roles given to the constructor; otherwise indexOf() gives -1,
        // which is no valid column.
        const int k = int(m_roles.indexOf(role));
        QList<int> stale;
        for (int row = 0; row < m_rows.size(); ++row) {
            if (m_rows[row][k] != m_model.data(m_model.index(row, 0), role))
                stale << row;
        }
        return stale;
    }
    // The rows that show `value` for `role`.
    QList<int> rowsShowing(int role, const QVariant &value) const
    {
        // Answers from the copied values without asking the model, so a mark that was not cleared
        // shows up here as an extra row.
        const int k = int(m_roles.indexOf(role));
        QList<int> rows;
        for (int row = 0; row < m_rows.size(); ++row) {
            if (m_rows[row][k] == value)
                rows << row;
        }
        return rows;
    }

private:
    // Values are stored in the order of m_roles, so position k means the same role in a row and in
    // m_roles.
    QList<QVariant> read(int row) const
    {
        QList<QVariant> values;
        for (int role : m_roles)
            values << m_model.data(m_model.index(row, 0), role);
        return values;
    }

    // Held by reference: the model has to outlive this object, which is why the tests declare it
    // first.
    QAbstractItemModel &m_model;
    QList<int> m_roles;
    QList<QList<QVariant>> m_rows;
    // Receiver of the connections. As the last member it is destroyed first, which disconnects the
    // lambdas before the rows they write to are gone.
    QObject m_context;
};

QList<models::Track> tracksWithIds(const QList<qint64> &ids)
{
    QList<models::Track> list;
    for (qint64 id : ids)
        list << test::track(id);
    return list;
}

// The keyboard focus stays on one row index while the list changes under it.
struct FocusCase
{
    // Also becomes part of the test's name, so it has to stay unique after its other characters
    // are replaced by underscores.
    const char *name;
    QList<qint64> before, after;
    int focus;
};

void PrintTo(const FocusCase &c, std::ostream *os) { *os << c.name; }

class FocusMarkTest : public ::testing::TestWithParam<FocusCase>
{};

// Replaces the list under a fixed focus index and checks two things: the view holds no outdated
// value, and just the focused index shows the mark.
TEST_P(FocusMarkTest, OneRowShowsTheFocusAfterTheListChanges)
{
    const FocusCase &c = GetParam();
    TrackListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setTracks(tracksWithIds(c.before), true);
    // Set before the mirror is made, so the mirror starts out correct and any stale row comes from
    // the list change.
    model.setFocusedIndex(c.focus);
    MirrorView view(model, {int(Role::Focused)});

    model.setTracks(tracksWithIds(c.after), false);

    EXPECT_EQ(view.staleRows(int(Role::Focused)), QList<int>{});
    // The index is kept even when the list becomes shorter than it; then no row shows the focus.
    const QList<int> expected = c.focus < model.rowCount() ? QList<int>{c.focus} : QList<int>{};
    EXPECT_EQ(view.rowsShowing(int(Role::Focused), true), expected);
}

// In the first case id 9 is inserted at row 0 and reads the focus there, while id 1 moves to row 1
// still showing it in the view. The model must therefore signal row 1 as well, or two rows would
// look focused. Removals are the reverse: the row that slides onto the index must be signalled to
// gain the mark.
INSTANTIATE_TEST_SUITE_P(ListChanges, FocusMarkTest,
                         ::testing::Values(FocusCase{"a new track above the focus", {1, 2, 3, 4}, {9, 1, 2, 3, 4}, 0},
                                           FocusCase{
                                               "a new track above a lower focus", {1, 2, 3, 4}, {9, 1, 2, 3, 4}, 2},
                                           FocusCase{"the focused track removed", {1, 2, 3, 4}, {1, 3, 4}, 1},
                                           FocusCase{"a track above the focus removed", {1, 2, 3, 4}, {2, 3, 4}, 2},
                                           FocusCase{"a search narrows the list", {1, 2, 3, 4, 5, 6}, {2, 5}, 0},
                                           FocusCase{"a search widens the list", {2, 5}, {1, 2, 3, 4, 5, 6}, 1},
                                           FocusCase{"the focused track moves to the end", {1, 2, 3}, {2, 3, 1}, 0},
                                           FocusCase{"a change below the focus", {1, 2, 3}, {1, 2, 7}, 0}),
                         [](const auto &info) {
                             std::string name = info.param.name;
                             // GoogleTest accepts just letters, digits and underscores here, so "a
                             // change below the focus" becomes "a_change_below_the_focus". The
                             // cast matters because isalnum() is undefined for negative char
                             // values.
                             for (char &ch : name)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST(PlaylistFocusMark, FollowsTheRowIndexToo)
{
    PlaylistListModel model;
    model.setPlaylists({test::playlist(1), test::playlist(2)}, true);
    model.setFocusedIndex(0);
    MirrorView view(model, {int(PlaylistListModel::Role::Focused)});
    // Playlist 3 takes row 0 and with it the focus; playlist 1 moves to row 1 and must lose the
    // mark it showed.
    model.setPlaylists({test::playlist(3), test::playlist(1), test::playlist(2)}, false);
    EXPECT_EQ(view.rowsShowing(int(PlaylistListModel::Role::Focused), true), QList<int>{0});
}

// The playing mark follows the loaded track by id, whichever queue it was started from;
// `current` (the pulsing tint, a tap's play/pause) stays with the track list's own queue.
TEST(PlayingMark, MarksTheLoadedTrackFromAnyQueueAndNothingElse)
{
    // The three lists name the rows expected to show Playing, Paused and `current` after `status`
    // is applied.
    struct Step
    {
        const char *name;
        HomePlaybackStatus status;
        QList<int> playingRows, pausedRows, currentRows;
    };
    // The steps run in order on one model, so each one also checks that the marks of the step
    // before are gone. Track ids are one above their rows: id 3 is row 2. Id 77 is not in the list
    // and marks nothing, although it is playing.
    const QList<Step> steps{
        {"nothing loaded", {}, {}, {}, {}},
        {"row 2 plays from the list", {models::PlaybackScope::allTracks(), 3, true}, {2}, {}, {2}},
        {"paused", {models::PlaybackScope::allTracks(), 3, false}, {}, {2}, {2}},
        {"row 4 plays from a playlist", {models::PlaybackScope::ofPlaylist(9), 5, true}, {4}, {}, {}},
        {"a track not listed", {models::PlaybackScope::ofPlaylist(9), 77, true}, {}, {}, {}},
        {"row 0 from the list", {models::PlaybackScope::allTracks(), 1, true}, {0}, {}, {0}},
    };
    TrackListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setTracks(test::tracks(1, 6), true);
    // Row 1 is not a playing row in any step, so a mix-up of focus and playing mark would show.
    model.setFocusedIndex(1);
    MirrorView view(model, {int(Role::PlayingMark), int(Role::Current), int(Role::Focused)});
    for (const Step &s : steps) {
        model.setPlayback(s.status);
        EXPECT_EQ(view.staleRows(int(Role::PlayingMark)), QList<int>{}) << s.name;
        EXPECT_EQ(view.staleRows(int(Role::Current)), QList<int>{}) << s.name;
        EXPECT_EQ(view.rowsShowing(int(Role::PlayingMark), int(Mark::Playing)), s.playingRows) << s.name;
        EXPECT_EQ(view.rowsShowing(int(Role::PlayingMark), int(Mark::Paused)), s.pausedRows) << s.name;
        EXPECT_EQ(view.rowsShowing(int(Role::Current), true), s.currentRows) << s.name;
        EXPECT_EQ(view.rowsShowing(int(Role::Focused), true), QList<int>{1}) << s.name << ": the focus is its own mark";
    }
    // The marked track keeps its mark when a new track pushes it down.
    model.setTracks(tracksWithIds({42, 1, 2, 3, 4, 5, 6}), false);
    // The last step left track 1 playing on row 0; track 42 is now above it, so the mark has to be
    // on row 1 and nowhere else.
    EXPECT_EQ(view.rowsShowing(int(Role::PlayingMark), int(Mark::Playing)), QList<int>{1});
}

// The index refers to the whole list and may lie beyond the built rows, so a caller has to build
// up to it before using the row.
TEST(PlayingMark, TheLoadedTracksIndexAndItsRowBuiltOnRequest)
{
    TrackListModel model;
    model.setTracks(test::tracks(1, 200), true);
    // Nothing is loaded yet, which gives -1.
    EXPECT_EQ(model.playingTrackIndex(), -1);
    model.setPlayback({models::PlaybackScope::ofPlaylist(4), 150, false});
    // Track 150 is found at index 149 although just 15 rows are built, and finding it builds none.
    ASSERT_EQ(model.playingTrackIndex(), 149);
    EXPECT_EQ(model.rowCount(), 15);
    // Building up to index 149 gives rows 0 to 149, that is 150 rows.
    model.buildUpTo(model.playingTrackIndex());
    EXPECT_EQ(model.rowCount(), 150);
    // The row was built after setPlayback(), so it must pick up the paused mark when it is read.
    EXPECT_EQ(model.data(model.index(149), int(Role::PlayingMark)).toInt(), int(Mark::Paused));
}

} // namespace
