#include "services/library/track_order.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::models::Track;
using ondrel::models::TrackSort;
using ondrel::services::TrackOrder;

namespace {

struct Row
{
    qint64 id;
    QString title;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<QString> albumArtist;
    std::optional<int> number;
};

// The library as the database gives it: newest added first (ids descending here).
QList<Track> library()
{
    const QList<Row> rows = {
        {10, u"Zebra"_s, u"Ann"_s, u"Nord"_s, std::nullopt, 3},
        {9, u"b-side"_s, u"Zed"_s, u"Nord"_s, std::nullopt, 2},
        {8, u"Alpha"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {7, u"Intro"_s, u"Ann"_s, u"Greatest Hits"_s, u"Ann"_s, 1},
        {6, u"Intro"_s, u"Bob"_s, u"Greatest Hits"_s, u"Bob"_s, 1},
        {5, u"Bonus"_s, u"Zed"_s, u"Nord"_s, std::nullopt, std::nullopt},
        {4, u"A-side"_s, u"zed"_s, u"nord"_s, std::nullopt, 1},
        {3, u"Outro"_s, u"Ann"_s, u"Greatest Hits"_s, u"Ann"_s, 12},
        {2, u"Second"_s, u"Ann"_s, u"Greatest Hits"_s, u"Ann"_s, 2},
        {1, u"alpha"_s, u""_s, u""_s, std::nullopt, 3},
    };
    QList<Track> tracks;
    for (const Row &r : rows) {
        Track t;
        t.id = r.id;
        t.title = r.title;
        t.artist = r.artist;
        t.album = r.album;
        t.albumArtist = r.albumArtist;
        t.trackNumber = r.number;
        tracks.push_back(t);
    }
    return tracks;
}

QList<qint64> ids(const QList<Track> &tracks)
{
    QList<qint64> out;
    for (const Track &t : tracks)
        out.push_back(t.id);
    return out;
}

struct Case
{
    TrackSort sort;
    QList<qint64> expected;
};

class TrackOrderTest : public ::testing::TestWithParam<Case>
{};

} // namespace

// Case-insensitive texts; missing or empty texts and numbers last; equal keys keep the
// library's newest-first order (8 before 1: "Alpha" and "alpha"; the two "Intro" tracks).
TEST_P(TrackOrderTest, OrdersTheLibrary)
{
    EXPECT_EQ(ids(TrackOrder::sorted(library(), GetParam().sort)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(TrackOrder, TrackOrderTest,
                         ::testing::Values(
                             // The library's own order.
                             Case{TrackSort::addedDate, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
                             // Title, then artist ("Alpha" and "alpha" have none: a tie, kept in library order).
                             Case{TrackSort::title, {4, 8, 1, 9, 5, 7, 6, 3, 2, 10}},
                             // Artist, album, number, title; tracks without an artist last, the numbered one first.
                             Case{TrackSort::artist, {7, 2, 3, 10, 6, 4, 9, 5, 1, 8}},
                             // Album, album artist (the two "Greatest Hits" stay apart), number (missing last),
                             // title; tracks without an album last, and the one with a number before the one
                             // without.
                             Case{TrackSort::album, {7, 2, 3, 6, 4, 9, 10, 5, 1, 8}}),
                         [](const auto &info) { return std::to_string(int(info.param.sort)); });

TEST(TrackOrder, AddedDateSharesTheLibrarysList)
{
    const QList<Track> tracks = library();
    EXPECT_EQ(TrackOrder::sorted(tracks, TrackSort::addedDate).constData(), tracks.constData());
    EXPECT_TRUE(TrackOrder::sorted({}, TrackSort::album).isEmpty());
}
