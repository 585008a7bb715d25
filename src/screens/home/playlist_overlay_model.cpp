/*
 * Holds the overlay's rows and updates them with the smallest change it recognises: marks only,
 * one row removed, or a full reset. Rows are matched by track id and position, so a reordered list
 * is a reset. A separate static function works out which tracks a playlist shows and in what
 * order, without touching the model's rows.
 */
#include "playlist_overlay_model.h"

#include <QHash>

#include <algorithm>

namespace ondrel::screens {

int PlaylistOverlayModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PlaylistOverlayModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PlaylistOverlayRow &row = m_rows.at(index.row());
    switch (Role(role)) {
    case Role::TrackId:
        return row.track.id;
    case Role::Title:
        return row.track.title;
    case Role::Artist:
        return row.track.artist.value_or(QString());
    case Role::ArtworkPath:
        return row.artworkPath;
    case Role::Current:
        return row.current;
    case Role::Playing:
        return row.playing;
    }
    return {};
}

QHash<int, QByteArray> PlaylistOverlayModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {int(Role::TrackId), "trackId"},         {int(Role::Title), "title"},     {int(Role::Artist), "artist"},
        {int(Role::ArtworkPath), "artworkPath"}, {int(Role::Current), "current"}, {int(Role::Playing), "playing"},
    };
    return names;
}

void PlaylistOverlayModel::setRows(QList<PlaylistOverlayRow> rows)
{
    const auto sameTrack = [](const PlaylistOverlayRow &a, const PlaylistOverlayRow &b) {
        return a.track.id == b.track.id;
    };
    // Same ids in the same order: only rows that differ are stored and announced, so views keep
    // their delegates and scroll position. Two empty lists also end here, without a signal.
    if (rows.size() == m_rows.size() && std::equal(rows.begin(), rows.end(), m_rows.begin(), sameTrack)) {
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i) == m_rows.at(i))
                continue;
            m_rows[i] = rows.at(i);
            Q_EMIT dataChanged(index(i), index(i));
        }
        return;
    }
    if (rows.size() + 1 == m_rows.size()) {
        // One row gone: the first place where the lists differ, when the rest lines up.
        const auto mismatch = std::mismatch(rows.begin(), rows.end(), m_rows.begin(), sameTrack);
        // With ids 1, 2, 3 replaced by 1, 3 the lists first differ at index 1, and the remaining 3
        // matches the old list from index 2, so row 1 goes. If only the last row is missing, the
        // mismatch is at the end and the empty rest matches.
        const int gone = int(mismatch.second - m_rows.begin());
        if (std::equal(mismatch.first, rows.end(), m_rows.begin() + gone + 1, sameTrack)) {
            beginRemoveRows({}, gone, gone);
            m_rows.removeAt(gone);
            endRemoveRows();
            // Sizes and ids now agree, so this call takes the first branch and goes no deeper.
            setRows(std::move(rows)); // the marks of the rest
            return;
        }
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

QList<models::Track> PlaylistOverlayModel::tracksOf(const models::Playlist &playlist,
                                                    const QList<models::Track> &library)
{
    // Pointers into `library`, used only during this call; the result holds copies.
    QHash<qint64, const models::Track *> byId;
    byId.reserve(library.size());
    for (const models::Track &t : library)
        byId.insert(t.id, &t);
    QList<models::PlaylistEntry> entries = playlist.entries;
    // Stable, so entries with equal times keep their playlist order: times 10, 30, 30 for tracks
    // A, B, C give B, C, A.
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const models::PlaylistEntry &a, const models::PlaylistEntry &b) { return a.addedAt > b.addedAt; });
    QList<models::Track> tracks;
    for (const models::PlaylistEntry &e : entries) {
        if (const models::Track *t = byId.value(e.trackId))
            tracks << *t;
    }
    return tracks;
}

} // namespace ondrel::screens
