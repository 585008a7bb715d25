/*
 * Runs fuzzy search on its own thread and gives the application awaitable calls. Each request
 * takes a fresh id, stores a promise under it and posts a queued call to the worker; the worker's
 * signal brings the id back, and the matching handler completes the promise. Posted calls run in
 * order, so a search sent after an index update sees the new index. The pending maps stay with the
 * application half, while the two token indexes are used only from the posted calls.
 */
#include "search_worker.h"

#include <QThread>
#include <QCoroFuture>

namespace ondrel::services {

void SearchIndexWorker::index(int requestId, const QList<SearchIndexItem> &tracks,
                              const QList<SearchIndexItem> &playlists)
{
    const auto build = [](FuzzyIndex &target, const QList<SearchIndexItem> &items) {
        target.clear();
        // The items are captured by reference and their texts passed as views; this holds because
        // addAll blocks until every chunk is merged.
        target.addAll(items.size(), [&items](qsizetype i) { return FuzzyIndex::Item{items[i].id, items[i].text}; });
    };
    build(m_tracks, tracks);
    build(m_playlists, playlists);
    Q_EMIT indexDone(requestId);
}

void SearchIndexWorker::search(int requestId, const QString &query)
{
    const QStringList tokens = tokenize(normalizeText(query.trimmed()));
    // Without this exit a query such as "-", which has no letters or digits, would match every
    // entry, since an index treats an empty token list as matching all.
    if (tokens.isEmpty()) {
        Q_EMIT searchResult(requestId, {}, {});
        return;
    }
    Q_EMIT searchResult(requestId, m_tracks.matchingIds(tokens), m_playlists.matchingIds(tokens));
}

SearchWorker::SearchWorker(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<SearchIndexItem>();
    qRegisterMetaType<QList<SearchIndexItem>>();
}

SearchWorker::~SearchWorker() { dispose(); }

void SearchWorker::ensureStarted()
{
    // After dispose() no new thread may start, so callers must check m_disposed before they use
    // m_worker.
    if (m_thread || m_disposed)
        return;
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("search"));
    // Created without a parent, because Qt does not move an object that has one to another thread.
    // Its deletion is therefore tied to the thread's finished signal.
    m_worker = new SearchIndexWorker;
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &SearchIndexWorker::indexDone, this, &SearchWorker::onIndexDone, Qt::QueuedConnection);
    connect(m_worker, &SearchIndexWorker::searchResult, this, &SearchWorker::onSearchResult, Qt::QueuedConnection);
    m_thread->start();
}

QCoro::Task<> SearchWorker::updateIndex(QList<SearchIndexItem> tracks, QList<SearchIndexItem> playlists)
{
    ensureStarted();
    if (m_disposed)
        co_return;
    const int requestId = ++m_nextRequestId;
    // The promise is stored before the call is posted, so the answer always finds its entry.
    QPromise<void> &promise = m_pendingIndexes[requestId];
    promise.start();
    QFuture<void> done = promise.future();
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, requestId, tracks = std::move(tracks), playlists = std::move(playlists)] {
            worker->index(requestId, tracks, playlists);
        },
        Qt::QueuedConnection);
    co_await done;
}

QCoro::Task<SearchResponse> SearchWorker::search(QString query)
{
    ensureStarted();
    if (m_disposed)
        co_return SearchResponse{};
    const int requestId = ++m_nextRequestId;
    QPromise<SearchResponse> &promise = m_pendingSearches[requestId];
    promise.start();
    QFuture<SearchResponse> answer = promise.future();
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, requestId, query] { worker->search(requestId, query); }, Qt::QueuedConnection);
    co_return co_await answer;
}

void SearchWorker::onIndexDone(int requestId)
{
    auto it = m_pendingIndexes.find(requestId);
    if (it == m_pendingIndexes.end())
        return;
    // The promise leaves the map before it is finished, so code that resumes on completion no
    // longer sees this request as pending.
    QPromise<void> promise = std::move(it->second);
    m_pendingIndexes.erase(it);
    promise.finish();
}

void SearchWorker::onSearchResult(int requestId, const QList<qint64> &trackIds, const QList<qint64> &playlistIds)
{
    auto it = m_pendingSearches.find(requestId);
    // An answer that was already queued when dispose() emptied the map ends here.
    if (it == m_pendingSearches.end())
        return;
    QPromise<SearchResponse> promise = std::move(it->second);
    m_pendingSearches.erase(it);
    promise.addResult(SearchResponse{trackIds, playlistIds});
    promise.finish();
}

void SearchWorker::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    for (auto &[id, promise] : m_pendingSearches) {
        promise.addResult(SearchResponse{});
        promise.finish();
    }
    m_pendingSearches.clear();
    for (auto &[id, promise] : m_pendingIndexes)
        promise.finish();
    m_pendingIndexes.clear();
    if (m_thread) {
        m_thread->quit();
        // Blocks until a request that is still running on the worker has ended.
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
        m_worker = nullptr;
    }
}

} // namespace ondrel::services
