// Opening a file or folder the player was started with (a file manager's "Open With"): the
// arguments it accepts, and the storage, screen and playback it ends with - on a real registry,
// real SQLite libraries and real scans of ffmpeg-made files, with a scripted audio engine.
#include "app/launch_opener.h"
#include "app/launch_target.h"
#include "app/routes.h"
#include "playback_controller/playback_fixture.h"
#include "services/common/random_id.h"
#include "support/audio_fixtures.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

namespace ondrel::test {
namespace {

using app::LaunchTarget;
using app::launchTargetFromArguments;
using namespace Qt::StringLiterals;

TEST(LaunchTarget, TakesTheFirstExistingAudioFileOrFolder)
{
    TempDir dir;
    QDir().mkpath(dir.file(u"Music/Jazz Club"_s));
    for (const QString &name : {u"Music/Jazz Club/a b.mp3"_s, u"Music/notes.txt"_s, u"Music/Loud.FLAC"_s}) {
        QFile file(dir.file(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString music = dir.file(u"Music"_s);
    const QString club = dir.file(u"Music/Jazz Club"_s);
    const QString song = dir.file(u"Music/Jazz Club/a b.mp3"_s);
    const struct
    {
        QStringList arguments;
        std::optional<LaunchTarget> expected;
    } cases[] = {
        {{song}, LaunchTarget{club, song}},
        {{QUrl::fromLocalFile(song).toString(QUrl::FullyEncoded)}, LaunchTarget{club, song}}, // "a%20b.mp3"
        {{u"Music/Jazz Club/../Jazz Club/"_s}, LaunchTarget{club, std::nullopt}},             // relative
        {{dir.file(u"Music/Loud.FLAC"_s)}, LaunchTarget{music, dir.file(u"Music/Loud.FLAC"_s)}},
        // Skipped on the way: an option, another scheme, a missing path, a file that is no audio.
        {{u"--verbose"_s, u"https://example.org/a.mp3"_s, dir.file(u"gone.mp3"_s), dir.file(u"Music/notes.txt"_s),
          music},
         LaunchTarget{music, std::nullopt}},
        {{dir.file(u"Music/notes.txt"_s), u"smb://nas/music"_s}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(launchTargetFromArguments(c.arguments, dir.file(QString())), c.expected)
            << c.arguments.join(u" | ").toStdString();
}

TEST(LaunchTarget, DeepestRegisteredStorageHoldsTheFolder)
{
    auto storage = [](const QString &path) {
        models::StorageInfo info;
        info.id = path;
        info.path = path;
        return info;
    };
    const QList<models::StorageInfo> storages{storage(u"/music"_s), storage(u"/music/jazz"_s), storage(u"/musical"_s),
                                              storage(u"content://provider/tree/music"_s)};
    EXPECT_EQ(app::LaunchOpener::storageHolding(storages, u"/music/jazz/live"_s)->path, u"/music/jazz");
    EXPECT_EQ(app::LaunchOpener::storageHolding(storages, u"/music/rock"_s)->path, u"/music");
    EXPECT_EQ(app::LaunchOpener::storageHolding(storages, u"/music"_s)->path, u"/music");
    EXPECT_FALSE(app::LaunchOpener::storageHolding(storages, u"/musi"_s));
    EXPECT_FALSE(app::LaunchOpener::storageHolding(storages, u"/other"_s));
}

// A player process: the registry, library and playback of a private per-user folder, the
// audio handler on a scripted engine.
class LaunchOpenerTest : public ::testing::Test
{
protected:
    platform::FakeClock engineClock;
    TestApp app;
    std::unique_ptr<services::OndrelAudioHandler> handler;
    ScriptedEngine *engine = nullptr;
    AudioFixtures audio{app.home.file(u"fixtures"_s)};

    void SetUp() override
    {
        if (!AudioFixtures::toolsAvailable())
            GTEST_SKIP() << "ffmpeg is not installed";
        auto scripted = std::make_unique<ScriptedEngine>(engineClock);
        engine = scripted.get();
        handler = std::make_unique<services::OndrelAudioHandler>(std::move(scripted), engineClock);
        app.container->overrideWithValue(state::audioHandlerProvider, *handler);
    }
    void TearDown() override
    {
        // The library may still be scanning what the test opened, and a login being restored:
        // both finish while their objects live. The container goes before the handler it reads.
        if (app.container->isCreated(state::libraryControllerProvider))
            EXPECT_TRUE(waitUntil([&] { return !library().state().isScanning; }));
        if (app.container->isCreated(state::authControllerProvider)) {
            const state::AuthController &auth = app.container->read(state::authControllerProvider);
            waitUntil([&auth] { return auth.state().status != state::AuthStatus::loading; });
        }
        app.container = std::make_unique<state::ProviderContainer>();
    }

    state::StorageController &storages() { return app.container->read(state::storageControllerProvider); }
    state::LibraryController &library() { return app.container->read(state::libraryControllerProvider); }
    state::PlaybackController &playback() { return app.container->read(state::playbackControllerProvider); }
    app::Router &router() { return app.container->read(app::routerProvider); }

    QString song(const QString &relative, const QString &title)
    {
        const QString path = app.home.file(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        AudioFixtures::Tags tags;
        tags.title = title;
        audio.makeTone(path, 0.2, tags);
        return path;
    }

    // As main() does it: the opener made once the root has read the controllers.
    bool open(const QStringList &arguments)
    {
        playback();
        app::LaunchOpener opener(storages(), library(), playback(), router());
        const std::optional<LaunchTarget> target = launchTargetFromArguments(arguments, app.home.file(QString()));
        if (!target)
            return false;
        return await(opener.open(*target));
    }

    QString playing() const
    {
        const auto &state = app.container->read(state::playbackControllerProvider).state();
        return state.currentTrack && state.isPlaying ? state.currentTrack->title : QString();
    }
    // The handler reports the engine's playing state on its own turn of the event loop.
    bool plays(const QString &title)
    {
        return waitUntil([&] { return playing() == title; });
    }
    QStringList registered() { return pathsOf(storages().state().storages); }
    static QStringList pathsOf(const QList<models::StorageInfo> &storages)
    {
        QStringList paths;
        for (const models::StorageInfo &s : storages)
            paths << s.path;
        return paths;
    }
};

TEST_F(LaunchOpenerTest, AFileInANewFolderAddsTheFolderAndPlaysTheFile)
{
    song(u"Downloads/Album/one.mp3"_s, u"One"_s);
    const QString two = song(u"Downloads/Album/two.ogg"_s, u"Two"_s);

    ASSERT_TRUE(open({QUrl::fromLocalFile(two).toString()}));

    const QString album = app.home.file(u"Downloads/Album"_s);
    EXPECT_EQ(registered(), QStringList{album});
    ASSERT_TRUE(storages().state().selected);
    EXPECT_EQ(storages().state().selected->path, album);
    EXPECT_TRUE(QFileInfo(album + u"/.ondrel/linkage.json"_s).isFile());
    EXPECT_TRUE(QFile(app.settingsFile(u"app_settings.json"_s)).exists());
    EXPECT_EQ(router().path(), u"/home");
    EXPECT_TRUE(plays(u"Two"_s)) << playing().toStdString();
    // The queue is the folder's library, not the file alone.
    EXPECT_EQ(playback().state().queueIds.size(), 2);
    EXPECT_EQ(engine->callsOf(u"play"_s).size(), 1);
}

TEST_F(LaunchOpenerTest, AFileBelowARegisteredStorageSelectsThatStorage)
{
    song(u"Music/Rock/loud.mp3"_s, u"Loud"_s);
    const QString quiet = song(u"Music/Jazz/Live/quiet.flac"_s, u"Quiet"_s);
    const QString music = app.home.file(u"Music"_s);
    const QString other = app.home.file(u"Other"_s);
    QDir().mkpath(other);
    for (const QString &path : {music, other}) {
        models::StorageInfo info;
        info.id = services::newUuid();
        info.path = path;
        info.name = QFileInfo(path).fileName();
        await(storages().addStorage(info));
    }
    ASSERT_EQ(storages().state().selected->path, other);

    ASSERT_TRUE(open({quiet}));

    EXPECT_EQ(registered(), (QStringList{other, music})); // no storage made for the subfolder
    EXPECT_EQ(storages().state().selected->path, music);
    EXPECT_FALSE(QFileInfo::exists(app.home.file(u"Music/Jazz/Live/.ondrel"_s)));
    EXPECT_TRUE(plays(u"Quiet"_s)) << playing().toStdString();
}

TEST_F(LaunchOpenerTest, AFolderPlaysItsFirstTrackInTheListsOrder)
{
    song(u"Albums/b.mp3"_s, u"Bravo"_s);
    song(u"Albums/a.mp3"_s, u"Alpha"_s);
    library().setTrackSort(models::TrackSort::title);

    ASSERT_TRUE(open({app.home.file(u"Albums"_s)}));

    EXPECT_EQ(storages().state().selected->path, app.home.file(u"Albums"_s));
    EXPECT_TRUE(plays(u"Alpha"_s)) << playing().toStdString();
}

TEST_F(LaunchOpenerTest, AFileAddedSinceTheLastScanIsFoundByAScan)
{
    song(u"Music/first.mp3"_s, u"First"_s);
    ASSERT_TRUE(open({app.home.file(u"Music"_s)}));
    ASSERT_TRUE(plays(u"First"_s)) << playing().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !library().state().isScanning; }));

    const QString fresh = song(u"Music/fresh.mp3"_s, u"Fresh"_s);
    ASSERT_TRUE(open({fresh}));
    EXPECT_TRUE(plays(u"Fresh"_s)) << playing().toStdString();
    EXPECT_EQ(registered().size(), 1);
}

TEST_F(LaunchOpenerTest, AFolderWithoutMusicIsAddedAndNothingPlays)
{
    const QString empty = app.home.file(u"Empty"_s);
    QDir().mkpath(empty);

    EXPECT_FALSE(open({empty}));

    EXPECT_EQ(registered(), QStringList{empty});
    EXPECT_EQ(router().path(), u"/home");
    EXPECT_EQ(playing(), QString());
    EXPECT_TRUE(engine->callsOf(u"play"_s).isEmpty());
}

} // namespace
} // namespace ondrel::test
