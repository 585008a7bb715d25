#include "artwork_image_provider.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRunnable>
#include <QUrl>

namespace ondrel::components {

namespace {

class ArtworkResponse final : public QQuickImageResponse, public QRunnable
{
public:
    ArtworkResponse(std::shared_ptr<ArtworkImageProvider::Cache> cache, QString path, QSize size, int radius)
        : m_cache(std::move(cache)), m_path(std::move(path)), m_size(size), m_radius(radius)
    {
        setAutoDelete(false); // the pixmap reader deletes the response
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return m_image.isNull() ? nullptr : QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }

    void run() override
    {
        const QString key = m_path + QLatin1Char('|') + QString::number(m_size.width()) + QLatin1Char('x')
                            + QString::number(m_size.height()) + QLatin1Char('|') + QString::number(m_radius);
        {
            QMutexLocker lock(&m_cache->mutex);
            if (const QImage *hit = m_cache->images.object(key))
                m_image = *hit;
        }
        if (m_image.isNull()) {
            m_image = ArtworkImageProvider::decode(m_path, m_size, m_radius);
            if (!m_image.isNull()) {
                QMutexLocker lock(&m_cache->mutex);
                m_cache->images.insert(key, new QImage(m_image), std::max<qsizetype>(1, m_image.sizeInBytes() / 1024));
            }
        }
        if (m_image.isNull())
            m_error = QStringLiteral("Cannot decode ") + m_path;
        Q_EMIT finished();
    }

private:
    std::shared_ptr<ArtworkImageProvider::Cache> m_cache;
    QString m_path;
    QSize m_size;
    int m_radius;
    QImage m_image;
    QString m_error;
};

} // namespace

ArtworkImageProvider::ArtworkImageProvider() : m_cache(std::make_shared<Cache>()) { m_pool.setMaxThreadCount(2); }

ArtworkImageProvider::~ArtworkImageProvider() { m_pool.waitForDone(); }

QQuickImageResponse *ArtworkImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    const int radius = slash > 0 ? id.left(slash).toInt() : 0;
    const QString path = QUrl::fromPercentEncoding(id.mid(slash + 1).toUtf8());
    auto *response = new ArtworkResponse(m_cache, path, requestedSize, radius);
    m_pool.start(response);
    return response;
}

QImage ArtworkImageProvider::decode(const QString &path, const QSize &size, int radius)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize source = reader.size();
    QSize target = size;
    if (target.width() <= 0 && target.height() <= 0)
        target = source;
    else if (target.width() <= 0)
        target.setWidth(target.height());
    else if (target.height() <= 0)
        target.setHeight(target.width());
    // Covers are shown square, cropped to fill; the reader scales while decoding where the
    // format allows (JPEG), which keeps large covers cheap.
    if (source.isValid() && target.isValid()) {
        const QSize scaled = source.scaled(target, Qt::KeepAspectRatioByExpanding);
        reader.setScaledSize(scaled);
        reader.setScaledClipRect(QRect((scaled.width() - target.width()) / 2, (scaled.height() - target.height()) / 2,
                                       target.width(), target.height()));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (target.isValid() && image.size() != target)
        image = image.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    if (radius <= 0)
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage rounded(image.size(), QImage::Format_ARGB32_Premultiplied);
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(image.size())), radius, radius);
    painter.setClipPath(clip);
    painter.drawImage(0, 0, image);
    painter.end();
    return rounded;
}

} // namespace ondrel::components
