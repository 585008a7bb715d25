#pragma once

#include "services/library/storage_root.h"

#include "models/track.h"
#include "screens/home/home_playback_actions.h"
#include "screens/home/paged_rows_model.h"
#include "screens/home/track_sync_marks.h"

#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace ondrel::screens {

// The built page of the home screen's track column, one row per track with the flags its
// tile shows. Every input change is a fine-grained row signal. UI thread only.
class TrackListModel : public PagedRowsModel<models::Track>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the home screen's view-model")
    Q_PROPERTY(int totalCount READ totalCount NOTIFY totalCountChanged)
public:
    enum class Role {
        TrackId = Qt::UserRole + 1,
        Title,
        Artist,      // "" when unknown
        ArtworkPath, // "" when none
        DurationMs,  // -1 when unknown
        Selected,
        SelectionMode,
        Current,
        Playing,
        Focused,
        SyncMark, // a SyncMark: the row's file is awaited, held back by the limits, or lost
        // Playing-track mark:
        PlayingMark, // a PlayingMark: the row's track is the one loaded for playback, whatever the queue
        // Album and track number (tags read on this device), with the duration beside them.
        Album,        // "" when unknown
        TrackNumber,  // 0 when unknown
        DurationText, // "m:ss" as the player card shows it; "" when unknown
    };

    // The mark of the track loaded for playback, by track id, whether it was started from the
    // track list or from a playlist. Distinct from the keyboard focus and from `current`
    // (started from this list), which drives the pulsing tint and a tap's play/pause.
    enum class PlayingMark { None, Playing, Paused };
    Q_ENUM(PlayingMark)
    // TrackSyncMark for QML.
    enum class SyncMark { NoSyncMark, Syncing, QuotaBlocked, Unrecoverable };
    Q_ENUM(SyncMark)

    explicit TrackListModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // All tracks of the column; rowCount() is the built page of them.
    const QList<models::Track> &tracks() const { return m_rows.items(); }
    // `otherList`: a different list (another search, library vs. results) starts at the first page.
    void setTracks(QList<models::Track> tracks, bool otherList);
    // The same, for tracks whose covers lie in the storage folder `storagePath`: the rows and
    // the folder their covers are resolved in change together, so no row ever joins one
    // storage's folder with another storage's cover. Another folder makes it another list.
    void setTracks(QList<models::Track> tracks, bool otherList, const std::optional<QString> &storagePath);
    void setSelection(bool selectionMode, const QList<qint64> &selectedIds);
    void setPlayback(const HomePlaybackStatus &status);
    // -1: no focus shown. A newly focused row not built yet is built (with the rows above it).
    void setFocusedIndex(int index);
    // The marks by track id (TrackSyncMarks::marks()); only the rows whose mark changed are
    // signalled. A row reads its mark with one lookup.
    void setSyncMarks(const QHash<qint64, TrackSyncMark> &marks);
    TrackSyncMark syncMarkAt(int row) const;
    const std::optional<QString> &storagePath() const { return m_root.root(); }

    // The index (in all tracks) of the track loaded for playback; -1 when it is not listed.
    int playingTrackIndex() const;
    // Builds the rows up to `index` (with the rows above it), so that a view can scroll to it.
    void buildUpTo(int index);

    Q_INVOKABLE void onScrolled(double offset, double maxOffset);
    void loadMore();

private:
    bool isCurrent(const models::Track &t) const;
    PlayingMark playingMark(const models::Track &t) const;

    HomePlaybackStatus m_playback;
    QHash<qint64, TrackSyncMark> m_syncMarks;
    services::StorageRoot m_root; // the storage of the rows' tracks, for artwork paths

Q_SIGNALS:
    void totalCountChanged();
};

} // namespace ondrel::screens
