// The flows behind the selection bars and the playlist overlay, against the real library on
// SQLite (no scan) with playback recorded.
#include "home/home_test_helpers.h"
#include "playback_controller/playback_fixture.h"
#include "screens/home/playlist_dialogs_view_model.h"
#include "state/selection_controller.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ondrel;
using Dialog = screens::PlaylistDialogsViewModel::Dialog;
using test::await;
using namespace std::chrono_literals;

namespace {

// Drives the dialogs for deleting, renaming and filling playlists as the screen would: select
// something, ask the view model to act, check which dialog is open, answer it, then look at the
// library. The view model works on the same library, the two selection controllers and the
// playback recorder that the tests read, so effects are checked there and not on mocks of the
// library. Answers are asynchronous and go through await before anything is compared. Nothing is
// played; playback requests end up as text in recorded.calls.
class PlaylistDialogsTest : public test::PlaybackControllerTest
{
protected:
    void SetUp() override
    {
        // Seeds the tracks before the library opens. t[0] to t[3] carry the titles "t0" to "t3",
        // which the expectations rely on.
        t = seedTracks(4);
        startUp();
        ASSERT_TRUE(open());
        vm = std::make_unique<screens::PlaylistDialogsViewModel>(
            screens::PlaylistDialogsViewModel::Dependencies{library(), tracks, playlists, recorded});
    }
    // TearDown runs before any destructor, so the view model goes while the library and the
    // controllers it was given still exist.
    void TearDown() override { vm.reset(); }

    // Finds the id by name afterwards, so names must be unique within a test, and the playlist
    // must really have been created: the result is dereferenced unchecked.
    qint64 makePlaylist(const QString &name, const QList<qint64> &trackIds)
    {
        await(library().createPlaylist(name, trackIds));
        return playlistNamed(name)->id;
    }
    // Returns a copy, which does not follow later changes of the library; call it again after an
    // action.
    std::optional<models::Playlist> playlistNamed(const QString &name)
    {
        for (const models::Playlist &p : library().state().playlists)
            if (p.name == name)
                return p;
        return std::nullopt;
    }
    QStringList trackTitles()
    {
        QStringList titles;
        for (const models::Track &track : library().state().tracks)
            titles << track.title;
        return titles;
    }
    QStringList overlayTitles()
    {
        QStringList titles;
        for (const screens::PlaylistOverlayRow &row : vm->overlayRows()->rows())
            titles << row.track.title;
        return titles;
    }

    QList<models::Track> t;
    state::SelectionController tracks;
    state::SelectionController playlists;
    test::RecordingPlayback recorded;
    std::unique_ptr<screens::PlaylistDialogsViewModel> vm;
};

TEST_F(PlaylistDialogsTest, DeletingTracksAsksFirstAndCancellingKeepsTheSelection)
{
    tracks.setSelection({t[2].id, t[0].id});
    vm->deleteSelectedTracks();
    EXPECT_EQ(vm->openDialog(), Dialog::ConfirmDeleteTracks);
    vm->dismiss(Dialog::ConfirmDeleteTracks); // closed without an answer counts as no
    EXPECT_EQ(vm->openDialog(), Dialog::None);
    // Even a yes must do nothing once the dialog is closed. The count of four tracks below covers
    // this call as well as the refusal after it.
    await(vm->answerDeleteTracksAsync(true)); // too late: nothing is open
    vm->deleteSelectedTracks();
    await(vm->answerDeleteTracksAsync(false));
    EXPECT_EQ(trackTitles().size(), 4);
    EXPECT_TRUE(tracks.state().isSelecting);

    vm->deleteSelectedTracks();
    await(vm->answerDeleteTracksAsync(true));
    // t2 and t0 were selected, so t1 and t3 remain.
    EXPECT_EQ(trackTitles(), (QStringList{u"t1"_s, u"t3"_s}));
    EXPECT_FALSE(tracks.state().isSelecting);
    // Deleting removes the music file from disk, not just the library row.
    EXPECT_FALSE(QFile::exists(home.file(u"music/t0.mp3"_s)));
}

// Unlike tracks, playlists go at once, with no dialog in between, and the one that was not
// selected stays.
TEST_F(PlaylistDialogsTest, DeletingPlaylistsAsksNothing)
{
    const qint64 a = makePlaylist(u"A"_s, {t[0].id});
    const qint64 b = makePlaylist(u"B"_s, {});
    makePlaylist(u"C"_s, {});
    playlists.startSelection(a);
    playlists.toggle(b);
    await(vm->deleteSelectedPlaylistsAsync());
    EXPECT_EQ(vm->openDialog(), Dialog::None);
    EXPECT_EQ(vm->playlistNames(), QStringList{u"C"_s});
    EXPECT_FALSE(playlists.state().isSelecting);
}

TEST_F(PlaylistDialogsTest, RenamingTrimsTheNameAndABlankNameKeepsTheOldOneAndTheSelection)
{
    const qint64 a = makePlaylist(u"Road"_s, {});
    const qint64 b = makePlaylist(u"Other"_s, {});
    playlists.startSelection(a);
    playlists.toggle(b);
    vm->renameSelectedPlaylist(); // two selected: nothing
    EXPECT_EQ(vm->openDialog(), Dialog::None);
    // Takes b out again, which leaves a as the single selected playlist that renaming requires.
    playlists.toggle(b);

    struct Case
    {
        QString answer;
        QString name;
        bool selectionKept;
    };
    // The blank answer has to come first: it leaves "Road" in place, so the second round still
    // finds that name in the dialog.
    for (const Case &c : {Case{u"   "_s, u"Road"_s, true}, Case{u"  Road Trip "_s, u"Road Trip"_s, false}}) {
        playlists.startSelection(a);
        vm->renameSelectedPlaylist();
        ASSERT_EQ(vm->openDialog(), Dialog::Rename);
        EXPECT_EQ(vm->renameText(), u"Road"_s);
        await(vm->answerRenameAsync(c.answer));
        EXPECT_EQ(vm->openDialog(), Dialog::None);
        EXPECT_TRUE(playlistNamed(c.name)) << c.answer.toStdString();
        // A successful rename ends the selection, while a blank answer leaves it so that the user
        // can try again.
        EXPECT_EQ(playlists.state().isSelecting, c.selectionKept);
    }
}

TEST_F(PlaylistDialogsTest, TheSheetAddsTheSelectionCapturedWhenItOpenedToAnExistingPlaylist)
{
    makePlaylist(u"Old"_s, {});
    const qint64 mix = makePlaylist(u"Mix"_s, {t[3].id});
    EXPECT_EQ(vm->playlistNames(), (QStringList{u"Mix"_s, u"Old"_s})); // newest first

    tracks.setSelection({t[1].id, t[3].id, t[0].id});
    vm->addSelectedTracksToPlaylist();
    ASSERT_EQ(vm->openDialog(), Dialog::AddToPlaylist);
    tracks.toggle(t[0].id); // changes behind the sheet do not count
    // Index 0 is "Mix", the first name in the order checked above.
    await(vm->addToPlaylistAtAsync(0));
    EXPECT_EQ(vm->openDialog(), Dialog::None);
    QList<qint64> held;
    const auto sheetTarget = playlistNamed(u"Mix"_s); // kept alive for the loop
    ASSERT_TRUE(sheetTarget);
    for (const models::PlaylistEntry &e : sheetTarget->entries)
        held << e.trackId;
    // Mix held t3 already, so t3 is not added twice and keeps its place. t1 and t0 follow in the
    // order of selection, t0 included although it was deselected while the sheet was open.
    EXPECT_EQ(held, (QList<qint64>{t[3].id, t[1].id, t[0].id}));
    EXPECT_FALSE(tracks.state().isSelecting);
    Q_UNUSED(mix);
}

TEST_F(PlaylistDialogsTest, ANewPlaylistFromTheSheetTakesTheTrimmedNameAndAnEmptyNameCreatesNothing)
{
    tracks.setSelection({t[2].id, t[1].id});
    vm->addSelectedTracksToPlaylist();
    vm->chooseNewPlaylist();
    ASSERT_EQ(vm->openDialog(), Dialog::NewPlaylist);
    await(vm->answerNewPlaylistAsync(u"  "_s));
    EXPECT_TRUE(library().state().playlists.isEmpty());
    EXPECT_TRUE(tracks.state().isSelecting);

    // The blank name closed the flow but kept the selection, so the second attempt begins again at
    // the sheet with the same two tracks.
    vm->addSelectedTracksToPlaylist();
    vm->chooseNewPlaylist();
    await(vm->answerNewPlaylistAsync(u"  Evening  "_s));
    const std::optional<models::Playlist> evening = playlistNamed(u"Evening"_s);
    ASSERT_TRUE(evening);
    ASSERT_EQ(evening->entries.size(), 2);
    // The entries follow the order of selection, t2 before t1, not the order of the library.
    EXPECT_EQ(evening->entries[0].trackId, t[2].id);
    EXPECT_EQ(evening->entries[1].trackId, t[1].id);
    EXPECT_FALSE(tracks.state().isSelecting);
}

TEST_F(PlaylistDialogsTest, TheOverlayListsNewestEntriesFirstMarksTheCurrentRowAndRemovesAtOnce)
{
    const qint64 id = makePlaylist(u"Mix"_s, {t[0].id});
    clock.advance(1s); // entries are stamped by the clock
    await(library().addTracksToPlaylist(id, {t[2].id}));
    clock.advance(1s);
    await(library().addTracksToPlaylist(id, {t[1].id}));
    // Watches the row model through the changes below and aborts the run if its signals and its
    // rows ever disagree.
    QAbstractItemModelTester tester(vm->overlayRows(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    vm->openPlaylist(id);
    ASSERT_EQ(vm->openDialog(), Dialog::PlaylistOverlay);
    EXPECT_EQ(vm->overlayTitle(), u"Mix");
    // The entries were added as t0, t2, t1, one second apart, and are shown in reverse.
    EXPECT_EQ(overlayTitles(), (QStringList{u"t1"_s, u"t2"_s, u"t0"_s}));

    // A row is current when both the scope and the track match: t2 played from this playlist marks
    // row 1, but the same track played from all tracks does not.
    recorded.setStatus({models::PlaybackScope::ofPlaylist(id), t[2].id, true});
    const QList<screens::PlaylistOverlayRow> &rows = vm->overlayRows()->rows();
    EXPECT_TRUE(rows[1].current && rows[1].playing);
    EXPECT_FALSE(rows[0].current || rows[2].current);
    recorded.setStatus({models::PlaybackScope::allTracks(), t[2].id, true}); // another scope
    EXPECT_FALSE(vm->overlayRows()->rows()[1].current);
    recorded.setStatus({models::PlaybackScope::ofPlaylist(id), t[2].id, true});

    await(vm->removeOverlayRowAsync(1)); // the playing track: the overlay stays open
    EXPECT_EQ(vm->openDialog(), Dialog::PlaylistOverlay);
    EXPECT_EQ(overlayTitles(), (QStringList{u"t1"_s, u"t0"_s}));
    // Removing the playing track from the playlist sends no request to playback.
    EXPECT_TRUE(recorded.calls.isEmpty());

    // With t2 gone, row 1 is now t0. Tapping a row that is not current starts it within the
    // playlist and closes the overlay.
    vm->tapOverlayRow(1);
    EXPECT_EQ(vm->openDialog(), Dialog::None);
    EXPECT_EQ(recorded.calls, QStringList{u"playTrack %1 playlist"_s.arg(t[0].id)});
    recorded.setStatus({models::PlaybackScope::ofPlaylist(id), t[0].id, true});
    vm->openPlaylist(id);
    // Tapping the row that is already current pauses or resumes instead of starting the track
    // again.
    vm->tapOverlayRow(1); // the current row
    EXPECT_EQ(recorded.calls.last(), u"togglePlayPause"_s);
}

TEST_F(PlaylistDialogsTest, TheOverlayOfAPlaylistWhoseTracksAreGoneIsEmptyWhileTheEntriesStay)
{
    const qint64 id = makePlaylist(u"Gone"_s, {t[1].id});
    vm->openPlaylist(id);
    EXPECT_FALSE(vm->overlayEmpty());
    // The track disappears from the library while its entry stays in the playlist.
    withDatabase([&](services::LibraryDatabase &db) { db.deleteTracks({t[1].id}); });
    // The track was deleted directly in the database, behind the library's back, so the library
    // must read it again before the overlay can change.
    reloadLibrary();
    EXPECT_TRUE(vm->overlayEmpty());
    // The overlay leaves out entries without a track, but the playlist itself is not cleaned up.
    EXPECT_EQ(playlistNamed(u"Gone"_s)->entries.size(), 1);
}

} // namespace
