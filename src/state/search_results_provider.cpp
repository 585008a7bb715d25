#include "search_results_provider.h"

#include "config/log_categories.h"
#include "platform/clock.h"
#include "state/library_controller.h"
#include "state/search_query_provider.h"

#include <QPointer>
#include <QtConcurrent>
#include <QCoroFuture>

namespace ondrel::state {

SearchResultsController::SearchResultsController(LibraryController &library, SearchQuery &query, platform::Clock &clock,
                                                 QObject *parent)
    : QObject(parent), m_clock(clock), m_query(query.text())
{
    rebuildIndex(library.state());
    connect(&library, &LibraryController::stateChanged, this, [this](const LibraryState &next) {
        // Most changes of the library state (a scan starting or ending, the playback context)
        // leave tracks and playlists as they are; comparing shared lists costs nothing.
        if (next.tracks != m_tracks || next.playlists != m_playlists)
            rebuildIndex(next);
    });
    connect(&query, &SearchQuery::textChanged, this, [this](const QString &next) {
        m_query = next;
        debounceSearch(next);
    });
    // A query typed before this controller existed is searched once the first index is in.
}

SearchResultsController::~SearchResultsController() { dispose(); }

QList<services::SearchIndexItem> SearchResultsController::trackItems(const QList<models::Track> &tracks)
{
    QList<services::SearchIndexItem> items;
    items.reserve(tracks.size());
    for (const models::Track &t : tracks) {
        QString text = t.title + QLatin1Char(' ') + t.artist.value_or(QString());
        // The album and its artist are found too; an album artist that is the track's own
        // artist adds nothing.
        if (t.album)
            text += QLatin1Char(' ') + *t.album;
        if (t.albumArtist && t.albumArtist != t.artist)
            text += QLatin1Char(' ') + *t.albumArtist;
        items.push_back({t.id, std::move(text)});
    }
    return items;
}

QList<services::SearchIndexItem> SearchResultsController::playlistItems(const QList<models::Playlist> &playlists)
{
    QList<services::SearchIndexItem> items;
    items.reserve(playlists.size());
    for (const models::Playlist &p : playlists)
        items.push_back({p.id, p.name});
    return items;
}

void SearchResultsController::rebuildIndex(const LibraryState &library)
{
    if (m_disposed)
        return;
    // The lists are shared with the library state; the maps give positions in them.
    m_tracks = library.tracks;
    m_playlists = library.playlists;
    m_trackPositions.clear();
    m_playlistPositions.clear();
    m_trackPositions.reserve(m_tracks.size());
    for (qsizetype i = 0; i < m_tracks.size(); ++i)
        m_trackPositions.insert(m_tracks.at(i).id, i);
    for (qsizetype i = 0; i < m_playlists.size(); ++i)
        m_playlistPositions.insert(m_playlists.at(i).id, i);
    sendIndex(m_tracks, m_playlists);
}

QCoro::Task<> SearchResultsController::sendIndex(QList<models::Track> tracks, QList<models::Playlist> playlists)
{
    const int serial = ++m_indexSerial;
    m_buildingPayload = true;
    QPointer<SearchResultsController> self(this);
    using Payload = std::pair<QList<services::SearchIndexItem>, QList<services::SearchIndexItem>>;
    QFuture<Payload> building = QtConcurrent::run([tracks = std::move(tracks), playlists = std::move(playlists)] {
        return Payload{trackItems(tracks), playlistItems(playlists)};
    });
    Payload payload = co_await building;
    if (!self || m_disposed || serial != m_indexSerial)
        co_return;
    // From here the worker handles the index before any later search.
    m_buildingPayload = false;
    QCoro::Task<> update = m_worker.updateIndex(std::move(payload.first), std::move(payload.second));
    co_await std::move(update);
    if (self && !m_disposed && serial == m_indexSerial)
        debounceSearch(m_query);
}

void SearchResultsController::debounceSearch(const QString &query)
{
    if (m_disposed)
        return;
    if (m_debounceTimer)
        m_debounceTimer->stop();
    if (query.trimmed().isEmpty()) {
        ++m_searchSerial; // a search still under way must not publish over the cleared results
        emitState({});
        return;
    }
    if (!m_debounceTimer) {
        m_debounceTimer = m_clock.createTimer();
        m_debounceTimer->setSingleShot(true);
        connect(m_debounceTimer.get(), &platform::Timer::timeout, this, [this] {
            // A search must not overtake the library it belongs to: while the index payload is
            // being built, the finished index runs the query instead.
            if (!m_buildingPayload)
                runSearch(m_query);
        });
    }
    m_debounceTimer->start(kDebounce);
}

QCoro::Task<> SearchResultsController::runSearch(QString query)
{
    const int serial = ++m_searchSerial;
    QPointer<SearchResultsController> self(this);
    const services::SearchResponse answer = co_await m_worker.search(query);
    if (!self)
        co_return;
    if (m_disposed || serial != m_searchSerial) {
        Q_EMIT searchDiscarded(query);
        co_return;
    }
    SearchResults results;
    results.tracks.reserve(answer.trackIds.size());
    for (const qint64 id : answer.trackIds) {
        if (const auto it = m_trackPositions.constFind(id); it != m_trackPositions.constEnd())
            results.tracks.push_back(m_tracks.at(*it));
    }
    for (const qint64 id : answer.playlistIds) {
        if (const auto it = m_playlistPositions.constFind(id); it != m_playlistPositions.constEnd())
            results.playlists.push_back(m_playlists.at(*it));
    }
    // Counts only: the query is the user's own text.
    qCDebug(lcSearch) << "Search answered:" << results.tracks.size() << "tracks," << results.playlists.size()
                      << "playlists";
    emitState(std::move(results));
    Q_EMIT searchCompleted(query);
}

void SearchResultsController::emitState(SearchResults next)
{
    if (next == m_state)
        return;
    SearchResults previous = std::exchange(m_state, std::move(next));
    // Listeners get their own copy: one that changes the state while being told of it must
    // not change what the listeners after it are told.
    const auto current = m_state;
    Q_EMIT stateChanged(current, previous);
}

void SearchResultsController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_debounceTimer)
        m_debounceTimer->stop();
    m_worker.dispose();
}

} // namespace ondrel::state
