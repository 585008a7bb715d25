/*
 * Presents a list of tracks to a view as a flat Qt list model whose rows are handed out in
 * portions. The row store holds the tracks and reports row changes through the callbacks from
 * notify(), which turn them into the model's own signals. Selection, playback, focus and the
 * storage path are kept beside the rows, and data() combines them with a track at read time. The
 * setters therefore store the new state first and then emit dataChanged, because a view may read
 * back during the signal.
 */
#include "track_list_model.h"

#include "screens/home_artwork.h"

namespace ondrel::screens {

TrackListModel::TrackListModel(QObject *parent) : QAbstractListModel(parent) {}

// A valid parent is one of the tracks, and tracks have no children, so the list stays flat.
int TrackListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows.rowCount(); }

QVariant TrackListModel::data(const QModelIndex &index, int role) const
{
    // Rejects an index that is invalid, out of range or nested, so the at() below stays within the
    // rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const models::Track &t = m_rows.rows().at(index.row());
    switch (Role(role)) {
    case Role::TrackId:
        return t.id;
    case Role::Title:
        return t.title;
    case Role::Artist:
        return t.artist.value_or(QString());
    case Role::ArtworkPath:
        return resolveArtworkPath(m_storagePath, t).value_or(QString());
    case Role::DurationMs:
        // -1 stands for an unknown duration, which keeps it apart from a real length of 0.
        return t.durationMs.value_or(-1);
    case Role::Selected:
        return m_selected.contains(t.id);
    case Role::SelectionMode:
        return m_selectionMode;
    case Role::Current:
        return isCurrent(t);
    case Role::Playing:
        return isCurrent(t) && m_playback.isPlaying;
    case Role::Focused:
        return index.row() == m_focused;
    case Role::SyncMarks:
        return {};
    }
    return {};
}

QHash<int, QByteArray> TrackListModel::roleNames() const
{
    return {{int(Role::TrackId), "trackId"},         {int(Role::Title), "title"},
            {int(Role::Artist), "artist"},           {int(Role::ArtworkPath), "artworkPath"},
            {int(Role::DurationMs), "durationMs"},   {int(Role::Selected), "selected"},
            {int(Role::SelectionMode), "selectionMode"}, {int(Role::Current), "current"},
            {int(Role::Playing), "playing"},         {int(Role::Focused), "focused"},
            {int(Role::SyncMarks), "syncMarks"}};
}

// Qt needs each begin call before the rows change and its end call after. The last callback names
// no roles, so the view rereads the whole row.
PagedRows<models::Track>::Notify TrackListModel::notify()
{
    return {
        [this](int first, int last) { beginInsertRows({}, first, last); },
        [this](int first, int last) { beginRemoveRows({}, first, last); },
        [this] { endInsertRows(); },
        [this] { endRemoveRows(); },
        [this](int row) { Q_EMIT dataChanged(index(row), index(row)); },
    };
}

bool TrackListModel::isCurrent(const models::Track &t) const
{
    // The id alone is not enough: the same track playing from another scope is not marked here.
    // With no current track the empty optional equals no id.
    return m_playback.scope.type == models::ScopeType::all && m_playback.currentTrackId == t.id;
}

void TrackListModel::setTracks(QList<models::Track> tracks, bool otherList)
{
    // Taken before the store replaces its items, since the old total is gone afterwards.
    const int before = totalCount();
    m_rows.setItems(std::move(tracks), otherList, notify());
    if (before != totalCount())
        Q_EMIT totalCountChanged();
}

void TrackListModel::rowsChanged(const QSet<qint64> &ids, const QList<int> &roles)
{
    if (ids.isEmpty())
        return;
    const QList<models::Track> &rows = m_rows.rows();
    for (int row = 0; row < rows.size(); ++row) {
        if (ids.contains(rows[row].id))
            Q_EMIT dataChanged(index(row), index(row), roles);
    }
}

void TrackListModel::allRowsChanged(const QList<int> &roles)
{
    // With no rows, index(0) and index(-1) would be invalid and the signal's range meaningless.
    if (m_rows.rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(m_rows.rowCount() - 1), roles);
}

void TrackListModel::setSelection(bool selectionMode, const QList<qint64> &selectedIds)
{
    QSet<qint64> next(selectedIds.cbegin(), selectedIds.cend());
    // Only the ids whose membership flips.
    QSet<qint64> flipped = (next - m_selected) + (m_selected - next);
    m_selected = std::move(next);
    rowsChanged(flipped, {int(Role::Selected)});
    if (selectionMode != m_selectionMode) {
        m_selectionMode = selectionMode;
        allRowsChanged({int(Role::SelectionMode)});
    }
}

void TrackListModel::setPlayback(const HomePlaybackStatus &status)
{
    if (status == m_playback)
        return;
    QSet<qint64> affected;
    // Both the old and the new track need a redraw, one to lose its mark and one to gain it. On a
    // mere pause the two ids are equal and the set keeps one.
    for (const HomePlaybackStatus *s : {&std::as_const(m_playback), &status}) {
        if (s->scope.type == models::ScopeType::all && s->currentTrackId)
            affected.insert(*s->currentTrackId);
    }
    m_playback = status;
    rowsChanged(affected, {int(Role::Current), int(Role::Playing)});
}

void TrackListModel::setFocusedIndex(int index)
{
    if (index == m_focused)
        return;
    const int previous = std::exchange(m_focused, index);
    // Extends the rows before the range check below, so a newly added focused row can be signalled
    // too. An index outside the rows, such as -1, emits nothing.
    m_rows.extendTo(index, notify());
    for (int row : {previous, index}) {
        if (row >= 0 && row < m_rows.rowCount())
            Q_EMIT dataChanged(this->index(row), this->index(row), {int(Role::Focused)});
    }
}

void TrackListModel::setStoragePath(const std::optional<QString> &storagePath)
{
    if (storagePath == m_storagePath)
        return;
    m_storagePath = storagePath;
    // Artwork paths are resolved against the storage path on each read, so a new path outdates
    // those of all rows.
    allRowsChanged({int(Role::ArtworkPath)});
}

void TrackListModel::onScrolled(double offset, double maxOffset) { m_rows.onScrolled(offset, maxOffset, notify()); }

void TrackListModel::loadMore() { m_rows.loadMore(notify()); }

} // namespace ondrel::screens
