#pragma once

#include "models/playlist.h"
#include "models/track.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace ondrel::screens {

// One row of the playlist overlay.
struct PlaylistOverlayRow
{
    models::Track track;
    QString artworkPath; // "" shows the placeholder
    bool current = false;
    bool playing = false;

    bool operator==(const PlaylistOverlayRow &) const = default;
};

// The tracks of the playlist shown in the overlay. Rows keep their place when only their
// marks change (dataChanged); removing one track removes its row. UI thread only.
class PlaylistOverlayModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the playlist dialogs' view-model")
public:
    enum class Role {
        TrackId = Qt::UserRole + 1,
        Title,
        Artist, // "" when the track has none
        ArtworkPath,
        Current,
        Playing,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<PlaylistOverlayRow> &rows() const { return m_rows; }
    void setRows(QList<PlaylistOverlayRow> rows);

    // The playlist's tracks: entries newest first, each mapped to the library's track by id;
    // entries without a track are left out.
    static QList<models::Track> tracksOf(const models::Playlist &playlist, const QList<models::Track> &library);

private:
    QList<PlaylistOverlayRow> m_rows;
};

} // namespace ondrel::screens
