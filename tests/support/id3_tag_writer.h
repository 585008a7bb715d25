#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace ondrel::test {

// Writes ID3v2 frames into an existing MPEG file with TagLib, for tags that ffmpeg cannot
// make: texts far beyond a command line's limit, texts that are not valid UTF-16 (a lone
// surrogate), pictures of any size. Texts are written as UTF-16 frames with their code units
// exactly as given. Throws std::runtime_error when TagLib cannot open or save the file.
class Id3TagWriter
{
public:
    struct Picture
    {
        int type = 3; // front cover
        QByteArray mimeType = "image/png";
        QByteArray data;
    };

    struct Frames
    {
        std::optional<QString> title;
        std::optional<QString> artist;
        QList<Picture> pictures;
    };

    // Replaces the file's ID3v2 tag with one holding these frames.
    static void write(const QString &mp3Path, const Frames &frames);
};

} // namespace ondrel::test
