/*
 * Presents playlists to QML as rows, each combined with selection, playback and focus state that
 * is kept beside the rows and not in them. PagedRows holds the playlists and decides which are
 * built as rows; it reports row changes through the callbacks of notify(). Each setter stores its
 * new state first and then emits dataChanged, because views call data() again in answer to the
 * signal.
 */
#include "playlist_list_model.h"

namespace ondrel::screens {

PlaylistListModel::PlaylistListModel(QObject *parent) : QAbstractListModel(parent) {}

// Flat list: a valid parent has no children. Otherwise the built rows count, which may be fewer
// than totalCount().
int PlaylistListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows.rowCount(); }

std::optional<qint64> PlaylistListModel::currentPlaylist(const HomePlaybackStatus &s)
{
    // A playlist id counts only while the scope is a playlist.
    return s.scope.type == models::ScopeType::playlist ? s.scope.playlistId : std::nullopt;
}

QVariant PlaylistListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const models::Playlist &p = m_rows.rows().at(index.row());
    // An empty optional equals no id, so no row is current when playback has no playlist.
    const bool current = currentPlaylist(m_playback) == p.id;
    switch (Role(role)) {
    case Role::PlaylistId:
        return p.id;
    case Role::Name:
        return p.name;
    case Role::TrackCount:
        return int(p.entries.size());
    case Role::Selected:
        return m_selected.contains(p.id);
    case Role::SelectionMode:
        return m_selectionMode;
    case Role::Current:
        return current;
    case Role::Playing:
        return current && m_playback.isPlaying;
    case Role::Focused:
        return index.row() == m_focused;
    }
    return {};
}

QHash<int, QByteArray> PlaylistListModel::roleNames() const
{
    return {{int(Role::PlaylistId), "playlistId"}, {int(Role::Name), "name"},
            {int(Role::TrackCount), "trackCount"}, {int(Role::Selected), "selected"},
            {int(Role::SelectionMode), "selectionMode"}, {int(Role::Current), "current"},
            {int(Role::Playing), "playing"},       {int(Role::Focused), "focused"}};
}

// The order is fixed by Notify: begin insert, begin remove, end insert, end remove, row changed.
// Swapping two callbacks of the same type would compile and break the model's begin/end pairing.
PagedRows<models::Playlist>::Notify PlaylistListModel::notify()
{
    return {
        [this](int first, int last) { beginInsertRows({}, first, last); },
        [this](int first, int last) { beginRemoveRows({}, first, last); },
        [this] { endInsertRows(); },
        [this] { endRemoveRows(); },
        [this](int row) { Q_EMIT dataChanged(index(row), index(row)); },
    };
}

void PlaylistListModel::setPlaylists(QList<models::Playlist> playlists, bool otherList)
{
    // Taken before setItems replaces the list, so the signal goes out only when the count really
    // differs.
    const int before = totalCount();
    m_rows.setItems(std::move(playlists), otherList, notify());
    if (before != totalCount())
        Q_EMIT totalCountChanged();
}

// Walks the built rows only; ids without a built row are skipped, as data() reads the current
// state once their row exists.
void PlaylistListModel::rowsChanged(const QSet<qint64> &ids, const QList<int> &roles)
{
    if (ids.isEmpty())
        return;
    const QList<models::Playlist> &rows = m_rows.rows();
    for (int row = 0; row < rows.size(); ++row) {
        if (ids.contains(rows[row].id))
            Q_EMIT dataChanged(index(row), index(row), roles);
    }
}

void PlaylistListModel::setSelection(bool selectionMode, const QList<qint64> &selectedIds)
{
    QSet<qint64> next(selectedIds.cbegin(), selectedIds.cend());
    // The ids whose mark changes: going from {1, 2} to {2, 3} gives {3} + {1}, and row 2 is left
    // alone.
    const QSet<qint64> flipped = (next - m_selected) + (m_selected - next);
    m_selected = std::move(next);
    rowsChanged(flipped, {int(Role::Selected)});
    if (selectionMode != m_selectionMode) {
        m_selectionMode = selectionMode;
        if (m_rows.rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(m_rows.rowCount() - 1), {int(Role::SelectionMode)});
    }
}

void PlaylistListModel::setPlayback(const HomePlaybackStatus &status)
{
    if (status == m_playback)
        return;
    QSet<qint64> affected;
    // The old and the new playlist both need a repaint. When only play/pause changed, both give
    // the same id and the set holds it once.
    for (const HomePlaybackStatus *s : {&std::as_const(m_playback), &status}) {
        if (const auto id = currentPlaylist(*s))
            affected.insert(*id);
    }
    m_playback = status;
    rowsChanged(affected, {int(Role::Current), int(Role::Playing)});
}

void PlaylistListModel::setFocusedIndex(int index)
{
    if (index == m_focused)
        return;
    const int previous = std::exchange(m_focused, index);
    // The row losing focus and the one gaining it; -1 or a row not built yet is skipped.
    for (int row : {previous, index}) {
        if (row >= 0 && row < m_rows.rowCount())
            Q_EMIT dataChanged(this->index(row), this->index(row), {int(Role::Focused)});
    }
}

void PlaylistListModel::onScrolled(double offset, double maxOffset) { m_rows.onScrolled(offset, maxOffset, notify()); }

} // namespace ondrel::screens
