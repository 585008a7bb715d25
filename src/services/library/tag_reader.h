#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <stdexcept>

namespace ondrel::services {

// What an embedded picture shows; the numbering is ID3v2's APIC (also FLAC's), so codes
// without a name here pass through unchanged.
enum class PictureType : int { Other = 0, FrontCover = 3, BackCover = 4 };

// The image format of a picture, from its MIME type (MP4: its cover-art format).
enum class ImageType { Png, Jpeg, Gif, Bmp, Tiff };

struct EmbeddedPicture
{
    PictureType type = PictureType::Other;
    std::optional<ImageType> imageType; // nullopt when the tag names none or an unknown one
    QByteArray data;

    bool operator==(const EmbeddedPicture &) const = default;
};

// The fields of one audio file that the library uses. Text is as the tag gives it (no
// trimming, no mojibake repair: see TextRepair), cut to TagReader::kMaxTextLength and made
// valid UTF-16; pictures larger than TagReader::kMaxPictureBytes are left out.
struct AudioTag
{
    std::optional<QString> title;
    std::optional<QString> artist; // the track artist
    std::optional<qint64> durationMs;
    QList<EmbeddedPicture> pictures; // in tag order
    std::optional<QString> album;
    std::optional<QString> albumArtist;
    std::optional<int> trackNumber; // the number before any "/total"; none unless 1 or more

    bool operator==(const AudioTag &) const = default;
};

// A file the reader could not read. `path` is the absolute path that was asked for.
class TagReadError : public std::runtime_error
{
public:
    enum class Reason {
        NotFound,             // no such regular file
        UnsupportedExtension, // not one of the audio extensions
        Unreadable,           // TagLib (or the ADTS scan) rejected the content
    };
    TagReadError(Reason reason, const QString &path, const QString &message);
    Reason reason() const { return m_reason; }
    QString path() const { return m_path; }

private:
    Reason m_reason;
    QString m_path;
};

// Reads title, artist, album, album artist, track number, duration and pictures with TagLib, choosing the TagLib class by
// the extension (case-insensitive): .mp3 MPEG, .m4a and .alac MP4, .flac FLAC, .ogg Ogg
// Vorbis (then Opus, then Ogg FLAC), .wav RIFF WAV (INFO and ID3v2), .aiff RIFF AIFF.
// TagLib 1.13 cannot parse ADTS, so .aac is measured by walking its ADTS frame headers
// and only a leading ID3v2 tag gives its text and pictures.
//
// Every readable file gives a record, also one without any tag (then only the duration is
// set). Every text passes TextRepair::sanitized, once, here: what the library compares with
// a stored text is what storing it gives back. Anything TagLib cannot read (a missing file, a corrupt file with an audio
// extension, an unknown extension) throws TagReadError; TagLib itself never throws and is
// never left to crash on such input.
//
// Thread safety: stateless and reentrant; each call opens its own TagLib file object, so
// scan workers may call it concurrently for different files. No Qt GUI types.
class TagReader
{
public:
    // A crafted tag can hold a text or a picture of hundreds of megabytes. Texts are cut to
    // this many UTF-16 code units (never inside a surrogate pair)...
    static constexpr qsizetype kMaxTextLength = 1000;
    // ...and larger pictures are skipped as if absent (a real cover is a few hundred KB).
    static constexpr qsizetype kMaxPictureBytes = 20 * 1024 * 1024;
    static const QStringList &audioExtensions(); // ".mp3", ".m4a", ... in lower case
    // True when the file name's extension, in lower case, is an audio extension.
    static bool isAudioFile(const QString &path);
    // The extension without its dot, in lower case ("mp3"); empty without one.
    static QString formatOf(const QString &path);
    // A track number as tags write it ("7", "07", "7/12", " 7 of 12"): the leading number
    // after white space; none when there is none or it is 0 or too large.
    static std::optional<int> parseTrackNumber(QStringView text);

    AudioTag read(const QString &absolutePath) const;

    // Every text field of the file's tags under TagLib's unified names ("TITLE", "ALBUM",
    // "ALBUMARTIST", "TRACKNUMBER", ...), in name order; several values of one field are
    // joined by "; ". The same file classes, text rules and errors as read(); an .aac file
    // gives the title and artist of its leading ID3v2 tag.
    QList<std::pair<QString, QString>> readProperties(const QString &absolutePath) const;
};

} // namespace ondrel::services
