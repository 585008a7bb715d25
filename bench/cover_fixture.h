#pragma once

// Cover images for the benchmark libraries, written at setup. Two sets:
// - flat: 500 flat-colour 300 x 300 JPEGs (about 2 KB each), each shared by many tracks: they
//   decode in no time and a cache holds them all, which flatters the figures;
// - distinct: thousands of distinct photo-like 300 x 300 JPEGs of 20-60 KB (gradients,
//   shapes and film grain), as the embedded covers of a user's library are.
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QtConcurrent>

#include <atomic>
#include <numeric>
#include <random>

namespace ondrel::bench {

enum class CoverSet { Flat, Distinct };

struct CoverFiles
{
    int count = 0;
    qint64 bytes = 0;
};

inline QString coverFileName(int index) { return QStringLiteral("c%1.jpg").arg(index); }

// One photo-like cover: its own colours, a few soft shapes and grain. Same index, same image.
inline QImage distinctCover(int index)
{
    std::mt19937 random(20260101u + unsigned(index));
    const auto uniform = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    QImage image(300, 300, QImage::Format_RGB32);
    QLinearGradient background(0, 0, uniform(100, 300), 300);
    background.setColorAt(0, QColor::fromHsv(uniform(0, 359), uniform(60, 220), uniform(60, 240)));
    background.setColorAt(1, QColor::fromHsv(uniform(0, 359), uniform(60, 220), uniform(20, 200)));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(image.rect(), background);
    painter.setPen(Qt::NoPen);
    for (int s = 0, shapes = uniform(4, 9); s < shapes; ++s) {
        QColor colour = QColor::fromHsv(uniform(0, 359), uniform(40, 255), uniform(40, 255), uniform(70, 200));
        painter.setBrush(colour);
        const QRectF r(uniform(-60, 260), uniform(-60, 260), uniform(30, 200), uniform(30, 200));
        if (s % 2)
            painter.drawEllipse(r);
        else
            painter.drawRect(r);
    }
    painter.end();
    const int grain = uniform(8, 40); // from a clean scan to a grainy photograph
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = uniform(-grain, grain);
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + n, 255), qBound(0, qGreen(p) + n, 255), qBound(0, qBlue(p) + n, 255));
        }
    }
    return image;
}

// Writes the set's covers (named by coverFileName) into `dir`; `count` is used by the distinct
// set (the flat set always has 500). Distinct covers are made on all cores.
inline CoverFiles writeCovers(const QString &dir, CoverSet set, int count)
{
    QDir().mkpath(dir);
    const int n = set == CoverSet::Flat ? 500 : count;
    std::atomic<qint64> bytes{0};
    QList<int> indexes(n);
    std::iota(indexes.begin(), indexes.end(), 0);
    QtConcurrent::blockingMap(indexes, [&](int c) {
        QImage image;
        if (set == CoverSet::Flat) {
            image = QImage(300, 300, QImage::Format_RGB32);
            image.fill(QColor::fromHsv((c * 37) % 360, 150, 200));
        } else {
            image = distinctCover(c);
        }
        const QString file = QDir(dir).filePath(coverFileName(c));
        image.save(file, "JPEG", set == CoverSet::Flat ? -1 : 90);
        bytes += QFileInfo(file).size();
    });
    return {n, bytes.load()};
}

} // namespace ondrel::bench
