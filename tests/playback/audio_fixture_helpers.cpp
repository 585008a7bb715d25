/*
 * Makes the damaged input and measures the recorded output of the playback tests. One function
 * fills a file with a fixed byte pattern; the other walks the chunks of a WAV file and averages
 * the squares of its samples. The walk needs the fmt chunk before the data chunk, because it picks
 * up the sample format on the way.
 */
#include "audio_fixture_helpers.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace ondrel::test {

QString makeCorruptAudio(const QString &folder, const QString &fileName)
{
    const QString path = QDir(folder).filePath(fileName);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray junk;
    for (int i = 0; i < 8192; ++i)
        junk.append(char((i * 7919 + 13) % 251));
    file.write(junk);
    return path;
}

double wavRms(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wav = file.readAll();
    if (wav.size() < 12 || !wav.startsWith("RIFF"))
        return -1;
    int format = 0, bits = 0;
    qsizetype offset = 12;
    while (offset + 8 <= wav.size()) {
        const QByteArray id = wav.mid(offset, 4);
        quint32 size = qFromLittleEndian<quint32>(wav.constData() + offset + 4);
        const qsizetype body = offset + 8;
        if (id == "fmt ") {
            format = qFromLittleEndian<quint16>(wav.constData() + body);
            bits = qFromLittleEndian<quint16>(wav.constData() + body + 14);
            if (format == 0xFFFE && size >= 26) // WAVE_FORMAT_EXTENSIBLE: the sub-format's first word
                format = qFromLittleEndian<quint16>(wav.constData() + body + 24);
        } else if (id == "data") {
            // A size that is 0, all ones or too large for the file takes the samples up to the end
            // of the file.
            const qsizetype end =
                (size == 0 || size == 0xFFFFFFFFu || body + size > wav.size()) ? wav.size() : body + size;
            double sum = 0;
            qsizetype count = 0;
            // A data chunk met before a fmt chunk has format 0, so the first round returns -1
            // instead of stepping by 0 bytes for ever.
            for (qsizetype p = body; p + bits / 8 <= end; p += bits / 8, ++count) {
                double v = 0;
                if (format == 1 && bits == 16) {
                    v = qFromLittleEndian<qint16>(wav.constData() + p) / 32768.0;
                } else if (format == 3 && bits == 32) {
                    float f;
                    std::memcpy(&f, wav.constData() + p, 4);
                    v = f;
                } else {
                    return -1;
                }
                sum += v * v;
            }
            return count ? std::sqrt(sum / double(count)) : 0.0;
        }
        // Chunks are padded to an even length: a size of 5 takes 6 bytes.
        offset = body + size + (size & 1);
    }
    return -1;
}

} // namespace ondrel::test
