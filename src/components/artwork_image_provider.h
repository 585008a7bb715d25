#pragma once

#include <QCache>
#include <QImage>
#include <QMutex>
#include <QQuickAsyncImageProvider>
#include <QThreadPool>

#include <memory>

namespace ondrel::components {

// "image://artwork/<radius>/<percent-encoded file path>": a cover decoded and scaled to the
// requested size on a worker thread, its corners rounded by <radius> pixels, and kept in an
// LRU cache of decoded thumbnails, so scrolling a track list never decodes on the UI thread.
// An unreadable file answers with an error (the thumbnail shows its placeholder).
//
// Threads: requestImageResponse runs on Qt's pixmap reader thread; decoding runs on the
// provider's own pool (two threads); the cache is shared under a mutex.
class ArtworkImageProvider : public QQuickAsyncImageProvider
{
public:
    static constexpr auto kProviderId = "artwork";
    // About 1,000 thumbnails of 44 px: many screens of rows to scroll back through, at a size
    // that keeps a large library's player within its memory budget.
    static constexpr qsizetype kCacheBytes = 8 * 1024 * 1024;

    ArtworkImageProvider();
    ~ArtworkImageProvider() override;

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // Decodes `path` scaled to fit `size` (the file's size when invalid), corners rounded.
    static QImage decode(const QString &path, const QSize &size, int radius);

    struct Cache
    {
        QMutex mutex;
        QCache<QString, QImage> images{kCacheBytes / 1024}; // cost in KiB
    };

private:
    std::shared_ptr<Cache> m_cache;
    QThreadPool m_pool;
};

} // namespace ondrel::components
