/*
 * Declares the list model that exposes playlists to QML together with their selection, playback
 * and focus marks. Playlists, selection, playback status and focus are pushed in separately, so a
 * change to one need not resend the others.
 */
#pragma once

#include "models/playlist.h"
#include "screens/home/home_playback_actions.h"
#include "screens/home/paged_rows_model.h"

#include <QSet>
#include <QtQml/qqmlregistration.h>

namespace ondrel::screens {

// The built page of the home screen's playlist column. Unlike the track column it does not
// build up to the focused row. UI thread only.
class PlaylistListModel : public PagedRowsModel<models::Playlist>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the home screen's view-model")
    Q_PROPERTY(int totalCount READ totalCount NOTIFY totalCountChanged)
public:
    // Values start above Qt::UserRole to stay clear of Qt's own roles. A new role needs a case in
    // data() and a name in roleNames().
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

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<models::Playlist> &playlists() const { return m_rows.items(); }
    void setPlaylists(QList<models::Playlist> playlists, bool otherList);
    void setSelection(bool selectionMode, const QList<qint64> &selectedIds);
    void setPlayback(const HomePlaybackStatus &status);
    void setFocusedIndex(int index);

    Q_INVOKABLE void onScrolled(double offset, double maxOffset);

Q_SIGNALS:
    void totalCountChanged();

private:
    // Empty unless the playback scope is a playlist.
    static std::optional<qint64> currentPlaylist(const HomePlaybackStatus &s);

    // The last status given; setPlayback() compares against it to find the rows to refresh.
    HomePlaybackStatus m_playback;
};

} // namespace ondrel::screens
