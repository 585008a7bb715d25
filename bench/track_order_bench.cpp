// Ordering the track list of a 50,000-track library (TrackOrder, run on the UI thread when the
// user picks another order or the library changes while one is chosen), next to a bare
// std::stable_sort of positions by case-sensitive title: the floor of any sort of these rows.
//
//   track_order_bench [google benchmark flags]

#include "services/library/track_order.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;
using ondrel::models::Track;
using ondrel::models::TrackSort;
using ondrel::services::TrackOrder;

namespace {

constexpr int kTracks = 50'000;

// 700 artists with 13 albums of up to 12 numbered tracks each, in a random added order; one
// track in 20 has no album, one in 50 no artist, titles and artists in mixed case.
const QList<Track> &library()
{
    static const QList<Track> tracks = [] {
        std::mt19937 random(7);
        const QStringList words = {u"love"_s,  u"Night"_s, u"heart"_s, u"Baby"_s,  u"time"_s,   u"Life"_s,
                                   u"world"_s, u"Dream"_s, u"fire"_s,  u"Light"_s, u"Любовь"_s, u"夜"_s};
        QList<Track> list;
        list.reserve(kTracks);
        for (int i = 0; i < kTracks; ++i) {
            Track t;
            t.id = i + 1;
            t.title =
                words[random() % words.size()] + u' ' + words[random() % words.size()] + u' ' + QString::number(i);
            const int artist = int(random() % 700);
            if (random() % 50 != 0)
                t.artist = (artist % 2 ? u"The Band "_s : u"the band "_s) + QString::number(artist);
            if (random() % 20 != 0) {
                t.album = u"Album "_s + QString::number(artist) + u'-' + QString::number(random() % 13);
                t.albumArtist = t.artist;
                t.trackNumber = int(random() % 12) + 1;
            }
            list.push_back(std::move(t));
        }
        return list;
    }();
    return tracks;
}

void BM_TrackOrder(benchmark::State &state)
{
    const QList<Track> &tracks = library();
    const auto sort = TrackSort(state.range(0));
    for (auto _ : state) {
        QList<Track> sorted = TrackOrder::sorted(tracks, sort);
        benchmark::DoNotOptimize(sorted.constData());
    }
}
BENCHMARK(BM_TrackOrder)
    ->ArgName("sort")
    ->Arg(int(TrackSort::title))
    ->Arg(int(TrackSort::artist))
    ->Arg(int(TrackSort::album))
    ->Unit(benchmark::kMillisecond);

void BM_BareTitleSort(benchmark::State &state)
{
    const QList<Track> &tracks = library();
    for (auto _ : state) {
        std::vector<qsizetype> order(std::size_t(tracks.size()));
        for (qsizetype i = 0; i < tracks.size(); ++i)
            order[std::size_t(i)] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](qsizetype a, qsizetype b) { return tracks.at(a).title < tracks.at(b).title; });
        QList<Track> sorted;
        sorted.reserve(tracks.size());
        for (qsizetype i : order)
            sorted.push_back(tracks.at(i));
        benchmark::DoNotOptimize(sorted.constData());
    }
}
BENCHMARK(BM_BareTitleSort)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
