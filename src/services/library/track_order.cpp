#include "track_order.h"

#include <algorithm>
#include <vector>

namespace ondrel::services {

using models::Track;
using models::TrackSort;

namespace {

// One track's sort key, folded once: comparing keys is then a plain comparison of code units
// (folding inside every comparison costs several times more on a large library).
struct Key
{
    QString first;  // the sorted text, case-folded; empty when missing (and then last)
    QString second; // the text that breaks its ties
    int number = 0; // 0: none (last)
    QString title;
    qsizetype index = 0; // position in the given list: equal keys keep it
};

QString folded(const std::optional<QString> &text) { return text ? text->toCaseFolded() : QString(); }

// Missing (empty) texts last.
int compareText(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return int(!b.isEmpty()) - int(!a.isEmpty());
    return QStringView(a).compare(QStringView(b));
}

bool less(const Key &a, const Key &b)
{
    if (int c = compareText(a.first, b.first))
        return c < 0;
    if (int c = compareText(a.second, b.second))
        return c < 0;
    if (a.number != b.number)
        return a.number == 0 ? false : (b.number == 0 ? true : a.number < b.number);
    if (int c = compareText(a.title, b.title))
        return c < 0;
    return a.index < b.index;
}

Key keyOf(const Track &t, TrackSort sort, qsizetype index)
{
    Key key;
    key.index = index;
    switch (sort) {
    case TrackSort::addedDate:
        break;
    case TrackSort::title:
        key.first = t.title.toCaseFolded();
        key.second = folded(t.artist);
        break;
    case TrackSort::artist:
        key.first = folded(t.artist);
        key.second = folded(t.album);
        key.number = t.trackNumber.value_or(0);
        key.title = t.title.toCaseFolded();
        break;
    case TrackSort::album:
        key.first = folded(t.album);
        key.second = folded(t.albumArtist);
        key.number = t.trackNumber.value_or(0);
        key.title = t.title.toCaseFolded();
        break;
    }
    return key;
}

} // namespace

QList<Track> TrackOrder::sorted(const QList<Track> &newestFirst, TrackSort sort)
{
    if (sort == TrackSort::addedDate)
        return newestFirst;
    std::vector<Key> keys;
    keys.reserve(std::size_t(newestFirst.size()));
    for (qsizetype i = 0; i < newestFirst.size(); ++i)
        keys.push_back(keyOf(newestFirst.at(i), sort, i));
    // Every key is distinct (the index ends it): an unstable sort gives the stable order.
    std::sort(keys.begin(), keys.end(), less);
    QList<Track> result;
    result.reserve(newestFirst.size());
    for (const Key &key : keys)
        result.push_back(newestFirst.at(key.index));
    return result;
}

} // namespace ondrel::services
