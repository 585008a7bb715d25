/*
 * Runs HomeViewModel against controllers read from a provider container, with a library written to
 * disk, a fake clock and a playback double that records commands. The fixture writes twenty tracks
 * and two playlists, adds their folder as a storage, waits for the library to load and only then
 * builds the view model. Tests send it keys, taps, searches and storage changes, then read its
 * list models, its signals and playback.calls. Loading and searching finish later than the call
 * that starts them, so tests await the task or poll with waitUntil before checking. Context menus
 * and dialogs are tested on the same controllers, so a selection made in one place shows in the
 * others.
 */
#include "../app/app_test_helpers.h"
#include "app/routes.h"
#include "home_test_helpers.h"
#include "l10n/app_localizations.h"
#include "platform/fake_clock.h"
#include "platform/url_launcher.h"
#include "screens/home/home_context_menus.h"
#include "screens/home/home_view_model.h"
#include "screens/home/playlist_dialogs_view_model.h"
#include "services/library/library_database.h"
#include "state/library_controller.h"
#include "state/selection_controller.h"
#include "state/search_query_provider.h"
#include "state/search_results_provider.h"
#include "state/storage_controller.h"
#include "support/wait.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace ondrel;
using screens::HomeViewModel;
using screens::KeyInput;
using screens::PhysicalKey;
using screens::TextFocus;

namespace {

// More than the 15 rows the track model builds at first, so tests can see paging: totalCount is 20
// at once, while rowCount starts at 15 and grows on demand.
constexpr int kTracks = 20;

class HomeViewModelTest : public ::testing::Test
{
protected:
    // The order matters: clock override, database on disk, storage, loaded library, then the view
    // model. A failed ASSERT here makes gtest skip the test body, so tests can rely on all of it
    // being in place.
    void SetUp() override
    {
        // Comes before the first provider read in this method, so whatever is created from here on
        // gets the fake clock. The lambda keeps its own shared_ptr, which ties the clock's life to
        // the factory as well as to the fixture.
        app.container->overrideWithFactory(state::clockProvider, [c = clock](state::ProviderContainer &) { return c; });
        const QString path = app.home.file(u"music"_s);
        QDir().mkpath(path);
        {
            // The inner block ends with the database closed, before the storage controller is
            // asked to open the same folder.
            services::LibraryDatabase db;
            db.openDatabase(path);
            QList<models::Track> list;
            for (int k = 0; k < kTracks; ++k) {
                models::Track t = test::track(0);
                // Pads to two digits, so k = 7 gives "Song 07" and sorting by title as text
                // matches the numeric order. The title also serves as uid and file name, which
                // keeps the tracks distinct although they all start from test::track(0).
                t.title = u"Song %1"_s.arg(k, 2, 10, QChar(u'0'));
                t.trackUid = t.title;
                t.path = t.title + u".mp3"_s;
                t.artworkPath = u".ondrel/covers/"_s + t.title + u".jpg"_s;
                // Times lie in the past and rise with k: Song 00 was added 20 seconds ago, Song 19
                // one second ago. Newest first therefore puts Song 19 at row 0 and Song 00 at row
                // 19.
                t.addedAt = models::timestampFromDateTime(QDateTime::currentDateTimeUtc().addSecs(k - kTracks));
                list << t;
            }
            db.putTracks(list);
            for (const QString &name : {u"Mix"_s, u"Chill"_s}) {
                models::Playlist p = test::playlist(0);
                p.name = name;
                p.playlistUid = name;
                db.putPlaylist(p);
            }
            db.closeDatabase();
        }
        storages = &app.container->read(state::storageControllerProvider);
        library = &app.container->read(state::libraryControllerProvider);
        // The storage controller's own loading has to end before a storage is added to it.
        ASSERT_TRUE(test::waitUntil([&] { return !storages->state().isLoading; }));
        test::await(storages->addStorage({u"id-1"_s, path, u"music"_s, false, std::nullopt}));
        // Awaiting addStorage is not taken as proof that the library has been read, so the track
        // count is polled as well. trackIdAt and playlistIdAt index into this state and need it
        // filled.
        ASSERT_TRUE(test::waitUntil([&] { return library->state().tracks.size() == kTracks; }));
        auto &c = *app.container;
        router = &c.read(app::routerProvider);
        router->go(u"/home"_s);
        // Gets the very controllers the tests read from the container, so a test can change a
        // selection or a query directly and watch the view model follow.
        vm = std::make_unique<HomeViewModel>(HomeViewModel::Dependencies{
            *library, c.read(state::searchQueryProvider), c.read(state::searchResultsProvider),
            c.read(state::trackSelectionProvider), c.read(state::playlistSelectionProvider), playback, *storages,
            *router, *clock});
        // The testers listen to each model for the whole test. In Fatal mode an inconsistent row
        // signal or index aborts the run, so every test of this fixture also checks how the models
        // insert and remove rows.
        trackTester = std::make_unique<QAbstractItemModelTester>(vm->tracks(),
                                                                 QAbstractItemModelTester::FailureReportingMode::Fatal);
        playlistTester = std::make_unique<QAbstractItemModelTester>(
            vm->playlists(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // Ids are assigned by the database, so tests look them up by position instead of writing them
    // down. The position is that of the library's list, which matches the shown rows only while no
    // search narrows them.
    qint64 trackIdAt(int i) const { return library->state().tracks.at(i).id; }
    qint64 playlistIdAt(int i) const { return library->state().playlists.at(i).id; }

    // Declared first and so destroyed last: the pointers below refer to objects owned by its
    // container.
    test::TestApp app;
    std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
    test::RecordingPlayback playback;
    state::StorageController *storages = nullptr;
    state::LibraryController *library = nullptr;
    app::Router *router = nullptr;
    // Stands after app, clock and playback because it is built with references to them. Members
    // are destroyed in reverse, so the testers go first, then the view model, then what it refers
    // to.
    std::unique_ptr<HomeViewModel> vm;
    std::unique_ptr<QAbstractItemModelTester> trackTester, playlistTester;
};

// The first flag is the command modifier, which KeyEventFilter sets for Ctrl and Meta alike. These
// keys carry no text; plain() can pass the typed character, which is what starts a search.
KeyInput cmd(PhysicalKey k) { return {k, {}, true, false}; }
KeyInput plain(PhysicalKey k, QString text = {}) { return {k, std::move(text), false, false}; }

// One key after another: what the screen shows and what playback was asked afterwards.
struct Step
{
    KeyInput key;
    TextFocus focus;
    // The return value of handleKeyEvent; false leaves the key to whatever else wants it, such as
    // the text field being edited.
    bool consumed;
    HomeViewModel::Column column;
    int shownTrack, shownPlaylist; // -1: not shown
    QString call;                  // the playback command, "" for none; %T/%P: focused ids
};

TEST_F(HomeViewModelTest, KeyboardWalksTheColumns)
{
    using Col = HomeViewModel::Column;
    // Steps build on each other: each starts from the focus the one before left behind, so
    // inserting or removing a step shifts the rows expected further down. The first goes up from
    // row 0, which keeps the row but still consumes the key. The last two are refused, once
    // because another editor has the focus and once because of the second flag, and leave row 1
    // focused.
    const QList<Step> steps{
        {cmd(PhysicalKey::Up), TextFocus::None, true, Col::Tracks, 0, -1, {}},
        {cmd(PhysicalKey::J), TextFocus::None, true, Col::Tracks, 1, -1, {}},
        {cmd(PhysicalKey::Down), TextFocus::SearchField, true, Col::Tracks, 2, -1, {}},
        {cmd(PhysicalKey::Space), TextFocus::None, true, Col::Tracks, 2, -1, u"playTrack %T all"_s},
        {plain(PhysicalKey::Space, u" "_s), TextFocus::None, true, Col::Tracks, 2, -1, u"togglePlayPause"_s},
        {cmd(PhysicalKey::L), TextFocus::None, true, Col::Playlists, -1, 0, {}},
        {cmd(PhysicalKey::Down), TextFocus::None, true, Col::Playlists, -1, 1, {}},
        {cmd(PhysicalKey::Down), TextFocus::None, true, Col::Playlists, -1, 1, {}}, // stops at the end
        {cmd(PhysicalKey::Space), TextFocus::None, true, Col::Playlists, -1, 1, u"playPlaylist %P"_s},
        {cmd(PhysicalKey::R), TextFocus::None, true, Col::Playlists, -1, 1, u"toggleRepeat"_s},
        {cmd(PhysicalKey::Left), TextFocus::None, true, Col::Tracks, 2, -1, {}}, // the track focus is kept
        {cmd(PhysicalKey::K), TextFocus::None, true, Col::Tracks, 1, -1, {}},
        {cmd(PhysicalKey::K), TextFocus::OtherEditor, false, Col::Tracks, 1, -1, {}},
        {KeyInput{PhysicalKey::K, {}, true, true}, TextFocus::None, false, Col::Tracks, 1, -1, {}},
    };
    for (qsizetype n = 0; n < steps.size(); ++n) {
        const Step &s = steps[n];
        // Without this a step would also see the commands of the steps before it.
        playback.calls.clear();
        EXPECT_EQ(vm->handleKeyEvent(s.key, s.focus), s.consumed) << "step " << n;
        EXPECT_EQ(vm->focusedColumn(), s.column) << "step " << n;
        EXPECT_EQ(vm->shownTrackFocus(), s.shownTrack) << "step " << n;
        EXPECT_EQ(vm->shownPlaylistFocus(), s.shownPlaylist) << "step " << n;
        QString call = s.call;
        // A hidden column has focus -1, which is no valid index, so row 0 stands in for the
        // lookup. The result goes unused then, since a step names %T only with a shown track and
        // %P only with a shown playlist.
        call.replace(u"%T"_s, QString::number(trackIdAt(s.shownTrack < 0 ? 0 : s.shownTrack)));
        call.replace(u"%P"_s, QString::number(playlistIdAt(s.shownPlaylist < 0 ? 0 : s.shownPlaylist)));
        EXPECT_EQ(playback.calls, call.isEmpty() ? QStringList{} : QStringList{call}) << "step " << n;
    }
}

TEST_F(HomeViewModelTest, FocusAtTheLastTrackStaysAndScrolls)
{
    QSignalSpy scrolls(vm.get(), &HomeViewModel::scrollToTrackRequested);
    // 25 moves from row 0: the first 19 reach row 19 and scroll each time, the other 6 change
    // nothing and emit nothing.
    for (int k = 0; k < kTracks + 5; ++k)
        vm->moveFocus(+1);
    EXPECT_EQ(vm->shownTrackFocus(), kTracks - 1);
    EXPECT_EQ(vm->tracks()->rowCount(), kTracks) << "the page was built up to the focus";
    EXPECT_EQ(scrolls.count(), kTracks - 1) << "one scroll per move, none at the end";
    // An empty list has no valid index, so the answer is -1 instead of 0. With 4 entries, -3 is
    // pulled up to 0.
    EXPECT_EQ(HomeViewModel::clampIndex(5, 0), -1);
    EXPECT_EQ(HomeViewModel::clampIndex(-3, 4), 0);
}

TEST_F(HomeViewModelTest, TypingStartsASearchAndClosingItRestoresTheLists)
{
    QSignalSpy focusRequests(vm.get(), &HomeViewModel::searchFocusRequested);
    QSignalSpy resets(vm->tracks(), &QAbstractItemModel::modelReset);
    auto &results = app.container->read(state::searchResultsProvider);

    // With no text field focused, a plain character goes into the query and the field is asked to
    // take the focus. Once the field has it, the same kind of key is refused, or the letter would
    // be entered twice.
    EXPECT_TRUE(vm->handleKeyEvent(plain(PhysicalKey::Other, u"1"_s), TextFocus::None));
    ASSERT_EQ(focusRequests.count(), 1);
    EXPECT_FALSE(focusRequests.at(0).at(0).toBool()) << "inserting does not select the text";
    EXPECT_EQ(app.container->read(state::searchQueryProvider).text(), u"1");
    EXPECT_FALSE(vm->handleKeyEvent(plain(PhysicalKey::Other, u"9"_s), TextFocus::SearchField))
        << "the next letter goes to the field";
    // Connected before the query changes, so the completion cannot be missed. The earlier query
    // "1" may complete too, which is why the wait compares the text of the last completion with
    // "Song 19".
    QSignalSpy completed(&results, &state::SearchResultsController::searchCompleted);
    vm->setSearchText(u"Song 19"_s);
    ASSERT_TRUE(test::waitUntil([&] {
        // Each poll moves the fake clock on by 10 ms, so a delay measured on it can run out;
        // waiting in real time alone would not advance it.
        clock->advance(10ms);
        return !completed.isEmpty() && completed.last().at(0).toString() == u"Song 19";
    }));
    EXPECT_TRUE(vm->isSearching());
    // While searching, the model holds the result list in the order the search gave it.
    EXPECT_EQ(vm->tracks()->tracks(), results.state().tracks);
    EXPECT_LT(vm->tracks()->totalCount(), kTracks);
    EXPECT_EQ(vm->tracks()->data(vm->tracks()->index(0), int(screens::TrackListModel::Role::Title)), u"Song 19"_s);
    // Neither Mix nor Chill matches "Song 19", so the playlist column is narrowed by the search as
    // well.
    EXPECT_EQ(vm->playlists()->totalCount(), 0);

    QSignalSpy blurs(vm.get(), &HomeViewModel::searchBlurRequested);
    vm->clearSearch();
    EXPECT_GE(blurs.count(), 1);
    EXPECT_FALSE(vm->isSearching());
    // Checked straight after clearSearch, without waiting: the full lists must be back when the
    // call returns.
    EXPECT_EQ(vm->tracks()->totalCount(), kTracks);
    EXPECT_EQ(vm->playlists()->totalCount(), 2);
    // The spy has watched since before the first key. Going to the results and back must change
    // rows without a model reset, which would make views drop their state.
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(HomeViewModelTest, TapsPlayToggleOrSelect)
{
    auto &tracks = app.container->read(state::trackSelectionProvider);
    auto &playlists = app.container->read(state::playlistSelectionProvider);

    vm->tapTrack(3);
    EXPECT_EQ(playback.calls, QStringList{u"playTrack %1 all"_s.arg(trackIdAt(3))});
    // Playback reports row 3 as its current, playing track. That turns on the Playing role for the
    // row and changes the meaning of the next tap from play to pause.
    playback.setStatus({models::PlaybackScope::allTracks(), trackIdAt(3), true});
    EXPECT_TRUE(vm->tracks()->data(vm->tracks()->index(3), int(screens::TrackListModel::Role::Playing)).toBool());
    playback.calls.clear();
    vm->tapTrack(3);
    EXPECT_EQ(playback.calls, QStringList{u"togglePlayPause"_s}) << "the current track pauses";

    // While a selection is active a tap toggles the row instead of playing it: row 0 is selected,
    // tapping 3 makes two, and tapping 0 and then 3 again empties the selection and ends it.
    tracks.startSelection(trackIdAt(0));
    EXPECT_TRUE(vm->trackSelectionActive());
    vm->tapTrack(3);
    EXPECT_EQ(vm->selectedTrackCount(), 2);
    vm->tapTrack(0);
    vm->tapTrack(3);
    EXPECT_FALSE(vm->trackSelectionActive()) << "toggling off the last one ends selection";

    tracks.startSelection(trackIdAt(1));
    // Starts a playlist selection with the pressed row already in it, so the following tap on row
    // 0 makes two.
    vm->longPressPlaylist(1);
    EXPECT_FALSE(tracks.state().isSelecting) << "a playlist long press clears the track selection";
    EXPECT_EQ(playlists.state().selectedIds, QList<qint64>{playlistIdAt(1)});
    EXPECT_TRUE(vm->playlistSelectionActive());
    playback.calls.clear();
    vm->tapPlaylist(0);
    EXPECT_EQ(vm->selectedPlaylistCount(), 2);
    EXPECT_TRUE(playback.calls.isEmpty());
    vm->clearPlaylistSelection();
    // With the selection cleared, the same tap that toggled a moment ago plays the playlist.
    vm->tapPlaylist(0);
    EXPECT_EQ(playback.calls, QStringList{u"playPlaylist %1"_s.arg(playlistIdAt(0))});
}

TEST_F(HomeViewModelTest, ForgettingTheStorageLeavesForThePicker)
{
    // This is the only storage SetUp added, so forgetting it leaves the home screen without a
    // library to show.
    test::await(storages->forgetStorages({storages->state().selected->path}));
    EXPECT_EQ(router->path(), u"/storage");
}

// A storage switch replaces the rows and the folder their covers are resolved in together: no
// row ever joins the new storage's folder with a cover of the storage that was left.
TEST_F(HomeViewModelTest, ASwitchOfStorageNeverJoinsTheNewFolderWithTheOldCovers)
{
    const QString first = library->state().storage->path;
    const QString second = app.home.file(u"other"_s);
    QDir().mkpath(second);
    {
        // A second library with a single track. Its count of 1 tells it apart from the 20 tracks
        // of the first, and its cover has a name no track there uses.
        services::LibraryDatabase db;
        db.openDatabase(second);
        models::Track t = test::track(0);
        t.title = u"Elsewhere"_s;
        t.trackUid = t.title;
        t.path = u"elsewhere.mp3"_s;
        t.artworkPath = u".ondrel/covers/elsewhere.jpg"_s;
        db.putTracks({t});
        db.closeDatabase();
    }
    using Role = screens::TrackListModel::Role;
    QStringList shown; // every cover path a row showed after the switch began
    // Reads the rows from inside the model's signal, so it catches states in the middle of the
    // switch that would be gone by the time the test looks.
    auto record = [&] {
        for (int row = 0; row < vm->tracks()->rowCount(); ++row)
            shown << vm->tracks()->data(vm->tracks()->index(row), int(Role::ArtworkPath)).toString();
    };
    // Listening starts before the storage is added and covers rows changed in place, a reset and
    // inserted rows, so each of these ways to swap the list is recorded.
    QObject::connect(vm->tracks(), &QAbstractItemModel::dataChanged, record);
    QObject::connect(vm->tracks(), &QAbstractItemModel::modelReset, record);
    QObject::connect(vm->tracks(), &QAbstractItemModel::rowsInserted, record);

    test::await(storages->addStorage({u"id-2"_s, second, u"other"_s, false, std::nullopt}));
    ASSERT_TRUE(test::waitUntil([&] { return vm->tracks()->totalCount() == 1; }));

    for (const QString &path : std::as_const(shown)) {
        // Only the mix is an error: "Song 19.jpg" under the old folder may still show up during
        // the switch, but "Song 19.jpg" under the new one fails.
        EXPECT_FALSE(path.startsWith(second) && !path.endsWith(u"/elsewhere.jpg"_s))
            << path.toStdString() << " joins the new folder with a cover of " << first.toStdString();
    }
    // The model returns a full path, made from the storage folder and the relative artworkPath of
    // the track.
    EXPECT_EQ(vm->tracks()->data(vm->tracks()->index(0), int(Role::ArtworkPath)).toString(),
              QDir(second).filePath(u".ondrel/covers/elsewhere.jpg"_s));
}

// On a start the columns are empty until the stored library is read: the view-model says the
// library is loaded only once its rows are there, so "no tracks yet" never flashes.
TEST_F(HomeViewModelTest, TheLibraryCountsAsLoadedOnlyWithItsRows)
{
    test::TestApp restarted;
    // QFile::copy creates no folders, so the one for the settings has to exist first.
    QDir().mkpath(QFileInfo(restarted.settingsFile(u"app_settings.json"_s)).path());
    // The copied settings name the storage added in SetUp by its full path, so the second
    // container finds the same library as after a restart, without addStorage.
    ASSERT_TRUE(QFile::copy(app.settingsFile(u"app_settings.json"_s), restarted.settingsFile(u"app_settings.json"_s)));
    auto &c = *restarted.container;
    test::RecordingPlayback restartedPlayback;
    auto &restartedStorages = c.read(state::storageControllerProvider);
    HomeViewModel fresh(
        HomeViewModel::Dependencies{c.read(state::libraryControllerProvider), c.read(state::searchQueryProvider),
                                    c.read(state::searchResultsProvider), c.read(state::trackSelectionProvider),
                                    c.read(state::playlistSelectionProvider), restartedPlayback, restartedStorages,
                                    c.read(app::routerProvider), *clock});
    // Nothing has been awaited since the container was made, so the stored library cannot have
    // been reported yet.
    EXPECT_FALSE(fresh.libraryLoaded());
    QList<int> rowsWhenLoaded;
    // Takes the row counts at the moment of the signal; reading them after the wait would hide a
    // signal sent before the rows. The expected list {20, 2} also means it turned true just once,
    // as a second time would append two more numbers.
    QObject::connect(&fresh, &HomeViewModel::libraryLoadedChanged, [&] {
        if (fresh.libraryLoaded())
            rowsWhenLoaded << fresh.tracks()->totalCount() << fresh.playlists()->totalCount();
    });
    ASSERT_TRUE(test::waitUntil([&] { return fresh.libraryLoaded(); }));
    EXPECT_EQ(rowsWhenLoaded, (QList<int>{kTracks, 2}));
    EXPECT_TRUE(vm->libraryLoaded());
}

// A library that cannot be opened ends the loading state: the columns show nothing (not the
// library shown before) and the screen names the storage and the problem until a retry opens it.
TEST_F(HomeViewModelTest, ALibraryThatCannotBeOpenedEndsTheLoadingStateAndSaysSo)
{
    // Puts plain text where the library expects its SQLite file, so the folder itself is there and
    // only opening the database fails.
    app.home.write(u"broken/.ondrel/db/library.sqlite"_s, "garbage from another program, not SQLite at all");
    QSignalSpy failureChanged(vm.get(), &HomeViewModel::libraryFailureChanged);
    // Adding a broken storage may throw or may finish normally. Both are accepted, because the
    // test is about what the view model reports afterwards.
    try {
        test::await(storages->addStorage({u"id-2"_s, app.home.file(u"broken"_s), u"broken"_s, false, std::nullopt}));
    } catch (const std::exception &) {
    }
    ASSERT_TRUE(test::waitUntil([&] { return vm->libraryFailed(); }));
    EXPECT_TRUE(vm->libraryLoaded()) << "the loading state has ended";
    EXPECT_EQ(vm->failedStorageName(), u"broken"_s);
    // A message key, not a text: the screen translates it. The test of the problem keys below
    // checks that each one has a message.
    EXPECT_EQ(vm->libraryProblemKey(), u"homeLibraryDatabaseUnreadable"_s);
    EXPECT_EQ(vm->tracks()->totalCount(), 0) << "not the rows of the storage shown before";
    EXPECT_EQ(vm->playlists()->totalCount(), 0);
    // The empty columns are therefore the view model's doing: it hides rows the library controller
    // still holds, so as not to show them under the name of the failed storage.
    EXPECT_EQ(library->state().tracks.size(), kTracks) << "the library itself keeps the previous one";

    // Mended outside the player, then retried from the screen: an empty library opens.
    QFile::remove(app.home.file(u"broken/.ondrel/db/library.sqlite"_s));
    vm->retryLibrary();
    // Both conditions are needed, since the failure may be cleared when the retry starts, before
    // the new library has been read.
    ASSERT_TRUE(test::waitUntil([&] { return !vm->libraryFailed() && vm->libraryLoaded(); }));
    EXPECT_EQ(library->state().storage->name, u"broken"_s);
    EXPECT_EQ(vm->tracks()->totalCount(), 0);
    EXPECT_EQ(vm->failedStorageName(), QString());

    // Back to the first storage: its rows again.
    test::await(storages->selectStorage(storages->state().storages.first()));
    // Waits for the count to go from 0 to 20, which shows that the failed storage left nothing
    // behind that blocks the first one.
    ASSERT_TRUE(test::waitUntil([&] { return vm->tracks()->totalCount() == kTracks; }));
    // At least one change when the failure appeared and one when the retry cleared it; further
    // ones are allowed.
    EXPECT_GE(failureChanged.size(), 2);
}

TEST(HomeViewModelProblemKeys, EveryProblemHasAMessageInEveryLanguage)
{
    using state::LibraryOpenProblem;
    // The problems are listed by hand, so a value added to LibraryOpenProblem must be added here
    // to be covered. Messages are looked up by name at run time, where a missing one would show
    // only as empty text.
    for (LibraryOpenProblem problem : {LibraryOpenProblem::folderUnavailable, LibraryOpenProblem::metadataUnusable,
                                       LibraryOpenProblem::databaseUnreadable, LibraryOpenProblem::other}) {
        const QString key = HomeViewModel::problemKey(problem);
        for (const QString &code : l10n::supportedLanguageCodes()) {
            const QString text = l10n::lookupAppLocalizations(code)->plainMessage(key);
            EXPECT_FALSE(text.isEmpty()) << key.toStdString() << " in " << code.toStdString();
        }
    }
}

} // namespace

namespace {

// The keys the fixed map leaves unused, as the screen carries them out.
TEST_F(HomeViewModelTest, UnusedKeysMoveAndPlaySelectDeleteAndChangeTheVolume)
{
    auto &selection = app.container->read(state::trackSelectionProvider);
    QSignalSpy deleteRequests(vm.get(), &HomeViewModel::deleteSelectedTracksRequested);
    // The fifth field marks Alt. It turns the arrows from moving the focus into changing the
    // volume by 0.05 up or down.
    const KeyInput altUp{PhysicalKey::Up, {}, false, false, true};
    const KeyInput altDown{PhysicalKey::Down, {}, false, false, true};
    // Clears the recorded commands before each key, so playback.calls holds what the last key
    // caused and nothing older. popup tells the view model that a menu or dialog is open.
    const auto press = [&](const KeyInput &key, TextFocus focus = TextFocus::None, bool popup = false) {
        playback.calls.clear();
        return vm->handleKeyEvent(key, focus, popup);
    };

    // Two presses move the focus from row 0 to row 2; the two after them are refused and must
    // leave it there.
    EXPECT_TRUE(press(plain(PhysicalKey::Down)));
    EXPECT_TRUE(press(plain(PhysicalKey::Down)));
    EXPECT_FALSE(press(plain(PhysicalKey::Down), TextFocus::SearchField));
    EXPECT_FALSE(press(plain(PhysicalKey::Down), TextFocus::None, true)) << "a menu or dialog is open";
    EXPECT_EQ(vm->shownTrackFocus(), 2);
    EXPECT_TRUE(press(plain(PhysicalKey::Enter, u"\r"_s)));
    EXPECT_EQ(playback.calls, QStringList{u"playTrack %1 all"_s.arg(vm->tracks()->tracks().at(2).id)});
    // The focus is still on row 2, yet Enter in the search field ignores it and plays row 0.
    EXPECT_TRUE(press(plain(PhysicalKey::Enter, u"\r"_s), TextFocus::SearchField));
    EXPECT_EQ(playback.calls, QStringList{u"playTrack %1 all"_s.arg(vm->tracks()->tracks().at(0).id)})
        << "Enter in the search field plays the first of the shown list";

    EXPECT_TRUE(press(altUp));
    EXPECT_EQ(playback.calls, QStringList{u"changeVolume 0.05"_s});
    EXPECT_TRUE(press(altDown));
    EXPECT_EQ(playback.calls, QStringList{u"changeVolume -0.05"_s});

    EXPECT_FALSE(press(plain(PhysicalKey::Delete, u"\x7f"_s))) << "nothing selected";
    selection.startSelection(trackIdAt(1));
    // The view model only emits a request and leaves the selection as it is; asking the user and
    // deleting are up to the receiver.
    EXPECT_TRUE(press(plain(PhysicalKey::Delete, u"\x7f"_s)));
    EXPECT_EQ(deleteRequests.count(), 1);
    EXPECT_FALSE(press(plain(PhysicalKey::Escape), TextFocus::None, true)) << "Escape closes the open dialog first";
    EXPECT_TRUE(vm->trackSelectionActive());
    EXPECT_TRUE(press(plain(PhysicalKey::Escape)));
    EXPECT_FALSE(vm->trackSelectionActive());
    EXPECT_FALSE(press(plain(PhysicalKey::Escape))) << "nothing left to leave";

    QSignalSpy help(vm.get(), &HomeViewModel::keyHelpShownChanged);
    // The list of keys is an exception to the popup rule: while it is open arrows are refused as
    // with other popups, but Escape is handled here and closes it. Opening and closing give the
    // two change signals.
    EXPECT_TRUE(press(plain(PhysicalKey::F1)));
    EXPECT_TRUE(vm->keyHelpShown());
    EXPECT_FALSE(press(plain(PhysicalKey::Down), TextFocus::None, true)) << "the list of keys is open";
    EXPECT_TRUE(press(plain(PhysicalKey::Escape), TextFocus::None, true));
    EXPECT_FALSE(vm->keyHelpShown());
    EXPECT_EQ(help.count(), 2);
    EXPECT_TRUE(playback.calls.isEmpty());
}

// A right click's "Select" on tracks, and its "Play" on a playlist.
TEST_F(HomeViewModelTest, RowActionsSelectAndPlay)
{
    auto &tracks = app.container->read(state::trackSelectionProvider);
    auto &playlists = app.container->read(state::playlistSelectionProvider);
    playlists.startSelection(playlistIdAt(0));
    vm->selectTrackAt(4);
    EXPECT_TRUE(vm->trackSelectionActive());
    EXPECT_FALSE(playlists.state().isSelecting) << "one selection at a time";
    // The first call starts a selection with row 4, this one adds row 5 and the next takes row 4
    // out again, leaving row 5.
    vm->selectTrackAt(5);
    vm->selectTrackAt(4);
    EXPECT_EQ(tracks.state().selectedIds, QList<qint64>{vm->tracks()->tracks().at(5).id});
    vm->playPlaylistAt(1);
    // 20 is one past the last row, 19. The call must be ignored, so the playlist command stays the
    // only one recorded.
    vm->playTrackAt(kTracks); // not a row
    EXPECT_EQ(playback.calls, QStringList{u"playPlaylist %1"_s.arg(playlistIdAt(1))});
}

} // namespace

namespace {

// Stands in for the desktop: it notes the path instead of opening a file manager. Both tasks
// finish without suspending, so the path can be checked right after the menu action.
class RecordingLauncher final : public platform::UrlLauncher
{
public:
    QStringList shown;
    QCoro::Task<bool> open(QUrl) override { co_return true; }
    QCoro::Task<bool> showInFolder(QString path) override
    {
        shown << path;
        co_return true;
    }
};

// The context menus go through the screen's own actions; a selected row stands for the
// selection, any other row for itself.
TEST_F(HomeViewModelTest, ContextMenusActOnTheRowOrItsSelection)
{
    using Dialog = screens::PlaylistDialogsViewModel::Dialog;
    auto &c = *app.container;
    auto &trackSelection = c.read(state::trackSelectionProvider);
    // Shares the library, the selections and playback with the view model, so the menus, the
    // dialogs and the rows agree on what is selected.
    screens::PlaylistDialogsViewModel dialogs(
        {*library, trackSelection, c.read(state::playlistSelectionProvider), playback});
    RecordingLauncher launcher;
    screens::HomeContextMenus menus({*library, launcher});
    menus.setHome(vm.get());
    menus.setDialogs(&dialogs);
    const auto idAt = [&](int row) { return vm->tracks()->tracks().at(row).id; };

    EXPECT_EQ(menus.trackIdsFor(3), QList<qint64>{idAt(3)});
    EXPECT_TRUE(menus.trackIdsFor(kTracks).isEmpty());
    // Rows 1 and 3 are selected. Asking for row 3 then yields both ids, while row 5 lies outside
    // the selection and yields only its own.
    trackSelection.startSelection(idAt(1));
    trackSelection.toggle(idAt(3));
    EXPECT_EQ(menus.trackIdsFor(3), (QList<qint64>{idAt(1), idAt(3)}));
    EXPECT_EQ(menus.trackIdsFor(5), QList<qint64>{idAt(5)});

    menus.deleteTrack(5);
    EXPECT_EQ(dialogs.openDialog(), Dialog::ConfirmDeleteTracks);
    // Declining keeps all the tracks, on whose rows the rest of the test depends.
    dialogs.answerDeleteTracks(false);
    menus.addTrackToPlaylist(3);
    EXPECT_EQ(dialogs.openDialog(), Dialog::AddToPlaylist);
    dialogs.dismiss(Dialog::AddToPlaylist);

    menus.playTrack(4);
    // Nothing has cleared the list in this test, so this also shows that the delete and add
    // actions before it sent playback no command.
    EXPECT_EQ(playback.calls, QStringList{u"playTrack %1 all"_s.arg(idAt(4))});
    EXPECT_TRUE(trackSelection.state().isSelecting) << "playing from the menu keeps the selection";

    menus.renamePlaylist(1);
    EXPECT_EQ(dialogs.openDialog(), Dialog::Rename);
    EXPECT_EQ(dialogs.renameText(), library->state().playlists.at(1).name);
    dialogs.dismiss(Dialog::Rename);
    menus.openPlaylist(0);
    EXPECT_EQ(dialogs.overlayPlaylistId(), playlistIdAt(0));
    dialogs.dismiss(Dialog::PlaylistOverlay);
    menus.selectPlaylist(1);
    EXPECT_EQ(c.read(state::playlistSelectionProvider).state().selectedIds, QList<qint64>{playlistIdAt(1)});

    menus.showTrackInFolder(2);
    // Track paths are stored relative to the storage, so the file is found by joining them to the
    // storage folder.
    const QString expected = QDir(app.home.file(u"music"_s)).filePath(vm->tracks()->tracks().at(2).path);
    EXPECT_EQ(launcher.shown, QStringList{expected});
    EXPECT_EQ(menus.trackFilePath(2), expected);

    // The rows of this library have no files: the dialog opens, then says so.
    screens::TrackInfoViewModel &info = *menus.trackInfo();
    menus.showTrackInfo(2);
    EXPECT_TRUE(info.isOpen());
    // The title is there as soon as the dialog opens, since it comes from the library; only the
    // details wait for the file.
    EXPECT_EQ(info.title(), vm->tracks()->tracks().at(2).title);
    ASSERT_TRUE(test::waitUntil([&] { return !info.isLoading(); }));
    EXPECT_TRUE(info.hasFailed());
    EXPECT_TRUE(info.rows().isEmpty());
}

// The playing track is brought into view on request, wherever its queue came from; the
// keyboard focus stays where it was.
TEST_F(HomeViewModelTest, RevealPlayingTrackScrollsToItsRow)
{
    QSignalSpy scrolls(vm.get(), &HomeViewModel::scrollToTrackRequested);
    EXPECT_FALSE(vm->revealPlayingTrack()) << "nothing is loaded";

    // Row 17 lies past the first 15 rows, so revealing it has to build more. Scrolling to a row
    // that is not there yet would lead nowhere.
    const qint64 id = vm->tracks()->tracks().at(17).id;
    playback.setStatus({models::PlaybackScope::ofPlaylist(playlistIdAt(0)), id, true});
    ASSERT_EQ(vm->tracks()->rowCount(), 15);
    EXPECT_TRUE(vm->revealPlayingTrack());
    EXPECT_GE(vm->tracks()->rowCount(), 18) << "the row is built before the column scrolls to it";
    ASSERT_EQ(scrolls.size(), 1);
    EXPECT_EQ(scrolls.at(0).at(0).toInt(), 17);
    EXPECT_EQ(vm->shownTrackFocus(), 0);

    // Among search results, the row it has there.
    const qint64 newest = vm->tracks()->tracks().at(0).id; // "Song 19"
    // The track is current but not playing. It can be revealed all the same.
    playback.setStatus({models::PlaybackScope::allTracks(), newest, false});
    vm->setSearchText(u"Song 19"_s);
    // The results have arrived once the list is neither empty nor the full 20 and starts with the
    // wanted track.
    ASSERT_TRUE(test::waitUntil([&] {
        clock->advance(10ms);
        const int n = vm->tracks()->totalCount();
        return n > 0 && n < kTracks && vm->tracks()->tracks().at(0).id == newest;
    }));
    EXPECT_TRUE(vm->revealPlayingTrack());
    EXPECT_EQ(scrolls.last().at(0).toInt(), 0);

    // A track the column does not list (deleted meanwhile) has no row to show.
    playback.setStatus({models::PlaybackScope::allTracks(), 987654, true});
    // Drops the earlier scrolls, so the count of 0 speaks for the missing track alone.
    scrolls.clear();
    EXPECT_FALSE(vm->revealPlayingTrack());
    EXPECT_EQ(scrolls.size(), 0);
}


// The sort menu's choice: the rows start over at the top in the new order, and a tap plays
// from that order (the library's queue of all tracks follows the same choice).
TEST_F(HomeViewModelTest, AnotherSortOrderReordersTheRowsFromTheTop)
{
    QSignalSpy sortChanged(vm.get(), &HomeViewModel::trackSortChanged);
    EXPECT_EQ(vm->trackSort(), HomeViewModel::TrackSort::AddedDate);
    EXPECT_EQ(vm->tracks()->tracks().front().title, u"Song 19"_s) << "newest first";
    // Builds rows past the first 15; otherwise the later count of 15 would not show that a new
    // order starts again from the first page.
    vm->tracks()->loadMore();

    vm->setTrackSort(HomeViewModel::TrackSort::Title);
    EXPECT_EQ(sortChanged.count(), 1);
    EXPECT_EQ(vm->trackSort(), HomeViewModel::TrackSort::Title);
    EXPECT_EQ(library->state().trackSort, models::TrackSort::title);
    EXPECT_EQ(vm->tracks()->rowCount(), 15) << "back to the first page";
    EXPECT_EQ(vm->tracks()->tracks().front().title, u"Song 00"_s);
    // tracks() returns the whole ordered list, not just the 15 rows built, so its last entry is
    // Song 19.
    EXPECT_EQ(vm->tracks()->tracks().back().title, u"Song 19"_s);

    vm->tapTrack(0);
    // Row 0 is now Song 00, so the tap must send the id from the new order and not the one that
    // stood at row 0 before.
    EXPECT_EQ(playback.calls, QStringList{u"playTrack %1 all"_s.arg(vm->tracks()->tracks().front().id)});

    vm->setTrackSort(HomeViewModel::TrackSort::Title);
    EXPECT_EQ(sortChanged.count(), 1) << "the same choice changes nothing";
    vm->setTrackSort(HomeViewModel::TrackSort::AddedDate);
    EXPECT_EQ(vm->tracks()->tracks().front().title, u"Song 19"_s);
}

} // namespace
