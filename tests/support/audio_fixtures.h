#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ondrel::test {

// The sine of a tone made by AudioFixtures::makeTone.
struct Tone
{
    double frequencyHz = 440;
    int channels = 1;
};

// Real audio files for tests, made at test time with ffmpeg (tones, tags, covers) and
// espeak-ng (speech). Nothing binary is checked in. Every call writes one file and throws
// std::runtime_error with the tool's output when the tool fails.
//
// Covers: mp3, m4a, alac, flac, aiff as attached pictures; ogg as a base64
// METADATA_BLOCK_PICTURE comment (ffmpeg refuses a picture stream there; one picture
// only, as ffmpeg keeps one value per comment name). WAV and ADTS
// .aac take none (supportsCover() is false): ADTS would mix image bytes into the audio.
class AudioFixtures
{
public:
    enum class ImageFormat { Png, Jpeg };

    struct Cover
    {
        ImageFormat format = ImageFormat::Png;
        bool frontCover = true; // false: "Cover (back)"
    };

    struct Tags
    {
        std::optional<QString> title;
        std::optional<QString> artist;
        std::optional<QString> album;
        std::optional<QString> albumArtist;
        std::optional<QString> track; // as written: "3", "3/12"
    };

    // `workDir` holds the intermediate images; usually the test's TempDir.
    explicit AudioFixtures(QString workDir);

    // ffmpeg and espeak-ng are on PATH.
    static bool toolsAvailable();
    // The eight audio extensions without the dot, lower case.
    static QStringList extensions();
    static bool supportsCover(const QString &extension);

    // A sine tone of `seconds` (44.1 kHz), encoded by the path's extension (any case), with the
    // given tags and embedded pictures in order. The one tone generator of the tests.
    void makeTone(const QString &path, double seconds, const Tags &tags = {}, const QList<Cover> &covers = {},
                  const Tone &tone = {}) const;
    // Spoken `text` (espeak-ng), then encoded like makeTone.
    void makeSpeech(const QString &path, const QString &text, const Tags &tags = {}) const;
    // Text bytes under an audio extension: no decoder accepts them.
    static void makeCorrupt(const QString &path);

    // The exact bytes that makeTone embeds for a cover of this format (a small solid image).
    QByteArray imageBytes(ImageFormat format) const;

private:
    QString imagePath(ImageFormat format) const;
    void encode(const QStringList &input, const QString &path, const Tags &tags, const QList<Cover> &covers,
                int channels = 1) const;

    QString m_workDir;
};

} // namespace ondrel::test
