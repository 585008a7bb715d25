/*
 * Answers QML's role requests for playlist rows by combining the playlists with selection,
 * playback and focus state that arrive through separate setters. The setters hand the base class
 * the roles concerned, and data() computes each value on request. One helper decides which
 * playlist is current, so data() and setPlayback() cannot disagree about it.
 */
#include "playlist_list_model.h"

namespace ondrel::screens {

PlaylistListModel::PlaylistListModel(QObject *parent) : PagedRowsModel(parent) {}

std::optional<qint64> PlaylistListModel::currentPlaylist(const HomePlaybackStatus &s)
{
    return s.scope.type == models::ScopeType::playlist ? s.scope.playlistId : std::nullopt;
}

QVariant PlaylistListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const models::Playlist &p = m_rows.rows().at(index.row());
    // An optional without a value never equals an id, so no row is current outside a playlist
    // scope.
    const bool current = currentPlaylist(m_playback) == p.id;
    switch (Role(role)) {
    case Role::PlaylistId:
        return p.id;
    case Role::Name:
        return p.name;
    case Role::TrackCount:
        // Counts entries, including those that PlaylistOverlayModel::tracksOf() leaves out for
        // lack of a library track.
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
    return {{int(Role::PlaylistId), "playlistId"},
            {int(Role::Name), "name"},
            {int(Role::TrackCount), "trackCount"},
            {int(Role::Selected), "selected"},
            {int(Role::SelectionMode), "selectionMode"},
            {int(Role::Current), "current"},
            {int(Role::Playing), "playing"},
            {int(Role::Focused), "focused"}};
}

void PlaylistListModel::setPlaylists(QList<models::Playlist> playlists, bool otherList)
{
    if (replaceItems(std::move(playlists), otherList, int(Role::Focused)))
        Q_EMIT totalCountChanged();
}

void PlaylistListModel::setSelection(bool selectionMode, const QList<qint64> &selectedIds)
{
    applySelection(selectionMode, selectedIds, int(Role::Selected), int(Role::SelectionMode));
}

void PlaylistListModel::setPlayback(const HomePlaybackStatus &status)
{
    if (status == m_playback)
        return;
    // Holds the playlists current before and after the change. Going from playlist 3 to 7
    // refreshes both rows; pausing within 3 inserts the same id twice and refreshes one.
    QSet<qint64> affected;
    for (const HomePlaybackStatus *s : {&std::as_const(m_playback), &status}) {
        if (const auto id = currentPlaylist(*s))
            affected.insert(*id);
    }
    // Must come before rowsChanged(), because data() reads m_playback when a view asks for the new
    // values.
    m_playback = status;
    rowsChanged(affected, {int(Role::Current), int(Role::Playing)});
}

void PlaylistListModel::setFocusedIndex(int index) { applyFocusedIndex(index, int(Role::Focused), false); }

void PlaylistListModel::onScrolled(double offset, double maxOffset) { m_rows.onScrolled(offset, maxOffset, notify()); }

} // namespace ondrel::screens
