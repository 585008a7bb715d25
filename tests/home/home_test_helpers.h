/*
 * Builds tracks and playlists whose fields all follow from their id, and provides two recorders
 * for the home screen tests. One spies on the change signals of an item model; the other stands in
 * for playback and writes down each command as a line of text.
 */
#pragma once

#include "models/playlist.h"
#include "models/track.h"
#include "screens/home/home_playback_actions.h"

#include <QAbstractItemModel>
#include <QList>
#include <QSignalSpy>

namespace ondrel::test {

// track(7) is "Track 7" with the uid "uid-7" and the path "t7.mp3".
inline models::Track track(qint64 id)
{
    models::Track t;
    t.id = id;
    t.title = QStringLiteral("Track %1").arg(id);
    t.trackUid = QStringLiteral("uid-%1").arg(id);
    t.path = QStringLiteral("t%1.mp3").arg(id);
    return t;
}

// Tracks with ids first, first + 1, ... (or downwards with a negative step).
inline QList<models::Track> tracks(qint64 first, int count, int step = 1)
{
    // tracks(10, 3, -1) gives the ids 10, 9, 8; a count of 0 gives an empty list.
    QList<models::Track> list;
    list.reserve(count);
    for (int k = 0; k < count; ++k)
        list.append(track(first + qint64(k) * step));
    return list;
}

inline models::Playlist playlist(qint64 id, QList<qint64> trackIds = {})
{
    models::Playlist p;
    p.id = id;
    p.name = QStringLiteral("List %1").arg(id);
    p.playlistUid = QStringLiteral("pl-%1").arg(id);
    // Only the track id of an entry is filled in; order and duplicates are kept.
    for (qint64 t : trackIds)
        p.entries.append({{}, t, {}});
    return p;
}

// Counts every structural signal of a model.
struct ModelSignals
{
    // Counting starts here, so changes made to the model earlier are not seen.
    explicit ModelSignals(QAbstractItemModel *m)
        : reset(m, &QAbstractItemModel::modelReset), inserted(m, &QAbstractItemModel::rowsInserted),
          removed(m, &QAbstractItemModel::rowsRemoved), changed(m, &QAbstractItemModel::dataChanged),
          layout(m, &QAbstractItemModel::layoutChanged)
    {}
    void clear() { reset.clear(), inserted.clear(), removed.clear(), changed.clear(), layout.clear(); }
    QSignalSpy reset, inserted, removed, changed, layout;
};

// Playback as the home screen sees it, recording the commands it receives.
class RecordingPlayback final : public screens::HomePlaybackActions
{
public:
    screens::HomePlaybackStatus current;
    QStringList calls;

    screens::HomePlaybackStatus status() const override { return current; }
    // Stores the status before the signal, so a listener that calls status() reads the new one.
    // The commands below never change it.
    void setStatus(const screens::HomePlaybackStatus &s)
    {
        current = s;
        Q_EMIT statusChanged();
    }
    void playTrack(const models::Track &t, const models::PlaybackScope &scope) override
    {
        // Any scope other than all is recorded as "playlist", without its id: "playTrack 7
        // playlist".
        calls << QStringLiteral("playTrack %1 %2")
                     .arg(t.id)
                     .arg(scope.type == models::ScopeType::all ? QStringLiteral("all") : QStringLiteral("playlist"));
    }
    void playPlaylist(const models::Playlist &p) override { calls << QStringLiteral("playPlaylist %1").arg(p.id); }
    void togglePlayPause() override { calls << QStringLiteral("togglePlayPause"); }
    void toggleRepeat() override { calls << QStringLiteral("toggleRepeat"); }
    void changeVolume(double delta) override { calls << QStringLiteral("changeVolume %1").arg(delta); }
};

} // namespace ondrel::test
