#include "services/search/search_worker.h"
#include "support/wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::services::SearchIndexItem;
using ondrel::services::SearchResponse;
using ondrel::services::SearchWorker;
using ondrel::test::await;

namespace {

const QList<SearchIndexItem> kTracks{
    {7, u"Beat It Michael Jackson"_s},
    {3, u"Bésame Mucho "_s}, // no artist: indexed by its title alone
    {9, u"Billie Jean Michael Jackson"_s},
};
const QList<SearchIndexItem> kPlaylists{{1, u"Beach party"_s}, {2, u"***"_s}};

TEST(SearchWorker, AnswersInIndexOrderAfterTheIndexIsInPlace)
{
    SearchWorker worker;
    EXPECT_EQ(await(worker.search(u"bea"_s)), SearchResponse{}) << "an empty index matches nothing";
    await(worker.updateIndex(kTracks, kPlaylists));

    struct Case
    {
        QString query;
        QList<qint64> tracks;
        QList<qint64> playlists;
    };
    const std::vector<Case> cases{
        {u"bea"_s, {7, 3, 9}, {1}}, // "bes…" and "jea…" are one typing error away
        {u"beat"_s, {7}, {1}},      // "beac…"
        {u"michal"_s, {7, 9}, {}},  // one letter missing
        {u"micheal"_s, {}, {}},     // two letters swapped are two errors
        {u"  BESAME  "_s, {3}, {}}, {u"jackson billie"_s, {9}, {}},
        {u"   "_s, {}, {}},         {u"*** !!"_s, {}, {}}, // symbols only: no tokens, no match
    };
    for (const Case &c : cases) {
        const SearchResponse r = await(worker.search(c.query));
        EXPECT_EQ(r.trackIds, c.tracks) << c.query.toStdString();
        EXPECT_EQ(r.playlistIds, c.playlists) << c.query.toStdString();
    }

    // A new index replaces the old one entirely.
    await(worker.updateIndex({{4, u"Bear Song"_s}}, {}));
    EXPECT_EQ(await(worker.search(u"bea"_s)), (SearchResponse{{4}, {}}));
}

TEST(SearchWorker, MessagesAreHandledInOrderAndDisposeAnswersWhatIsPending)
{
    SearchWorker worker;
    // The index sent first is applied before the search sent right after it, without waiting.
    auto indexing = worker.updateIndex(kTracks, kPlaylists);
    auto first = worker.search(u"billie"_s);
    EXPECT_EQ(await(std::move(first)).trackIds, QList<qint64>{9});
    await(std::move(indexing));

    auto pending = worker.search(u"beat"_s);
    worker.dispose();
    EXPECT_EQ(await(std::move(pending)), SearchResponse{});
    EXPECT_EQ(await(worker.search(u"beat"_s)), SearchResponse{}) << "a disposed worker answers nothing";
    EXPECT_EQ(worker.pendingCount(), 0);
}

} // namespace
