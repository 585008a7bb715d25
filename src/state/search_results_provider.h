#pragma once

#include "models/playlist.h"
#include "models/track.h"
#include "services/search/search_worker.h"

#include <QHash>
#include <QObject>
#include <QCoroTask>

#include <memory>

namespace ondrel::platform {
class Clock;
class Timer;
} // namespace ondrel::platform

namespace ondrel::state {

class LibraryController;
struct LibraryState;
class SearchQuery;

// What the home screen shows instead of the full lists while the query is not empty.
struct SearchResults
{
    QList<models::Track> tracks;
    QList<models::Playlist> playlists;
    bool operator==(const SearchResults &) const = default;
};

// Connects the search text and the library to the search worker. Every library change
// re-indexes (and re-runs the current query once the index is in place); every query change
// is debounced by 10 ms. Serials drop stale work: an overtaken index update runs no search and
// an overtaken search is not published. Results keep the library's order. UI thread only.
class SearchResultsController : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDebounce{10};

    SearchResultsController(LibraryController &library, SearchQuery &query, platform::Clock &clock,
                            QObject *parent = nullptr);
    ~SearchResultsController() override;

    const SearchResults &state() const { return m_state; }
    void dispose();

    // The index payload for a library: tracks as title + " " + artist, then " " + album and
    // " " + album artist when known (the album artist only when it is not the artist),
    // playlists by name.
    static QList<services::SearchIndexItem> trackItems(const QList<models::Track> &tracks);
    static QList<services::SearchIndexItem> playlistItems(const QList<models::Playlist> &playlists);

Q_SIGNALS:
    void stateChanged(const ondrel::state::SearchResults &next, const ondrel::state::SearchResults &previous);
    // A search's answer has been applied (whether or not the results changed).
    void searchCompleted(const QString &query);
    // A search's answer came back but was dropped unshown: a newer query or a blank one
    // overtook it, or the controller was disposed meanwhile.
    void searchDiscarded(const QString &query);

private:
    void rebuildIndex(const LibraryState &library);
    // Builds the index payload on a worker (a full library is tens of thousands of strings) and
    // sends it; an update overtaken by a newer one is dropped.
    QCoro::Task<> sendIndex(QList<models::Track> tracks, QList<models::Playlist> playlists);
    void debounceSearch(const QString &query);
    QCoro::Task<> runSearch(QString query);
    void emitState(SearchResults next);

    platform::Clock &m_clock;
    services::SearchWorker m_worker;
    QString m_query;
    std::unique_ptr<platform::Timer> m_debounceTimer;
    int m_searchSerial = 0;
    int m_indexSerial = 0;
    bool m_buildingPayload = false;
    QList<models::Track> m_tracks;                // the library's, shared
    QList<models::Playlist> m_playlists;          // the library's, shared
    QHash<qint64, qsizetype> m_trackPositions;    // track id -> position in m_tracks
    QHash<qint64, qsizetype> m_playlistPositions; // playlist id -> position in m_playlists
    SearchResults m_state;
    bool m_disposed = false;
};

} // namespace ondrel::state

Q_DECLARE_METATYPE(ondrel::state::SearchResults)
