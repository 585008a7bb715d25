/*
 * Drives a LibraryController through a real StorageController, with databases and context files in
 * a temporary home. A test first writes a storage to disk, then selects it, then waits until the
 * controller has opened it, and only then checks the state. Time comes from a fake clock that the
 * test moves by hand, and scans are merely counted, so the timing is exact. The fixture records
 * each emitted state, which lets tests check the order of changes as well as the final result.
 */
#include "app/app_test_helpers.h"
#include "platform/fake_clock.h"
#include "services/library/library_context_store.h"
#include "services/library/library_database.h"
#include "state/library_controller.h"
#include "state/storage_controller.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;
using ondrel::models::LibraryContext;
using ondrel::models::PlaybackScope;
using ondrel::models::Playlist;
using ondrel::models::PlaylistEntry;
using ondrel::models::StorageInfo;
using ondrel::models::Track;
using ondrel::models::timestampFromMicros;
using ondrel::platform::FakeClock;
using ondrel::services::LibraryContextStore;
using ondrel::services::LibraryDatabase;
using ondrel::state::LibraryController;
using ondrel::state::LibraryState;
using ondrel::state::StorageController;
using ondrel::test::await;
using ondrel::test::waitUntil;

namespace {

// The controller with the scan replaced by a counter and a switch for "a scan is running".
class ObservedLibraryController : public LibraryController
{
public:
    using LibraryController::LibraryController;
    // Calls of scanIfNeeded so far, whatever its argument was.
    int scans = 0;
    // Sets the base class's own flag, which a storage change waits on before it closes the current
    // library.
    void setScanInProgress(bool running) { m_scanInProgress = running; }

protected:
    // Finishes at once and touches no files, so what the tests see in the state comes from opening
    // and loading, not from a scan.
    QCoro::Task<> scanIfNeeded(bool) override
    {
        ++scans;
        co_return;
    }
};

// Without braces the text has 36 characters, the length the repair test expects of generated uids.
QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The age is given in seconds and stored in microseconds. The library lists the newest first, so a
// larger addedSeconds puts the track nearer the front. The id is left alone; tests that refer to a
// track by id set it themselves.
Track track(QString path, QString title, qint64 addedSeconds)
{
    Track t;
    t.path = std::move(path);
    t.title = std::move(title);
    t.addedAt = timestampFromMicros(addedSeconds * 1'000'000);
    t.trackUid = newUuid();
    return t;
}

class LibraryControllerTest : public ::testing::Test
{
protected:
    FakeClock clock; // outlives the container, whose timers it made
    ondrel::test::TestApp app;

    // The order matters: both overrides must be in place before anything reads the controllers
    // from the container, or they would be built with the real clock and the real scan.
    LibraryControllerTest()
    {
        app.container->overrideWithValue<ondrel::platform::Clock>(ondrel::state::clockProvider, clock);
        app.container->overrideWithFactory(ondrel::state::libraryControllerProvider, [](auto &c) {
            return std::make_shared<ObservedLibraryController>(c.read(ondrel::state::storageControllerProvider),
                                                               c.read(ondrel::state::clockProvider));
        });
        // The storage controller loads asynchronously, so no test may select a storage before that
        // has ended.
        EXPECT_TRUE(waitUntil([this] { return !storages().state().isLoading; }));
        // Connected before a test selects anything, so history begins with the first storage a
        // test opens.
        QObject::connect(&library(), &LibraryController::stateChanged, &library(),
                         [this](const LibraryState &next, const LibraryState &) { history.push_back(next); });
    }

    StorageController &storages() { return app.container->read(ondrel::state::storageControllerProvider); }
    ObservedLibraryController &library()
    {
        // The cast holds only because the constructor's factory makes an ObservedLibraryController
        // for this provider.
        return static_cast<ObservedLibraryController &>(app.container->read(ondrel::state::libraryControllerProvider));
    }

    // A storage folder whose database already holds these records.
    StorageInfo makeStorage(const QString &name, const QList<Track> &tracks = {}, const QList<Playlist> &playlists = {})
    {
        // The folder is always music/<name> below the home. Tests rely on this when they write
        // files such as "music/s/.ondrel/context.json" next to the database.
        const QString path = app.home.file(u"music/"_s + name);
        EXPECT_TRUE(QDir().mkpath(path));
        LibraryDatabase db;
        db.openDatabase(path);
        for (const Track &t : tracks)
            db.putTrack(t);
        for (const Playlist &p : playlists)
            db.putPlaylist(p);
        // Closed before the storage is handed out, so the controller opens a finished database
        // that no other connection is writing.
        db.closeDatabase();
        return StorageInfo{newUuid(), path, name, false, std::nullopt};
    }

    // Returns when the storage is registered and selected. The library opens on its own
    // afterwards, so callers follow up with readyAt.
    void select(const StorageInfo &storage) { await(storages().addStorage(storage)); }

    // The change to `path` has run all of its steps (the scan timer starts last).
    bool readyAt(const QString &path)
    {
        // Exactly one active timer is required: none means the change is still under way, and two
        // would mean that the previous storage's timer was left running.
        return waitUntil([&] {
            return library().state().storage && library().state().storage->path == path
                   && clock.activeTimerCount() == 1;
        });
    }

    void advance(std::chrono::milliseconds by)
    {
        // Moving the clock fires the due timers; the events are then processed so that work they
        // queued on the event loop can run before the test looks at the state.
        clock.advance(by);
        QCoreApplication::processEvents();
    }

    // The new state of each stateChanged signal, oldest first. Tests compare its size as well, to
    // show that nothing was emitted.
    std::vector<LibraryState> history;
};

// Keeps the list's order, so comparing the result checks the sorting too.
QStringList titles(const QList<Track> &tracks)
{
    QStringList result;
    for (const Track &t : tracks)
        result.push_back(t.title);
    return result;
}

// The storage name and its only track's title differ just in case ("a" holds "A"). That lets the
// loop at the end detect a state that pairs one storage with the tracks of another.
TEST_F(LibraryControllerTest, ChangesApplyInOrderAndThePreviousLibraryStaysUntilTheNextIsReady)
{
    const StorageInfo a = makeStorage(u"a"_s, {track(u"a.mp3"_s, u"A"_s, 1)});
    const StorageInfo b = makeStorage(u"b"_s, {track(u"b.mp3"_s, u"B"_s, 1)});
    const StorageInfo c = makeStorage(u"c"_s, {track(u"c.mp3"_s, u"C"_s, 1)});
    select(a);
    ASSERT_TRUE(readyAt(a.path));

    // A scan of A is running: the change to B waits for it, C waits behind B.
    library().setScanInProgress(true);
    select(b);
    select(c);
    // 250 ms of fake time in all, enough for a waiting change to look at the scan flag several
    // times, yet well below the two seconds of the scan timer.
    for (int i = 0; i < 10; ++i)
        advance(std::chrono::milliseconds(25));
    EXPECT_EQ(library().state().storage, a);
    EXPECT_EQ(titles(library().state().tracks), QStringList{u"A"_s});

    library().setScanInProgress(false);
    // Gives the waiting change another moment to notice that the flag is cleared; after that B and
    // C can follow.
    advance(std::chrono::milliseconds(25));
    ASSERT_TRUE(readyAt(c.path));

    QStringList seen;
    // Checks each state emitted since the start, not just the last one. B must appear although C
    // was already selected while B was waiting: queued changes are carried out one by one and not
    // skipped.
    for (const LibraryState &state : history) {
        ASSERT_TRUE(state.storage) << "no empty state between two storages";
        ASSERT_EQ(titles(state.tracks), QStringList{state.storage->name.toUpper()});
        seen.push_back(state.storage->name);
    }
    EXPECT_EQ(seen, (QStringList{u"a"_s, u"b"_s, u"c"_s}));
}

TEST_F(LibraryControllerTest, SelectingNoneEmptiesTheLibraryAndStopsTheTimer)
{
    const StorageInfo a = makeStorage(u"a"_s, {track(u"a.mp3"_s, u"A"_s, 1)});
    select(a);
    ASSERT_TRUE(readyAt(a.path));

    // Forgetting the selected storage leaves none selected, which reaches the library as a change
    // to no storage.
    await(storages().forgetStorages({a.path}));
    ASSERT_TRUE(waitUntil([&] { return library().state() == LibraryState{}; }));
    EXPECT_EQ(clock.activeTimerCount(), 0);

    // Opening another storage shows that the emptied controller still accepts changes and starts
    // its timer again.
    const StorageInfo b = makeStorage(u"b"_s, {track(u"b.mp3"_s, u"B"_s, 1)});
    select(b);
    ASSERT_TRUE(readyAt(b.path));
    EXPECT_EQ(titles(library().state().tracks), QStringList{u"B"_s});
}

// Each record has one kind of damage. The added times fall from 5 to 1 in the order of writing, so
// tracks[0] to tracks[4] are the records in that same order.
TEST_F(LibraryControllerTest, LoadingRepairsTracksAndPlaylists)
{
    const QString root = app.home.file(u"music/s"_s);
    // An absolute path inside the storage, with a dot segment: it must be stored relative and
    // normalised, as "sub/abs.mp3".
    Track absolute = track(root + u"/sub/./abs.mp3"_s, u"Abs"_s, 5);
    // U+00C3 U+00A9 are the two UTF-8 bytes of U+00E9 read as Latin-1. The repair joins them into
    // one character again and trims the trailing space.
    Track mojibake = track(u"caf.mp3"_s, u"Caf\u00C3\u00A9 "_s, 4);
    mojibake.artist = u"Beyonc\u00C3\u00A9"_s;
    // A blank title is replaced by the file name without its extension. A blank artist becomes no
    // artist; it is not guessed from the "Artist - Song" name.
    Track untitled = track(u"x/Artist - Song.flac"_s, u"  "_s, 3);
    untitled.artist = u"   "_s;
    // U+FFFD marks text that was lost when it was decoded, so the title cannot be mended and the
    // file name is used. The U+00FF in that name is a valid character and must survive.
    Track broken = track(u"y/Broken \u00FFName.ogg"_s, u"bad \uFFFD"_s, 2);
    Track noUid = track(u"n.mp3"_s, u"NoUid"_s, 1);
    noUid.trackUid.clear();

    Playlist old;
    old.name = u"Old"_s;
    old.createdAt = timestampFromMicros(1'600'000'000'000'000);
    // An update time of zero counts as missing and takes the value of createdAt. The playlist also
    // has no uid, so loading has to give it one.
    old.updatedAt = timestampFromMicros(0);

    const StorageInfo s = makeStorage(u"s"_s, {absolute, mojibake, untitled, broken, noUid}, {old});
    select(s);
    ASSERT_TRUE(readyAt(s.path));

    const QList<Track> tracks = library().state().tracks;
    ASSERT_EQ(tracks.size(), 5);
    EXPECT_EQ(tracks[0].path, u"sub/abs.mp3"_s);
    EXPECT_EQ(tracks[1].title, u"Caf\u00E9"_s);
    EXPECT_EQ(tracks[1].artist, u"Beyonc\u00E9"_s);
    EXPECT_EQ(tracks[2].title, u"Artist - Song"_s);
    EXPECT_EQ(tracks[2].artist, std::nullopt);
    EXPECT_EQ(tracks[3].title, u"Broken \u00FFName"_s);
    EXPECT_EQ(tracks[4].trackUid.size(), 36);
    EXPECT_EQ(tracks[4].title, u"NoUid"_s);

    ASSERT_EQ(library().state().playlists.size(), 1);
    const Playlist loaded = library().state().playlists.front();
    EXPECT_EQ(loaded.updatedAt, old.createdAt);
    EXPECT_EQ(loaded.playlistUid.size(), 36);

    // The repairs were written: the database read again gives the same records.
    LibraryDatabase db;
    db.openDatabase(s.path);
    // Comparing whole records also covers the generated uids: one made only in memory would not
    // match what the database holds.
    EXPECT_EQ(db.tracksNewestFirst(), tracks);
    EXPECT_EQ(db.playlistsNewestFirst(), library().state().playlists);
}

// The new name is built from artist, title, the first eight characters of the uid and the format:
// "Band", "Song", "1a2b3c4d" and "mp3" give "tracks/Band - Song-1a2b3c4d.mp3".
TEST_F(LibraryControllerTest, FilesOfTheOlderDownloadLayoutGetReadableNames)
{
    const QString root = app.home.file(u"music/s"_s);
    ASSERT_TRUE(QDir().mkpath(root + u"/encrypted"_s));
    // The move works on a real file, and its content is compared afterwards.
    app.home.write(u"music/s/encrypted/9f3c0a"_s, "audio");
    Track t = track(u"encrypted/9f3c0a"_s, u"Song"_s, 1);
    t.artist = u"Band"_s;
    t.format = u"mp3"_s;
    t.trackUid = u"1a2b3c4d-1111-4111-8111-111111111111"_s;
    // Both flags start out false, so finding them true later proves that loading set them once the
    // file was in place.
    t.hasLocalFile = false;
    t.storageReady = false;

    const StorageInfo s = makeStorage(u"s"_s, {t});
    select(s);
    ASSERT_TRUE(readyAt(s.path));

    const Track moved = library().state().tracks.value(0);
    EXPECT_EQ(moved.path, u"tracks/Band - Song-1a2b3c4d.mp3"_s);
    EXPECT_TRUE(moved.hasLocalFile);
    EXPECT_TRUE(moved.storageReady);
    EXPECT_EQ(app.home.read(u"music/s/tracks/Band - Song-1a2b3c4d.mp3"_s), "audio");
    // The file was moved, not copied: nothing is left under the old name.
    EXPECT_FALSE(app.home.exists(u"music/s/encrypted/9f3c0a"_s));
}

// The saved context mixes valid and stale values. Track 99 does not exist and is dropped from the
// queue, while the repeated 7 stays, so {7, 99, 7} becomes {7, 7}. Index 5 is then past the end
// and becomes 1, the last position. The last played track and the scope of the unknown playlist 3
// go back to their defaults, and the volume is kept.
TEST_F(LibraryControllerTest, ContextIsRestoredSanitisedAndSaved)
{
    Track kept = track(u"k.mp3"_s, u"K"_s, 1);
    kept.id = 7;
    const StorageInfo s = makeStorage(u"s"_s, {kept});
    LibraryContext context;
    context.queueIds = {7, 99, 7};
    context.currentIndex = 5;
    context.lastPlayedTrackId = 99;
    context.scope = PlaybackScope::ofPlaylist(3);
    context.volume = 0.5;
    // Must be saved before the storage is selected, because opening reads it.
    LibraryContextStore().save(s.path, context);

    select(s);
    ASSERT_TRUE(readyAt(s.path));

    LibraryContext expected;
    expected.queueIds = {7, 7};
    expected.currentIndex = 1;
    expected.volume = 0.5;
    EXPECT_EQ(library().state().context, expected);
    // The cleaned context is written back during the open, so the file no longer holds the stale
    // ids.
    EXPECT_EQ(LibraryContextStore().load(s.path), expected);

    LibraryContext changed = expected;
    changed.shuffleEnabled = true;
    await(library().updateContext(changed));
    EXPECT_EQ(library().state().context, changed);
    EXPECT_EQ(LibraryContextStore().load(s.path), changed);
}

TEST_F(LibraryControllerTest, AContextThatCannotBeSavedIsNotClaimedByTheState)
{
    const StorageInfo s = makeStorage(u"s"_s, {track(u"a.mp3"_s, u"A"_s, 1)});
    select(s);
    ASSERT_TRUE(readyAt(s.path));
    const LibraryContext saved = library().state().context;
    // The metadata folder becomes unusable (a file in its place): the save must fail, for any
    // user, root included.
    ASSERT_TRUE(QDir().rename(s.path + u"/.ondrel"_s, s.path + u"/.ondrel-away"_s));
    app.home.write(u"music/s/.ondrel"_s, "not a folder");
    // Counted just before the failing save, so that any state emitted for it would show up as a
    // larger size.
    const qsizetype emitted = history.size();

    LibraryContext changed = saved;
    changed.shuffleEnabled = true;
    changed.volume = 0.25;
    EXPECT_THROW(await(library().updateContext(changed)), std::exception);

    EXPECT_EQ(library().state().context, saved);
    EXPECT_EQ(history.size(), emitted);
    EXPECT_EQ(library().latestContext(), saved) << "the next change builds on what was saved";

    // Once the folder is back, the next change is saved and shown.
    QFile::remove(s.path + u"/.ondrel"_s);
    ASSERT_TRUE(QDir().rename(s.path + u"/.ondrel-away"_s, s.path + u"/.ondrel"_s));
    await(library().updateContext(changed));
    EXPECT_EQ(library().state().context, changed);
    EXPECT_EQ(LibraryContextStore().load(s.path), changed);
}

TEST_F(LibraryControllerTest, OverlappingContextChangesBuildOnEachOther)
{
    const StorageInfo s = makeStorage(u"s"_s, {track(u"a.mp3"_s, u"A"_s, 1)});
    select(s);
    ASSERT_TRUE(readyAt(s.path));

    // The second change starts before the first is saved, from the context being saved.
    LibraryContext first = library().latestContext();
    first.volume = 0.5;
    // A QCoro task starts running when it is called, so the first save is already under way here
    // although nothing has awaited it.
    QCoro::Task<> firstWrite = library().updateContext(first);
    // latestContext already includes the volume that is still being saved. Building on
    // state().context instead could bring back the old volume and lose the first change.
    LibraryContext second = library().latestContext();
    second.shuffleEnabled = true;
    await(library().updateContext(second));
    // The first task is awaited too, so the checks below see the result of both saves.
    await(std::move(firstWrite));

    EXPECT_EQ(library().state().context.volume, 0.5);
    EXPECT_TRUE(library().state().context.shuffleEnabled);
    EXPECT_EQ(LibraryContextStore().load(s.path), library().state().context);
}

TEST_F(LibraryControllerTest, ABrokenContextFileStillOpensTheStorage)
{
    const StorageInfo s = makeStorage(u"s"_s, {track(u"a.mp3"_s, u"A"_s, 1)});
    // JSON that breaks off in the middle of a list, as a cut-off write would leave it.
    app.home.write(u"music/s/.ondrel/context.json"_s, "{ \"queueIds\": [1, ");
    select(s);
    ASSERT_TRUE(readyAt(s.path));
    EXPECT_EQ(titles(library().state().tracks), QStringList{u"A"_s});
    EXPECT_EQ(library().state().context, LibraryContext{});
    // Replaced by the context saved at the open, after a copy was kept.
    EXPECT_EQ(app.home.read(u"music/s/.ondrel/context.json.unreadable"_s), "{ \"queueIds\": [1, ");
}

TEST_F(LibraryControllerTest, TheScanRunsAfterOpeningAndThenEveryTwoSeconds)
{
    const StorageInfo s = makeStorage(u"s"_s);
    select(s);
    ASSERT_TRUE(readyAt(s.path));
    EXPECT_EQ(library().scans, 1);

    // One millisecond short of the two seconds, so the next step of 1 ms must be the one that
    // fires the timer.
    advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(library().scans, 1);
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(library().scans, 2);
    // A single jump over two periods must give two scans, not one: 2 + 2 = 4.
    advance(std::chrono::milliseconds(4000));
    EXPECT_EQ(library().scans, 4);
}

// Linking changes the selected storage's record but not its folder, so the controller has to take
// over the new record and reload through the connection it already has.
TEST_F(LibraryControllerTest, LinkingTheSelectedStorageReloadsWithoutReopeningTheDatabase)
{
    const StorageInfo s = makeStorage(u"s"_s, {track(u"a.mp3"_s, u"A"_s, 1)});
    select(s);
    ASSERT_TRUE(readyAt(s.path));

    // Move the database files away under the open connection: opening anew would find an
    // empty database, while the open connection still reads its file.
    ASSERT_TRUE(QDir().rename(s.path + u"/.ondrel/db"_s, s.path + u"/.ondrel/db-moved"_s));
    await(storages().linkStorageToVault(s.id, u"vault-1"_s));
    // Waits for the reload to finish as well as for the link to show. The first scan came from the
    // opening, the second from this reload, and the timer has to be running again.
    ASSERT_TRUE(waitUntil([&] {
        return library().state().storage && library().state().storage->linkedVaultId == u"vault-1"_s
               && library().scans == 2 && clock.activeTimerCount() == 1;
    }));
    EXPECT_EQ(titles(library().state().tracks), QStringList{u"A"_s});
    // One state for the opening and one for the link, so no empty or half-loaded state came
    // between them.
    EXPECT_EQ(history.size(), 2u);
}

TEST_F(LibraryControllerTest, AFailedChangeIsLoggedAndDoesNotBlockTheNext)
{
    // Static because a Qt message handler is a plain function pointer: the lambda below cannot
    // capture a local list. It is cleared because it would outlive a repeated run of the test.
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { messages.push_back(message); });

    const StorageInfo a = makeStorage(u"a"_s, {track(u"a.mp3"_s, u"A"_s, 1)});
    select(a);
    ASSERT_TRUE(readyAt(a.path));

    // A file where the metadata folder should be.
    const QString badPath = app.home.file(u"music/bad"_s);
    ASSERT_TRUE(QDir().mkpath(badPath));
    app.home.write(u"music/bad/.ondrel"_s, "not a folder");
    // The registry selects it, then fails to write its link file there too.
    EXPECT_ANY_THROW(select(StorageInfo{newUuid(), badPath, u"bad"_s, false, std::nullopt}));
    const StorageInfo c = makeStorage(u"c"_s, {track(u"c.mp3"_s, u"C"_s, 1)});
    select(c);
    ASSERT_TRUE(readyAt(c.path));
    qInstallMessageHandler(previous);

    // One failure must give one message; the joined log is printed if the count is wrong.
    EXPECT_EQ(messages.filter(u"Storage change failed: "_s).size(), 1) << messages.join(u'\n').toStdString();
    // The library stays a's until c is ready; meanwhile the failure names the storage that failed.
    QStringList seen;
    for (const LibraryState &state : history) {
        seen.push_back((state.storage ? state.storage->name : u"-"_s)
                       + (state.openFailure ? u" ("_s + state.openFailure->storage.name + u" failed)"_s : QString()));
    }
    // The third state is a's library again with the failure cleared, which happens before c has
    // been opened and shown.
    EXPECT_EQ(seen, (QStringList{u"a"_s, u"a (bad failed)"_s, u"a"_s, u"c"_s}));
}

namespace {

// A storage whose library cannot be opened, and how the user mends it.
struct OpenFailureCase
{
    const char *name;
    // Relative, because the table is built before any test has a home; the test body makes it
    // absolute.
    const char *folder; // the storage folder, below the test's home
    // Plain function pointers are enough because the lambdas capture nothing; the home they work
    // on is passed in.
    void (*breakIt)(ondrel::test::TempDir &home);
    void (*mend)(ondrel::test::TempDir &home);
    ondrel::state::LibraryOpenProblem problem;
};

// Takes over the whole fixture and adds the parameter through the interface class, so the plain
// TEST_F tests of the same fixture need no parameter.
class LibraryOpenFailureTest : public LibraryControllerTest, public ::testing::WithParamInterface<OpenFailureCase>
{};

} // namespace

TEST_P(LibraryOpenFailureTest, TheFailureNamesTheStorageUntilARetryOpensIt)
{
    const OpenFailureCase &c = GetParam();
    const QString path = app.home.file(QString::fromLatin1(c.folder));
    c.breakIt(app.home);
    // Built by hand, since makeStorage would create the folder and a good database and so undo the
    // damage.
    const StorageInfo storage{newUuid(), path, u"broken"_s, false, std::nullopt};
    try {
        select(storage); // selects it; writing its link file may fail as well
    } catch (const std::exception &) {
    }
    // readyAt would not do here: after a failed open there is no storage in the state and no
    // timer.
    ASSERT_TRUE(waitUntil([&] { return library().state().openFailure.has_value(); }));
    const LibraryState failed = library().state();
    EXPECT_EQ(failed.openFailure->storage, storage);
    EXPECT_EQ(failed.openFailure->problem, c.problem) << failed.openFailure->message.toStdString();
    EXPECT_FALSE(failed.storage) << "nothing was open before, nothing is shown";
    EXPECT_EQ(clock.activeTimerCount(), 0);

    c.mend(app.home);
    // The retry passes the same selected storage once more. It is still selected after the
    // failure, and a storage that failed to open must be tried again even though the selection has
    // not changed.
    await(library().onStorageChanged(storages().state().selected));
    ASSERT_TRUE(readyAt(path));
    EXPECT_FALSE(library().state().openFailure);
}

// Each row damages a different layer: the database file, the way to the storage folder, or the
// metadata folder inside it. Mending only removes the obstacle and puts nothing in its place. The
// retry therefore succeeds only if opening creates what is absent, for example the folder
// music/drive/Music after the file "music/drive" is gone.
INSTANTIATE_TEST_SUITE_P(
    Problems, LibraryOpenFailureTest,
    ::testing::Values(OpenFailureCase{"DamagedDatabase", "music/damaged",
                                      [](ondrel::test::TempDir &home) {
                                          // Random bytes where the database should be.
                                          home.write(u"music/damaged/.ondrel/db/library.sqlite"_s,
                                                     QByteArray(4096, '\x5a').prepend("garbage, not SQLite"));
                                      },
                                      [](ondrel::test::TempDir &home) {
                                          QFile::remove(home.file(u"music/damaged/.ondrel/db/library.sqlite"_s));
                                      },
                                      ondrel::state::LibraryOpenProblem::databaseUnreadable},
                      OpenFailureCase{"FolderCannotBeReached", "music/drive/Music",
                                      [](ondrel::test::TempDir &home) {
                                          // A file where a folder of its path should be: the folder can be
                                          // neither found nor made.
                                          home.write(u"music/drive"_s, "not a folder");
                                      },
                                      [](ondrel::test::TempDir &home) { QFile::remove(home.file(u"music/drive"_s)); },
                                      ondrel::state::LibraryOpenProblem::folderUnavailable},
                      OpenFailureCase{
                          "MetadataFolderIsAFile", "music/meta",
                          [](ondrel::test::TempDir &home) { home.write(u"music/meta/.ondrel"_s, "not a folder"); },
                          [](ondrel::test::TempDir &home) { QFile::remove(home.file(u"music/meta/.ondrel"_s)); },
                          ondrel::state::LibraryOpenProblem::metadataUnusable}),
    [](const ::testing::TestParamInfo<OpenFailureCase> &info) { return std::string(info.param.name); });

// Playlist entries play by their added time, newest first, and entries with equal times keep their
// order in the list. The times 30, 30, 20 and 10 give Two (found by its uid, as id 55 is gone),
// One, an entry that cannot be found and is left out, and One again. A track that is listed twice
// plays twice.
TEST_F(LibraryControllerTest, TracksOfAScopeInPlayingOrder)
{
    Track one = track(u"1.mp3"_s, u"One"_s, 1);
    Track two = track(u"2.mp3"_s, u"Two"_s, 2);
    one.id = 1;
    two.id = 2;
    Playlist p;
    p.id = 4;
    p.name = u"P"_s;
    p.playlistUid = newUuid();
    p.createdAt = p.updatedAt = timestampFromMicros(1'000'000);
    p.entries = {PlaylistEntry{timestampFromMicros(10), 1, std::nullopt},
                 PlaylistEntry{timestampFromMicros(30), 55, two.trackUid}, // id gone, uid still known
                 PlaylistEntry{timestampFromMicros(20), 56, std::nullopt}, // gone
                 PlaylistEntry{timestampFromMicros(30), 1, std::nullopt}};
    const StorageInfo s = makeStorage(u"s"_s, {one, two}, {p});
    select(s);
    ASSERT_TRUE(readyAt(s.path));

    EXPECT_EQ(titles(library().orderedTracksForScope(PlaybackScope::ofPlaylist(4))),
              (QStringList{u"Two"_s, u"One"_s, u"One"_s}));
    // No playlist has id 9, so the scope falls back to the whole library, newest first: Two was
    // added at second 2, One at second 1.
    EXPECT_EQ(titles(library().orderedTracksForScope(PlaybackScope::ofPlaylist(9))), (QStringList{u"Two"_s, u"One"_s}));
    EXPECT_EQ(titles(library().orderedTracksForScope(PlaybackScope::allTracks())), (QStringList{u"Two"_s, u"One"_s}));
}

} // namespace
