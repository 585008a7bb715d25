#pragma once

#include "services/search/fuzzy_search.h"

#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QCoroTask>

#include <map>

class QThread;

namespace ondrel::services {

// One entry of the search index as the application sends it: an id and the text to match
// (a track's title, artist, album and album artist, spaced; a playlist's name).
struct SearchIndexItem
{
    qint64 id = 0;
    QString text;
    bool operator==(const SearchIndexItem &) const = default;
};

// The answer to one search: matching ids in index order.
struct SearchResponse
{
    QList<qint64> trackIds;
    QList<qint64> playlistIds;
    bool operator==(const SearchResponse &) const = default;
};

// The worker-thread half: owns the token index and answers messages strictly in arrival
// order. Lives on the search thread; reached only through queued calls.
class SearchIndexWorker : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Replaces the whole index, then answers indexDone(requestId).
    Q_INVOKABLE void index(int requestId, const QList<ondrel::services::SearchIndexItem> &tracks,
                           const QList<ondrel::services::SearchIndexItem> &playlists);
    // Answers searchResult(requestId, ...) with the matches of the trimmed query.
    Q_INVOKABLE void search(int requestId, const QString &query);

Q_SIGNALS:
    void indexDone(int requestId);
    void searchResult(int requestId, const QList<qint64> &trackIds, const QList<qint64> &playlistIds);

private:
    FuzzyIndex m_tracks;
    FuzzyIndex m_playlists;
};

// The application half of search: starts one long-lived search thread on first use, sends it
// index updates and queries with request ids, and completes each request when its answer
// arrives. UI thread only. dispose() answers everything still pending (searches with empty
// lists) and stops the thread; it also runs on destruction.
class SearchWorker : public QObject
{
    Q_OBJECT
public:
    explicit SearchWorker(QObject *parent = nullptr);
    ~SearchWorker() override;

    QCoro::Task<> updateIndex(QList<SearchIndexItem> tracks, QList<SearchIndexItem> playlists);
    QCoro::Task<SearchResponse> search(QString query);
    void dispose();

    bool isStarted() const { return m_thread != nullptr; }
    int pendingCount() const { return int(m_pendingSearches.size() + m_pendingIndexes.size()); }

private:
    void ensureStarted();
    void onIndexDone(int requestId);
    void onSearchResult(int requestId, const QList<qint64> &trackIds, const QList<qint64> &playlistIds);

    QThread *m_thread = nullptr;
    SearchIndexWorker *m_worker = nullptr;
    int m_nextRequestId = 0;
    bool m_disposed = false;
    std::map<int, QPromise<SearchResponse>> m_pendingSearches;
    std::map<int, QPromise<void>> m_pendingIndexes;
};

} // namespace ondrel::services

Q_DECLARE_METATYPE(ondrel::services::SearchIndexItem)
