/*
 * Raises the dialogs of the home screen one at a time and checks which named items are visible,
 * saving a screenshot of each state. The fixture seeds tracks and playlists, and the tests then
 * call the dialogs object's methods by name instead of clicking through the lists. Those methods
 * work on shared state, so a test first sets the track selection or the recorded playback status
 * in the container. Each test runs once per language.
 */
#include "component_window.h"
#include "home/home_test_helpers.h"
#include "state/selection_controller.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using ondrel::test::await;
using namespace ondrel;

namespace {

// The sheets and the overlay over the player card, with playback as the home screen's lists
// see it recorded.
class DialogsScreenTest : public test::ComponentWindowTest, public ::testing::WithParamInterface<const char *>
{
protected:
    QString language() const { return QString::fromLatin1(GetParam()); }

    // The order matters: the tracks are stored before startUp, the playback override is in place
    // before show loads the QML, and the playlists come last because show is what opens the
    // storage.
    void SetUp() override
    {
        t = seedTracks(4);
        withDatabase([&](services::LibraryDatabase &db) {
            const char16_t *titles[] = {u"Morning rain", u"Harbour lights", u"Slow river", u"Paper kites"};
            for (int i = 0; i < 4; ++i) {
                t[i].title = QString::fromUtf16(titles[i]);
                if (i % 2 == 0)
                    t[i].artist = u"Mira Sol"_s;
                db.putTrack(t[i]);
            }
        });
        startUp();
        // The factory hands out the same object the test holds, so a later recorded->setStatus
        // reaches the screen.
        container->overrideWithFactory(screens::homePlaybackProvider,
                                       [p = recorded](state::ProviderContainer &) { return p; });
        show(language());
        await(library().createPlaylist(u"Road trip"_s, {t[0].id}));
        // The clock is fake and stands still by itself; without this step both playlists would
        // carry the same time and "newest first" would not be decided.
        clock.advance(1s);
        await(library().createPlaylist(u"Evening"_s, {t[1].id}));
        clock.advance(1s);
        mix = library().state().playlists.first().id; // newest: Evening
        await(library().addTracksToPlaylist(mix, {t[2].id}));
        clock.advance(1s);
        // Evening now holds t[1], t[2] and t[3], the three rows the overlay test counts.
        await(library().addTracksToPlaylist(mix, {t[3].id}));
    }

    QList<models::Track> t;
    qint64 mix = 0;
    std::shared_ptr<test::RecordingPlayback> recorded = std::make_shared<test::RecordingPlayback>();
};

TEST_P(DialogsScreenTest, TheAddToPlaylistSheet)
{
    container->read(state::trackSelectionProvider).setSelection({t[1].id, t[2].id});
    QMetaObject::invokeMethod(dialogs(), "addSelectedTracksToPlaylist");
    settle();
    ASSERT_NE(find("addToNewPlaylistButton"), nullptr);
    EXPECT_EQ(find("noPlaylistsText"), nullptr);
    EXPECT_EQ(find("sheetPlaylists")->property("count").toInt(), 2);
    shoot(u"add-to-playlist-sheet-"_s + language());

    // The new-playlist dialog takes the sheet's place.
    QMetaObject::invokeMethod(find("addToNewPlaylistButton"), "clicked");
    settle();
    EXPECT_EQ(find("addToNewPlaylistButton"), nullptr);
    ASSERT_NE(find("playlistNameField"), nullptr);
    EXPECT_TRUE(find("playlistNameField")->hasActiveFocus());
    shoot(u"new-playlist-dialog-"_s + language());
}

TEST_P(DialogsScreenTest, ThePlaylistOverlay)
{
    recorded->setStatus({models::PlaybackScope::ofPlaylist(mix), t[2].id, false});
    // A call by name needs the argument type to match the parameter, hence the QVariant around the
    // id.
    QMetaObject::invokeMethod(dialogs(), "openPlaylist", Q_ARG(QVariant, QVariant(mix)));
    settle();
    EXPECT_EQ(textOf("overlayTitle"), u"Evening");
    ASSERT_NE(find("overlayTracks"), nullptr);
    EXPECT_EQ(find("overlayTracks")->property("count").toInt(), 3);
    shoot(u"playlist-overlay-"_s + language());

    // Removing every track leaves the overlay open with its empty text.
    QObject *vm = dialogs()->property("viewModel").value<QObject *>();
    for (int i = 0; i < 3; ++i) {
        // Row 0 each time, since the remaining rows move up: the count goes 2, 1, 0. The list may
        // also vanish once empty, so a null result ends the wait too.
        QMetaObject::invokeMethod(vm, "removeOverlayRow", Q_ARG(int, 0));
        ASSERT_TRUE(test::waitUntil([&] {
            return find("overlayTracks") == nullptr || find("overlayTracks")->property("count").toInt() == 2 - i;
        }));
    }
    settle();
    EXPECT_NE(find("overlayEmptyText"), nullptr);
    shoot(u"playlist-overlay-empty-"_s + language());
}

TEST_P(DialogsScreenTest, TheDeleteConfirmation)
{
    container->read(state::trackSelectionProvider).setSelection({t[3].id});
    QMetaObject::invokeMethod(dialogs(), "deleteSelectedTracks");
    settle();
    ASSERT_NE(find("confirmDeleteButton"), nullptr);
    shoot(u"delete-tracks-dialog-"_s + language());
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogsScreenTest, ::testing::Values("en", "hi"));

} // namespace
