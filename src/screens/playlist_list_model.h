/*
 * Declares a list model that separates the full set of playlists from the rows currently built for
 * the view. The setters feed in lists, selection, playback and focus from outside, while
 * onScrolled() passes the view's position on so that the page can follow it.
 */
#pragma once

#include "models/playlist.h"
#include "screens/home_playback_actions.h"
#include "screens/paged_list_state.h"

#include <QAbstractListModel>
#include <QSet>
#include <QtQml/qqmlregistration.h>

namespace ondrel::screens {

// The built page of the home screen's playlist column. Unlike the track column it does not
// build up to the focused row. UI thread only.
class PlaylistListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the home screen's view-model")
    Q_PROPERTY(int totalCount READ totalCount NOTIFY totalCountChanged)
public:
    // Starts above Qt::UserRole to stay clear of Qt's own roles. A new role also needs an entry in
    // roleNames() and a case in data().
    enum class Role {
        PlaylistId = Qt::UserRole + 1,
        Name,
        TrackCount,
        Selected,
        SelectionMode,
        Current,
        Playing,
        Focused,
    };

    explicit PlaylistListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<models::Playlist> &playlists() const { return m_rows.items(); }
    // Counts the whole list, unlike rowCount(), which counts built rows.
    int totalCount() const { return int(m_rows.items().size()); }
    const PagedListState &page() const { return m_rows.page(); }
    void setPlaylists(QList<models::Playlist> playlists, bool otherList);
    void setSelection(bool selectionMode, const QList<qint64> &selectedIds);
    void setPlayback(const HomePlaybackStatus &status);
    void setFocusedIndex(int index);

    Q_INVOKABLE void onScrolled(double offset, double maxOffset);

Q_SIGNALS:
    void totalCountChanged();

private:
    static qint64 idOf(const models::Playlist &p) { return p.id; }
    static std::optional<qint64> currentPlaylist(const HomePlaybackStatus &s);
    PagedRows<models::Playlist>::Notify notify();
    void rowsChanged(const QSet<qint64> &ids, const QList<int> &roles);

    // Gets idOf to tell playlists apart by id.
    PagedRows<models::Playlist> m_rows{&PlaylistListModel::idOf};
    bool m_selectionMode = false;
    // Playlist ids, not rows, so marks survive reordering.
    QSet<qint64> m_selected;
    HomePlaybackStatus m_playback;
    // Row with the focus; -1 for none.
    int m_focused = -1;
};

} // namespace ondrel::screens
