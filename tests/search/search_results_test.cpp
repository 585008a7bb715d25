#include "../app/app_test_helpers.h"
#include "platform/fake_clock.h"
#include "services/library/library_database.h"
#include "state/library_controller.h"
#include "state/search_query_provider.h"
#include "state/search_results_provider.h"
#include "state/storage_controller.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QUuid>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using ondrel::models::Playlist;
using ondrel::models::Track;
using ondrel::state::SearchResults;

namespace {

Track track(const QString &title, std::optional<QString> artist, int minutesAgo)
{
    Track t;
    t.trackUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    t.title = title;
    t.artist = std::move(artist);
    t.path = title + u".mp3"_s;
    t.format = u"mp3"_s;
    t.addedAt = ondrel::models::timestampFromDateTime(QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo));
    return t;
}

class SearchResultsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app.container->overrideWithFactory(ondrel::state::clockProvider,
                                           [c = clock](ondrel::state::ProviderContainer &) { return c; });
        storagePath = app.home.file(u"music"_s);
        QDir().mkpath(storagePath);
        {
            ondrel::services::LibraryDatabase db;
            db.openDatabase(storagePath);
            ids = db.putTracks({track(u"Beat It"_s, u"Michael Jackson"_s, 3), track(u"Bésame Mucho"_s, std::nullopt, 2),
                                track(u"Billie Jean"_s, u"Michael Jackson"_s, 1)});
            Playlist p;
            p.name = u"Beach party"_s;
            p.playlistUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            db.putPlaylist(p);
            Playlist symbols;
            symbols.name = u"***"_s;
            symbols.playlistUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            db.putPlaylist(symbols);
            db.closeDatabase();
        }
        auto &storages = app.container->read(ondrel::state::storageControllerProvider);
        library = &app.container->read(ondrel::state::libraryControllerProvider);
        ASSERT_TRUE(ondrel::test::waitUntil([&] { return !storages.state().isLoading; }));
        ondrel::models::StorageInfo info{u"id-1"_s, storagePath, u"music"_s, false, std::nullopt};
        ondrel::test::await(storages.addStorage(info));
        ASSERT_TRUE(ondrel::test::waitUntil([&] { return library->state().tracks.size() == 3; }));
        // The first scan (the files do not exist: it marks the tracks missing) has ended, so
        // the library holds still while the tests search it.
        ASSERT_TRUE(ondrel::test::waitUntil(
            [&] { return library->state().context.lastHash.has_value() && !library->state().isScanning; }));
        query = &app.container->read(ondrel::state::searchQueryProvider);
        results = &app.container->read(ondrel::state::searchResultsProvider);
    }

    // Lets debounce periods pass until `titles()` shows `expected` (at most 5 s: a loaded
    // machine may take a while to answer).
    bool settlesTo(const QStringList &expected)
    {
        return ondrel::test::waitUntil(
            [&] {
                clock->advance(10ms);
                return titles() == expected;
            },
            5000);
    }

    // Lets debounce periods pass until the worker's answer to `text` has been applied.
    bool answers(const QString &text)
    {
        QSignalSpy completed(results, &ondrel::state::SearchResultsController::searchCompleted);
        return ondrel::test::waitUntil(
            [&] {
                clock->advance(10ms);
                for (const QList<QVariant> &args : std::as_const(completed))
                    if (args.at(0).toString() == text)
                        return true;
                return false;
            },
            5000);
    }

    QStringList titles() const
    {
        QStringList list;
        for (const Track &t : results->state().tracks)
            list << t.title;
        for (const Playlist &p : results->state().playlists)
            list << u"["_s + p.name + u"]"_s;
        return list;
    }

    ondrel::test::TestApp app;
    std::shared_ptr<ondrel::platform::FakeClock> clock = std::make_shared<ondrel::platform::FakeClock>();
    QString storagePath;
    QList<qint64> ids;
    ondrel::state::LibraryController *library = nullptr;
    ondrel::state::SearchQuery *query = nullptr;
    ondrel::state::SearchResultsController *results = nullptr;
};

TEST_F(SearchResultsTest, OnlyTheLatestQueryOfABurstIsPublishedInLibraryOrder)
{
    QSignalSpy changes(results, &ondrel::state::SearchResultsController::stateChanged);
    query->setText(u"b"_s);
    query->setText(u"be"_s);
    query->setText(u"billie"_s);
    EXPECT_TRUE(settlesTo({u"Billie Jean"_s})) << titles().join(u", "_s).toStdString();
    EXPECT_EQ(changes.count(), 1) << "the earlier queries were debounced away";

    query->setText(u"michael"_s);
    EXPECT_TRUE(settlesTo({u"Billie Jean"_s, u"Beat It"_s})) << "newest added first, as the library";

    // Symbols only match nothing, not even the playlist named "***": the worker's answer
    // empties the results shown for the query before.
    query->setText(u"***"_s);
    ASSERT_TRUE(answers(u"***"_s));
    EXPECT_EQ(results->state(), SearchResults{}) << titles().join(u", "_s).toStdString();

    query->setText(u"michael"_s);
    EXPECT_TRUE(settlesTo({u"Billie Jean"_s, u"Beat It"_s}));
    query->setText(u"   "_s);
    EXPECT_EQ(results->state(), SearchResults{}) << "a blank query clears at once";
}

TEST_F(SearchResultsTest, ALibraryChangeReindexesAndRerunsTheQuery)
{
    query->setText(u"jackson"_s);
    EXPECT_TRUE(settlesTo({u"Billie Jean"_s, u"Beat It"_s})) << titles().join(u", "_s).toStdString();

    // Billie Jean leaves the library (as a deletion and rescan would make it).
    {
        ondrel::services::LibraryDatabase db;
        db.openDatabase(storagePath);
        db.deleteTracks({ids[2]});
    }
    ondrel::test::await(library->refreshStateFromDb());
    EXPECT_TRUE(settlesTo({u"Beat It"_s})) << titles().join(u", "_s).toStdString();
}

TEST_F(SearchResultsTest, TrackIdsBeyond32BitsFindTheirOwnTrack)
{
    // Stored ids past 2^31 and 2^32: cut to 32 bits, one would be negative and one would be
    // the id of "Beat It" (1).
    Track above31 = track(u"Yankee Doodle"_s, std::nullopt, 0);
    above31.id = (qint64(1) << 31) + 5;
    Track above32 = track(u"Zebra Crossing"_s, std::nullopt, 0);
    above32.id = (qint64(1) << 32) + ids[0];
    {
        ondrel::services::LibraryDatabase db;
        db.openDatabase(storagePath);
        EXPECT_EQ(db.putTracks({above31, above32}), (QList<qint64>{above31.id, above32.id}));
    }
    ondrel::test::await(library->refreshStateFromDb());

    query->setText(u"zebra"_s);
    EXPECT_TRUE(settlesTo({u"Zebra Crossing"_s})) << titles().join(u", "_s).toStdString();
    ASSERT_EQ(results->state().tracks.size(), 1);
    EXPECT_EQ(results->state().tracks[0].id, above32.id);
    query->setText(u"yankee"_s);
    EXPECT_TRUE(settlesTo({u"Yankee Doodle"_s})) << titles().join(u", "_s).toStdString();
}

TEST_F(SearchResultsTest, ADisposedControllerPublishesNothing)
{
    query->setText(u"michael"_s);
    ASSERT_TRUE(settlesTo({u"Billie Jean"_s, u"Beat It"_s}));
    const SearchResults shown = results->state();
    QSignalSpy changes(results, &ondrel::state::SearchResultsController::stateChanged);
    QSignalSpy completed(results, &ondrel::state::SearchResultsController::searchCompleted);
    QSignalSpy discarded(results, &ondrel::state::SearchResultsController::searchDiscarded);

    query->setText(u"beat"_s);
    clock->advance(10ms); // the search is sent to the worker; its answer has not been handled
    results->dispose();
    // The answer to "beat" still comes back (disposing answers it), and is dropped (so are
    // answers to "michael" that settlesTo sent again and that were still under way).
    const auto dropped = [&] {
        QStringList queries;
        for (const QList<QVariant> &args : std::as_const(discarded))
            if (args.at(0).toString() != u"michael"_s)
                queries << args.at(0).toString();
        return queries;
    };
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return !dropped().isEmpty(); }));
    EXPECT_EQ(dropped(), QStringList{u"beat"_s});
    EXPECT_EQ(results->state(), shown);

    // A later query starts no search at all.
    query->setText(u"billie"_s);
    clock->advance(100ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(dropped(), QStringList{u"beat"_s});
    EXPECT_EQ(completed.count(), 0);
    EXPECT_EQ(changes.count(), 0) << "a disposed controller publishes nothing";
    EXPECT_EQ(results->state(), shown);
}

} // namespace
