#include "track_order.h"

#include <algorithm>
#include <vector>

namespace ondrel::services {

using models::Track;
using models::TrackSort;

namespace {

// Missing and empty texts last; otherwise case-insensitive.
int compareText(const std::optional<QString> &a, const std::optional<QString> &b)
{
    const bool hasA = a && !a->isEmpty();
    const bool hasB = b && !b->isEmpty();
    if (!hasA || !hasB)
        return int(hasB) - int(hasA);
    return QString::compare(*a, *b, Qt::CaseInsensitive);
}

int compareText(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return int(!b.isEmpty()) - int(!a.isEmpty());
    return QString::compare(a, b, Qt::CaseInsensitive);
}

// Missing numbers last.
int compareNumber(const std::optional<int> &a, const std::optional<int> &b)
{
    if (!a || !b)
        return int(bool(b)) - int(bool(a));
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

// Negative when a comes first; 0 for a tie.
int compare(const Track &a, const Track &b, TrackSort sort)
{
    int c = 0;
    switch (sort) {
    case TrackSort::addedDate:
        return 0;
    case TrackSort::title:
        if ((c = compareText(a.title, b.title)) != 0)
            return c;
        return compareText(a.artist, b.artist);
    case TrackSort::artist:
        if ((c = compareText(a.artist, b.artist)) != 0)
            return c;
        if ((c = compareText(a.album, b.album)) != 0)
            return c;
        break;
    case TrackSort::album:
        if ((c = compareText(a.album, b.album)) != 0)
            return c;
        if ((c = compareText(a.albumArtist, b.albumArtist)) != 0)
            return c;
        break;
    }
    if ((c = compareNumber(a.trackNumber, b.trackNumber)) != 0)
        return c;
    return compareText(a.title, b.title);
}

} // namespace

QList<Track> TrackOrder::sorted(const QList<Track> &newestFirst, TrackSort sort)
{
    if (sort == TrackSort::addedDate)
        return newestFirst;
    // Positions are sorted rather than the records, which are large to move.
    std::vector<qsizetype> order(std::size_t(newestFirst.size()));
    for (qsizetype i = 0; i < newestFirst.size(); ++i)
        order[std::size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return compare(newestFirst.at(a), newestFirst.at(b), sort) < 0; });
    QList<Track> result;
    result.reserve(newestFirst.size());
    for (qsizetype i : order)
        result.push_back(newestFirst.at(i));
    return result;
}

} // namespace ondrel::services
