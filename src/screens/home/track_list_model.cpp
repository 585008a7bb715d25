/*
 * Presents a paged list of tracks as item-model rows, joined with selection, playback, focus and
 * sync marks that arrive through separate setters. data() combines these inputs at the moment a
 * row is read, so a setter has to store its input first and then signal the rows and roles it
 * touches. Playback and marks are compared with their former values here to find the affected
 * track ids. Paging, selection and focus go through the base class, which is handed this model's
 * role numbers.
 */
#include "track_list_model.h"

#include "platform/path_rules.h"
#include "screens/home/player_card_view_model.h"

namespace ondrel::screens {

// data() hands a TrackSyncMark to QML as a plain int, to be compared with SyncMark there.
// Reordering one enum alone would show the wrong mark, so it fails to compile instead. A new value
// belongs in both enums and in this list.
static_assert(int(TrackListModel::SyncMark::NoSyncMark) == int(TrackSyncMark::none)
              && int(TrackListModel::SyncMark::Syncing) == int(TrackSyncMark::syncing)
              && int(TrackListModel::SyncMark::QuotaBlocked) == int(TrackSyncMark::quotaBlocked)
              && int(TrackListModel::SyncMark::Unrecoverable) == int(TrackSyncMark::unrecoverable));

TrackListModel::TrackListModel(QObject *parent)
    : PagedRowsModel(parent), m_root(std::nullopt, platform::PathRules::native())
{}

QVariant TrackListModel::data(const QModelIndex &index, int role) const
{
    // Besides foreign and child indexes this turns away rows out of range, which at() below must
    // not be given.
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
        // A cover path that the storage root can't resolve looks the same to the tile as a track
        // without a cover.
        return t.artworkPath ? m_root.resolve(*t.artworkPath).value_or(QString()) : QString();
    case Role::DurationMs:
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
    case Role::SyncMark:
        return int(m_syncMarks.value(t.id, TrackSyncMark::none));
    case Role::PlayingMark:
        return QVariant::fromValue(int(playingMark(t)));
    case Role::Album:
        return t.album.value_or(QString());
    case Role::TrackNumber:
        return t.trackNumber.value_or(0);
    case Role::DurationText:
        return t.durationMs ? PlayerCardViewModel::formatDuration(std::chrono::milliseconds(*t.durationMs)) : QString();
    }
    return {};
}

QHash<int, QByteArray> TrackListModel::roleNames() const
{
    return {{int(Role::TrackId), "trackId"},
            {int(Role::Title), "title"},
            {int(Role::Artist), "artist"},
            {int(Role::ArtworkPath), "artworkPath"},
            {int(Role::DurationMs), "durationMs"},
            {int(Role::Selected), "selected"},
            {int(Role::SelectionMode), "selectionMode"},
            {int(Role::Current), "current"},
            {int(Role::Playing), "playing"},
            {int(Role::Focused), "focused"},
            {int(Role::SyncMark), "syncMark"},
            {int(Role::PlayingMark), "playingMark"},
            {int(Role::Album), "album"},
            {int(Role::TrackNumber), "trackNumber"},
            {int(Role::DurationText), "durationText"}};
}

// A track started from a playlist fails the scope test here but still gets its mark from
// playingMark(). An empty currentTrackId equals no id, so with nothing loaded neither function
// matches a row.
bool TrackListModel::isCurrent(const models::Track &t) const
{
    return m_playback.scope.type == models::ScopeType::all && m_playback.currentTrackId == t.id;
}

TrackListModel::PlayingMark TrackListModel::playingMark(const models::Track &t) const
{
    if (m_playback.currentTrackId != t.id)
        return PlayingMark::None;
    return m_playback.isPlaying ? PlayingMark::Playing : PlayingMark::Paused;
}

int TrackListModel::playingTrackIndex() const
{
    if (!m_playback.currentTrackId)
        return -1;
    // The search covers all tracks, not just the built rows, so the index may lie at or beyond
    // rowCount(). A view that wants to scroll there needs buildUpTo() first.
    const QList<models::Track> &all = tracks();
    for (int k = 0; k < all.size(); ++k) {
        if (all[k].id == *m_playback.currentTrackId)
            return k;
    }
    return -1;
}

void TrackListModel::buildUpTo(int index) { m_rows.extendTo(index, notify()); }

void TrackListModel::setTracks(QList<models::Track> tracks, bool otherList)
{
    if (replaceItems(std::move(tracks), otherList, int(Role::Focused)))
        Q_EMIT totalCountChanged();
}

void TrackListModel::setTracks(QList<models::Track> tracks, bool otherList, const std::optional<QString> &storagePath)
{
    if (storagePath != m_root.root()) {
        // The root is swapped before the rows are replaced, so a row read during the replacement
        // already resolves its cover in the new folder.
        m_root = services::StorageRoot(storagePath, platform::PathRules::native());
        otherList = true; // every row is read anew, with its cover in the new folder
    }
    setTracks(std::move(tracks), otherList);
}

void TrackListModel::setSelection(bool selectionMode, const QList<qint64> &selectedIds)
{
    applySelection(selectionMode, selectedIds, int(Role::Selected), int(Role::SelectionMode));
}

void TrackListModel::setPlayback(const HomePlaybackStatus &status)
{
    if (status == m_playback)
        return;
    // Both the former and the new track need a repaint: going from track 5 to track 9 collects {5,
    // 9}, and pausing track 5 collects just {5}.
    QSet<qint64> affected;
    for (const HomePlaybackStatus *s : {&std::as_const(m_playback), &status}) {
        if (s->currentTrackId)
            affected.insert(*s->currentTrackId);
    }
    // Stored before the signal, because views call data() in answer to it and would otherwise read
    // the old status.
    m_playback = status;
    rowsChanged(affected, {int(Role::Current), int(Role::Playing), int(Role::PlayingMark)});
}

void TrackListModel::setSyncMarks(const QHash<qint64, TrackSyncMark> &marks)
{
    // Two passes are needed, as a mark can also vanish. From {1: syncing, 2: syncing} to {2:
    // quotaBlocked, 3: syncing}, the first pass finds 2 and 3, the second finds 1, which is
    // missing from the new map.
    QSet<qint64> changed;
    for (auto it = marks.cbegin(); it != marks.cend(); ++it) {
        // A missing entry counts as `none`, so an explicit `none` for a track without a mark is no
        // change.
        if (m_syncMarks.value(it.key(), TrackSyncMark::none) != it.value())
            changed.insert(it.key());
    }
    for (auto it = m_syncMarks.cbegin(); it != m_syncMarks.cend(); ++it) {
        if (!marks.contains(it.key()))
            changed.insert(it.key());
    }
    m_syncMarks = marks;
    rowsChanged(changed, {int(Role::SyncMark)});
}

TrackSyncMark TrackListModel::syncMarkAt(int row) const
{
    // Rows count within the built page: a track further down answers `none` here even if it has a
    // mark.
    if (row < 0 || row >= rowCount())
        return TrackSyncMark::none;
    return m_syncMarks.value(m_rows.rows().at(row).id, TrackSyncMark::none);
}

void TrackListModel::setFocusedIndex(int index) { applyFocusedIndex(index, int(Role::Focused), true); }

void TrackListModel::onScrolled(double offset, double maxOffset) { m_rows.onScrolled(offset, maxOffset, notify()); }

void TrackListModel::loadMore() { m_rows.loadMore(notify()); }

} // namespace ondrel::screens
