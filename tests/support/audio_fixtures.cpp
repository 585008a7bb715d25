/*
 * Makes small audio files and cover images for tests by running ffmpeg and espeak-ng. Tones and
 * speech differ only in the input they pass to the shared encoding step, which picks codec and
 * muxer from the file extension, attaches covers and tags, and runs ffmpeg. Cover images are
 * generated in the work directory on first use and reused afterwards. A tool that fails raises
 * std::runtime_error, while the corrupt fixture needs no tool at all.
 */
#include "audio_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace ondrel::test {

namespace {

void run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Merging stderr into stdout lets the exception text below include the tool's error messages.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(30000);
    // waitForFinished also returns false when the program could not start or 30 seconds have
    // passed. The exit code means something only after a normal exit, so the status is tested
    // first.
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString output = QString::fromUtf8(process.readAll()).right(2000);
        throw std::runtime_error((program + u" failed: "_s + arguments.join(u' ') + u"\n"_s + output).toStdString());
    }
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error((u"cannot read "_s + path).toStdString());
    return file.readAll();
}

// The FLAC picture block (big-endian fields) that Vorbis comments carry in base64.
QByteArray flacPictureBlock(quint32 type, const QByteArray &mime, const QByteArray &data)
{
    QByteArray block;
    const auto put32 = [&block](quint32 v) {
        char b[4];
        // Writes the four bytes in big-endian order on any host, so 3 becomes 00 00 00 03.
        qToBigEndian(v, b);
        block.append(b, 4);
    };
    put32(type);
    put32(static_cast<quint32>(mime.size()));
    block += mime;
    // With length zero no description bytes follow, and the width comes next. For "image/png" (9
    // bytes) the image data starts at offset 41: eight 4-byte fields plus the type name.
    put32(0);  // description length
    // Width and height must match the 16x16 size that imagePath asks ffmpeg for.
    put32(16); // width
    put32(16); // height
    put32(24); // colour depth
    put32(0);  // indexed colours
    put32(static_cast<quint32>(data.size()));
    block += data;
    return block;
}

// The ffmpeg arguments that decide the encoding, and the muxer name passed to -f so that the
// format does not depend on the file name.
struct Container
{
    QStringList codec;
    QString muxer;
};

// Matches lower-case names only, so encode lowers the suffix first. An unknown or empty extension
// throws.
Container containerFor(const QString &extension)
{
    if (extension == u"mp3")
        return {{u"-c:a"_s, u"libmp3lame"_s, u"-id3v2_version"_s, u"3"_s}, u"mp3"_s};
    if (extension == u"m4a")
        return {{u"-c:a"_s, u"aac"_s}, u"ipod"_s};
    // Shares the m4a muxer; only the codec differs.
    if (extension == u"alac")
        return {{u"-c:a"_s, u"alac"_s}, u"ipod"_s};
    if (extension == u"flac")
        return {{u"-c:a"_s, u"flac"_s}, u"flac"_s};
    if (extension == u"ogg")
        return {{u"-c:a"_s, u"libvorbis"_s}, u"ogg"_s};
    if (extension == u"wav")
        return {{u"-c:a"_s, u"pcm_s16le"_s}, u"wav"_s};
    // The aiff and adts muxers write no ID3v2 tag unless told to, so without this option the tags
    // would be lost.
    if (extension == u"aiff")
        return {{u"-c:a"_s, u"pcm_s16be"_s, u"-write_id3v2"_s, u"1"_s}, u"aiff"_s};
    if (extension == u"aac")
        return {{u"-c:a"_s, u"aac"_s, u"-write_id3v2"_s, u"1"_s}, u"adts"_s};
    throw std::runtime_error((u"no fixture container for ."_s + extension).toStdString());
}

} // namespace

AudioFixtures::AudioFixtures(QString workDir) : m_workDir(std::move(workDir)) {}

bool AudioFixtures::toolsAvailable()
{
    return !QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty()
           && !QStandardPaths::findExecutable(u"espeak-ng"_s).isEmpty();
}

// Each entry needs a branch in containerFor, and a new one that cannot hold a picture must also be
// excluded in supportsCover.
QStringList AudioFixtures::extensions()
{
    return {u"mp3"_s, u"m4a"_s, u"flac"_s, u"ogg"_s, u"wav"_s, u"aiff"_s, u"alac"_s, u"aac"_s};
}

bool AudioFixtures::supportsCover(const QString &extension)
{
    const QString e = extension.toLower();
    return e != u"wav" && e != u"aac";
}

QString AudioFixtures::imagePath(ImageFormat format) const
{
    const QString path =
        QDir(m_workDir).filePath(format == ImageFormat::Png ? u"fixture_cover.png"_s : u"fixture_cover.jpg"_s);
    // An existing file is reused, so ffmpeg runs at most once per format while the work directory
    // keeps its images.
    if (!QFileInfo::exists(path)) {
        const QString colour = format == ImageFormat::Png ? u"red"_s : u"blue"_s;
        run(u"ffmpeg"_s, {u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                          u"color=c="_s + colour + u":s=16x16"_s, u"-frames:v"_s, u"1"_s, u"-c:v"_s,
                          format == ImageFormat::Png ? u"png"_s : u"mjpeg"_s, path});
    }
    return path;
}

QByteArray AudioFixtures::imageBytes(ImageFormat format) const { return readAll(imagePath(format)); }

void AudioFixtures::encode(const QStringList &input, const QString &path, const Tags &tags, const QList<Cover> &covers,
                           int channels) const
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (!covers.isEmpty() && !supportsCover(extension))
        throw std::runtime_error((u"fixtures cannot embed a cover in ."_s + extension).toStdString());
    if (covers.size() > 1 && extension == u"ogg")
        throw std::runtime_error("fixtures embed at most one picture in .ogg");
    const Container container = containerFor(extension);
    QDir().mkpath(QFileInfo(path).absolutePath());

    QStringList args{u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s};
    args += input;
    // Ogg takes its picture as a metadata field further down; the other formats get each cover as
    // an extra input and video stream.
    const bool pictureStreams = !covers.isEmpty() && extension != u"ogg";
    if (pictureStreams) {
        for (const Cover &cover : covers)
            args += {u"-i"_s, imagePath(cover.format)};
        // Once any -map is given ffmpeg stops choosing streams itself, so the audio must be mapped
        // explicitly.
        args += {u"-map"_s, u"0:a"_s};
        for (int i = 0; i < covers.size(); ++i) {
            const QString stream = u"v:"_s + QString::number(i);
            // Input 0 is the audio, so cover i is input i + 1: the second cover (i = 1) comes from
            // input 2 and becomes output stream v:1.
            args += {u"-map"_s, QString::number(i + 1) + u":v"_s};
            // ffmpeg reads the picture type from this stream comment.
            args += {u"-metadata:s:"_s + stream,
                     u"comment="_s + (covers[i].frontCover ? u"Cover (front)"_s : u"Cover (back)"_s)};
            args += {u"-disposition:"_s + stream, u"attached_pic"_s};
        }
        // Copying embeds the image bytes as generated instead of encoding them again.
        args += {u"-c:v"_s, u"copy"_s};
    }
    args += container.codec;
    args += {u"-ac"_s, QString::number(channels), u"-ar"_s, u"44100"_s};
    if (tags.title)
        args += {u"-metadata"_s, u"title="_s + *tags.title};
    if (tags.artist)
        args += {u"-metadata"_s, u"artist="_s + *tags.artist};
    if (tags.album)
        args += {u"-metadata"_s, u"album="_s + *tags.album};
    if (tags.albumArtist)
        args += {u"-metadata"_s, u"album_artist="_s + *tags.albumArtist};
    if (tags.track)
        args += {u"-metadata"_s, u"track="_s + *tags.track};
    if (!covers.isEmpty() && extension == u"ogg") {
        for (const Cover &cover : covers) {
            const QByteArray mime = cover.format == ImageFormat::Png ? "image/png" : "image/jpeg";
            // Picture types 3 and 4 mean front and back cover, matching the stream comments used
            // for the other formats.
            const QByteArray block = flacPictureBlock(cover.frontCover ? 3 : 4, mime, imageBytes(cover.format));
            args += {u"-metadata"_s, u"METADATA_BLOCK_PICTURE="_s + QString::fromLatin1(block.toBase64())};
        }
    }
    // The output path goes last because ffmpeg applies options to the file that follows them.
    args += {u"-f"_s, container.muxer, path};
    run(u"ffmpeg"_s, args);
}

void AudioFixtures::makeTone(const QString &path, double seconds, const Tags &tags, const QList<Cover> &covers,
                             const Tone &tone) const
{
    // lavfi generates the sound, so no input file is needed. A 440 Hz tone of 2 seconds gives
    // "sine=frequency=440:sample_rate=44100:duration=2".
    encode({u"-f"_s, u"lavfi"_s, u"-i"_s,
            u"sine=frequency="_s + QString::number(tone.frequencyHz) + u":sample_rate=44100:duration="_s
                + QString::number(seconds)},
           path, tags, covers, tone.channels);
}

void AudioFixtures::makeSpeech(const QString &path, const QString &text, const Tags &tags) const
{
    // The intermediate file has a fixed name and each call overwrites it, so calls sharing a work
    // directory must not overlap.
    const QString speech = QDir(m_workDir).filePath(u"fixture_speech.wav"_s);
    run(u"espeak-ng"_s, {u"-w"_s, speech, text});
    encode({u"-i"_s, speech}, path, tags, {});
}

void AudioFixtures::makeCorrupt(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error((u"cannot write "_s + path).toStdString());
    // 40 copies of a 50-byte line make 2000 bytes, so the file is not empty but holds no audio
    // data.
    file.write(QByteArray("this is not audio, only text under an audio name.\n").repeated(40));
}

} // namespace ondrel::test
