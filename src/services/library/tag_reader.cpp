/*
 * Turns an audio file into an AudioTag, or into a list of name and text pairs, and reports failure
 * as TagReadError. The public calls check the extension, build a Source that vets the path, then
 * pick a TagLib class from the format string. Files reach TagLib through open(), which yields an
 * empty OpenFile when the content is not real audio; only .aac takes its own route, where the
 * frame headers are walked by hand. Text leaves TagLib through toQString() and pictures through
 * withinPictureLimit() and toBytes(), so the size limits sit in one place. Results are copies, so
 * they stay valid after the TagLib file and its stream are gone.
 */
#include "services/library/tag_reader.h"

#include "platform/native_file_name.h"
#include "services/library/text_repair.h"

#include <QFile>
#include <QFileInfo>

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <array>
#include <memory>

#include <type_traits>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ondrel::services {

// what() reads "message: path" in UTF-8, while the path is also kept apart so that callers need
// not parse it back out of the text.
TagReadError::TagReadError(Reason reason, const QString &path, const QString &message)
    : std::runtime_error((message + QStringLiteral(": ") + path).toStdString()), m_reason(reason), m_path(path)
{}

namespace {

using Reason = TagReadError::Reason;

// TagLib wants the platform's own file-name type.
class NativeName
{
public:
    explicit NativeName(const QString &path)
#ifdef Q_OS_WIN
        : m_path(path)
#else
        : m_bytes(platform::NativeFileName::encode(path))
#endif
    {}
    // The pointer leads into this object's own member, so it is valid only while the NativeName
    // lives. The temporary in Source::stream() lasts until the end of the full expression, which
    // covers the FileStream constructor.
    operator TagLib::FileName() const
    {
#ifdef Q_OS_WIN
        return reinterpret_cast<const wchar_t *>(m_path.utf16());
#else
        return m_bytes.constData();
#endif
    }

private:
#ifdef Q_OS_WIN
    QString m_path;
#else
    QByteArray m_bytes;
#endif
};

// The file being read, checked once to be a regular file. On POSIX it is opened once (without
// blocking on a named pipe) and every TagLib object reads through its own duplicate of that
// descriptor, so the path is looked up a single time.
class Source
{
public:
    explicit Source(const QString &path) : m_path(path)
    {
#ifdef Q_OS_WIN
        if (!QFileInfo(path).isFile())
            throw TagReadError(Reason::NotFound, path, QStringLiteral("No such file"));
#else
        const QByteArray native = platform::NativeFileName::encode(path);
        // O_NONBLOCK keeps open() from waiting for a writer when the path is a named pipe; the
        // fstat() below then turns the pipe away. O_NOCTTY stops a terminal device from becoming
        // the controlling terminal.
        m_fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        struct stat status;
        if (m_fd >= 0) {
            // The check runs on the open descriptor, not on the path, so it describes the very
            // file that will be read. The descriptor is closed by hand before the throw because
            // the destructor does not run for an object whose constructor throws.
            if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
                ::close(m_fd);
                throw TagReadError(Reason::NotFound, path, QStringLiteral("No such file"));
            }
        } else if (::stat(native.constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
            // Reached when open() failed and the path is missing or is not a regular file. A
            // regular file that merely refused to open passes through with m_fd still -1.
            throw TagReadError(Reason::NotFound, path, QStringLiteral("No such file"));
        }
        // A file that exists but cannot be opened (no permission) fails in TagLib below, as
        // unreadable.
#endif
    }
    ~Source()
    {
#ifndef Q_OS_WIN
        if (m_fd >= 0)
            ::close(m_fd);
#endif
    }
    // A copy would close the same descriptor a second time.
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;

    const QString &path() const { return m_path; }

    // A new read-only stream over the file, from its start.
    std::unique_ptr<TagLib::FileStream> stream() const
    {
#ifndef Q_OS_WIN
        if (m_fd >= 0) {
            // TagLib closes the descriptor it is given, so it gets a duplicate and m_fd stays open
            // for the next stream. Duplicates share one file offset, hence the rewind: without it
            // a second attempt, such as Opus after Vorbis, would start where the first one
            // stopped. For the same reason two streams of one Source must not be read in turns.
            const int copy = ::dup(m_fd);
            if (copy >= 0) {
                ::lseek(copy, 0, SEEK_SET);
                auto stream = std::make_unique<TagLib::FileStream>(copy, true);
                if (stream->isOpen())
                    return stream; // closes the copy
                ::close(copy);
            }
        }
#endif
        // Opens by path when there is no descriptor to duplicate or the duplicate could not be
        // used. The stream may then be closed, which surfaces in open() as an invalid file.
        return std::make_unique<TagLib::FileStream>(NativeName(m_path), true);
    }

private:
    QString m_path;
#ifndef Q_OS_WIN
    // -1 means no descriptor: stream() goes by path and the destructor has nothing to close.
    int m_fd = -1;
#endif
};

// A text of a tag as every caller gets it: at most kMaxTextLength code units, cut before a
// surrogate pair rather than inside it, then sanitised. Only the part that is kept is
// converted (TagLib holds UTF-16 code units).
QString toQString(const TagLib::String &s)
{
    constexpr qsizetype kMax = TagReader::kMaxTextLength;
    // One unit more than the limit is taken so that the cut below can see both sides of it. With
    // 1200 units, 1001 are converted; if units 999 and 1000 (counted from 0) form a pair, the text
    // is cut to 999, otherwise to 1000.
    QString text = qsizetype(s.size()) > kMax ? QString::fromStdWString(s.substr(0, unsigned(kMax) + 1).toWString())
                                              : QString::fromStdWString(s.toWString());
    if (text.size() > kMax)
        text.truncate(text.at(kMax - 1).isHighSurrogate() && text.at(kMax).isLowSurrogate() ? kMax - 1 : kMax);
    // Runs after the cut, so the text that is checked for lone surrogates is the one that is
    // returned.
    return TextRepair::sanitized(std::move(text));
}

// The limit is inclusive: 20971520 bytes pass, one more does not. Callers test it before
// toBytes(), so an oversized picture is never copied into a QByteArray.
bool withinPictureLimit(const TagLib::ByteVector &data)
{
    return qsizetype(data.size()) <= TagReader::kMaxPictureBytes;
}

// Makes a deep copy, which the result needs because the TagLib buffer goes away with its file.
QByteArray toBytes(const TagLib::ByteVector &v) { return QByteArray(v.data(), static_cast<qsizetype>(v.size())); }

// Accepts bare names beside full MIME types and ignores case and outer white space, so "
// IMAGE/JPG" and "jpeg" both give Jpeg.
std::optional<ImageType> imageTypeFromMime(const TagLib::String &mime)
{
    const QString m = toQString(mime).trimmed().toLower();
    if (m == u"image/png" || m == u"png")
        return ImageType::Png;
    if (m == u"image/jpeg" || m == u"image/jpg" || m == u"jpeg" || m == u"jpg")
        return ImageType::Jpeg;
    if (m == u"image/gif" || m == u"gif")
        return ImageType::Gif;
    if (m == u"image/bmp" || m == u"image/x-ms-bmp" || m == u"bmp")
        return ImageType::Bmp;
    if (m == u"image/tiff" || m == u"tiff")
        return ImageType::Tiff;
    // An unknown type does not drop the picture; callers append it with an empty imageType.
    return std::nullopt;
}

void addId3Pictures(TagLib::ID3v2::Tag *tag, QList<EmbeddedPicture> &out)
{
    if (tag == nullptr)
        return;
    const auto &frames = tag->frameListMap();
    const auto it = frames.find("APIC");
    if (it == frames.end())
        return;
    for (TagLib::ID3v2::Frame *frame : it->second) {
        // The frame map is keyed by ID alone and hands out base-class pointers, so the cast
        // confirms the class before picture data is read. A frame of another class is skipped.
        const auto *apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(frame);
        if (apic == nullptr || !withinPictureLimit(apic->picture()))
            continue;
        out.append(
            {static_cast<PictureType>(apic->type()), imageTypeFromMime(apic->mimeType()), toBytes(apic->picture())});
    }
}

void addFlacPictures(const TagLib::List<TagLib::FLAC::Picture *> &pictures, QList<EmbeddedPicture> &out)
{
    for (const TagLib::FLAC::Picture *picture : pictures) {
        if (!withinPictureLimit(picture->data()))
            continue;
        out.append({static_cast<PictureType>(picture->type()), imageTypeFromMime(picture->mimeType()),
                    toBytes(picture->data())});
    }
}

void addXiphPictures(TagLib::Ogg::XiphComment *comment, QList<EmbeddedPicture> &out)
{
    if (comment != nullptr)
        addFlacPictures(comment->pictureList(), out);
}

void addMp4Pictures(TagLib::MP4::Tag *tag, QList<EmbeddedPicture> &out)
{
    if (tag == nullptr || !tag->contains("covr"))
        return;
    for (const TagLib::MP4::CoverArt &art : tag->item("covr").toCoverArtList()) {
        if (!withinPictureLimit(art.data()))
            continue;
        // Stays empty for a format not listed below, and the picture is still kept.
        std::optional<ImageType> type;
        switch (art.format()) {
        case TagLib::MP4::CoverArt::PNG:
            type = ImageType::Png;
            break;
        case TagLib::MP4::CoverArt::JPEG:
            type = ImageType::Jpeg;
            break;
        case TagLib::MP4::CoverArt::GIF:
            type = ImageType::Gif;
            break;
        case TagLib::MP4::CoverArt::BMP:
            type = ImageType::Bmp;
            break;
        default:
            break;
        }
        // MP4 cover art carries no picture type; "covr" is the cover by definition.
        out.append({PictureType::FrontCover, type, toBytes(art.data())});
    }
}

// Gives nullopt for a missing key and for a key with an empty value list. A value that is present
// but empty comes back as an empty string, which counts as found.
std::optional<QString> firstValue(const TagLib::PropertyMap &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->second.isEmpty())
        return std::nullopt;
    return toQString(it->second.front());
}

// The text fields of a unified property map (TagLib's names for every format's own keys).
void setTextFields(AudioTag &tag, const TagLib::PropertyMap &properties)
{
    tag.title = firstValue(properties, "TITLE");
    tag.artist = firstValue(properties, "ARTIST");
    tag.album = firstValue(properties, "ALBUM");
    // Vorbis comments have no fixed name for it; TagLib maps the usual one of each format here.
    tag.albumArtist = firstValue(properties, "ALBUMARTIST");
    // The spellings are tried in order and the first one found wins, even if its text is empty.
    if (!tag.albumArtist)
        tag.albumArtist = firstValue(properties, "ALBUM ARTIST");
    if (!tag.albumArtist)
        tag.albumArtist = firstValue(properties, "ALBUM_ARTIST");
    if (const std::optional<QString> number = firstValue(properties, "TRACKNUMBER"))
        tag.trackNumber = TagReader::parseTrackNumber(*number);
}

// Text and duration common to every TagLib file class.
AudioTag basicTag(TagLib::File &file)
{
    AudioTag tag;
    const TagLib::PropertyMap properties = file.properties();
    setTextFields(tag, properties);
    // audioProperties() is null when the audio was not read; the duration is then left unset.
    if (const TagLib::AudioProperties *audio = file.audioProperties())
        tag.durationMs = audio->lengthInMilliseconds();
    return tag;
}

// A TagLib file with the stream it reads (TagLib does not own streams).
template <typename FileT>
struct OpenFile
{
    std::unique_ptr<TagLib::FileStream> stream; // outlives `file`
    std::unique_ptr<FileT> file;
    explicit operator bool() const { return file != nullptr; }
    FileT &operator*() const { return *file; }
    FileT *operator->() const { return file.get(); }
};

// MPEG and FLAC files in TagLib take an ID3v2 frame factory as second argument and the other
// classes do not. The constructor is chosen at compile time, so one open() serves them all. The
// stream stays owned by the caller and must outlive the file.
template <typename FileT>
std::unique_ptr<FileT> makeFile(TagLib::IOStream *stream, bool readProperties)
{
    if constexpr (std::is_constructible_v<FileT, TagLib::IOStream *, TagLib::ID3v2::FrameFactory *, bool,
                                          TagLib::AudioProperties::ReadStyle>)
        return std::make_unique<FileT>(stream, TagLib::ID3v2::FrameFactory::instance(), readProperties,
                                       TagLib::AudioProperties::Average);
    else
        return std::make_unique<FileT>(stream, readProperties, TagLib::AudioProperties::Average);
}

template <typename FileT>
OpenFile<FileT> open(const Source &source)
{
    OpenFile<FileT> opened;
    opened.stream = source.stream();
    // The audio properties must be read here even when only text is wanted, because the test below
    // rejects a file without a sample rate.
    opened.file = makeFile<FileT>(opened.stream.get(), true);
    // RIFF classes accept any bytes as valid; a real stream always has a sample rate.
    const FileT &file = *opened.file;
    if (!file.isValid() || file.audioProperties() == nullptr || file.audioProperties()->sampleRate() <= 0)
        opened.file.reset();
    return opened;
}

// Being noreturn, it lets callers use the opened file right after their check without an else
// branch.
[[noreturn]] void unreadable(const QString &path, const char *what)
{
    throw TagReadError(Reason::Unreadable, path, QString::fromLatin1(what));
}

// ADTS: a sequence of frames, each with a 7- or 9-byte header; optionally a leading ID3v2.
std::optional<qint64> adtsDurationMs(const QString &path)
{
    static constexpr std::array<int, 13> kRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                   22050, 16000, 12000, 11025, 8000,  7350};
    QFile file;
#ifdef Q_OS_WIN
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
#else
    const int fd = ::open(platform::NativeFileName::encode(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    // AutoCloseHandle passes the descriptor to the QFile, so it is closed by hand only when that
    // handover fails.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
#endif
    qint64 offset = 0;
    const QByteArray id3 = file.read(10);
    if (id3.size() == 10 && id3.startsWith("ID3")) {
        // An ID3v2 size has seven useful bits per byte and leaves out the 10-byte header. Size
        // bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so audio starts at 267, or at 277 when the
        // footer flag (0x10) adds ten more.
        const auto b = [&](int i) { return static_cast<qint64>(static_cast<unsigned char>(id3[i]) & 0x7f); };
        offset = 10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9)) + ((id3[5] & 0x10) ? 10 : 0);
    }
    qint64 samples = 0;
    int rate = 0;
    int frames = 0;
    // Hops from header to header without reading the audio between them. An offset past the end
    // gives a short read and ends the walk, so a last frame that is cut off still counts in full.
    while (file.seek(offset)) {
        const QByteArray h = file.read(7);
        if (h.size() < 7)
            break;
        const auto u = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(h[i])); };
        // Tests the twelve sync bits and the two layer bits, which must be 0. The mask 0xF6 leaves
        // out the MPEG version bit and the checksum bit, as both values of each are valid.
        if (u(0) != 0xFF || (u(1) & 0xF6) != 0xF0)
            break;
        const unsigned rateIndex = (u(2) >> 2) & 0x0F;
        // The 13-bit frame length spans three bytes and includes the header. Bytes 0x80, 0x2E,
        // 0x7F give 0 + 368 + 3 = 371.
        const qint64 length = ((u(3) & 0x03) << 11) | (u(4) << 3) | (u(5) >> 5);
        // Indexes 13 to 15 have no entry in the table. A length under 7 cannot even hold the
        // header, and a length of 0 would keep the loop at the same offset forever.
        if (rateIndex >= kRates.size() || length < 7)
            break;
        rate = kRates[rateIndex];
        // The low two bits hold the number of raw data blocks minus one, with 1024 samples in each
        // block.
        samples += 1024 * ((u(6) & 0x03) + 1);
        offset += length;
        ++frames;
    }
    // Trailing junk merely ends the walk, but a file without a single good header has no duration
    // and is refused by readAdts().
    if (frames == 0 || rate == 0)
        return std::nullopt;
    // Multiplies before dividing to keep the milliseconds: 430 frames of 1024 samples at 44100 Hz
    // give 440320000 / 44100 = 9984.
    return samples * 1000 / rate;
}

AudioTag readAdts(const Source &source)
{
    const QString &path = source.path();
    const std::optional<qint64> duration = adtsDurationMs(path);
    if (!duration)
        unreadable(path, "No ADTS frames");
    AudioTag tag;
    // MPEG::File finds the leading ID3v2 tag even though it cannot parse ADTS audio.
    const std::unique_ptr<TagLib::FileStream> stream = source.stream();
    // Built without audio properties and not through open(), which would refuse the file for
    // lacking a sample rate. The stream is declared first so that it is destroyed last.
    const std::unique_ptr<TagLib::MPEG::File> mpeg = makeFile<TagLib::MPEG::File>(stream.get(), false);
    if (mpeg->hasID3v2Tag()) {
        TagLib::ID3v2::Tag *id3 = mpeg->ID3v2Tag();
        setTextFields(tag, id3->properties());
        addId3Pictures(id3, tag.pictures);
    }
    tag.durationMs = duration;
    return tag;
}

// The text fields of an MPEG file as its PropertyMap gives them (the first TITLE, ARTIST,
// ALBUM, ALBUMARTIST and TRACKNUMBER values), read straight from the ID3v2 frames when that is
// certain to be the same. The map of an MPEG file is that of its first non-empty tag, ID3v2
// before APE and ID3v1; so the file must have an ID3v2 tag with basic fields, and no frame
// that the map could also turn into one of those keys (user text, involved people, musician
// credits). Otherwise false, and the caller builds the property map.
bool mpegTextFromFrames(TagLib::MPEG::File &file, AudioTag &tag)
{
    if (!file.hasID3v2Tag())
        return false;
    TagLib::ID3v2::Tag *id3 = file.ID3v2Tag();
    if (id3 == nullptr || id3->isEmpty())
        return false;
    // Values are gathered in locals and moved into the tag only at the end, so a false return
    // leaves the caller's tag untouched.
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<QString> albumArtist;
    std::optional<QString> trackNumber;
    for (const TagLib::ID3v2::Frame *frame : id3->frameList()) {
        const TagLib::ByteVector id = frame->frameID();
        if (id == "TXXX" || id == "TIPL" || id == "TMCL" || id == "IPLS")
            return false;
        std::optional<QString> *value = nullptr;
        if (id == "TIT2")
            value = &title;
        else if (id == "TPE1")
            value = &artist;
        else if (id == "TALB")
            value = &album;
        else if (id == "TPE2")
            value = &albumArtist;
        else if (id == "TRCK")
            value = &trackNumber;
        else
            continue;
        const auto *text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame *>(frame);
        if (text == nullptr)
            return false;
        // The first frame that holds a value wins. An empty one leaves the slot open for a later
        // frame with the same ID.
        if (!*value) {
            const TagLib::StringList fields = text->fieldList();
            if (!fields.isEmpty())
                *value = toQString(fields.front());
        }
    }
    tag.title = std::move(title);
    tag.artist = std::move(artist);
    tag.album = std::move(album);
    tag.albumArtist = std::move(albumArtist);
    tag.trackNumber = trackNumber ? TagReader::parseTrackNumber(*trackNumber) : std::nullopt;
    return true;
}

AudioTag readWithTagLib(const Source &source, const QString &format)
{
    const QString &path = source.path();
    if (format == u"mp3") {
        // open() needs a sample rate, which TagLib only reads after finding the first frame.
        auto f = open<TagLib::MPEG::File>(source);
        if (!f)
            unreadable(path, "Not a readable MPEG audio file");
        AudioTag tag;
        // The shortcut fills only the text, so the duration is set here; basicTag() supplies both.
        if (mpegTextFromFrames(*f, tag))
            tag.durationMs = f->audioProperties()->lengthInMilliseconds();
        else
            tag = basicTag(*f);
        // A null tag is fine here, since addId3Pictures() returns at once.
        addId3Pictures(f->hasID3v2Tag() ? f->ID3v2Tag() : nullptr, tag.pictures);
        return tag;
    }
    if (format == u"m4a" || format == u"alac") {
        auto f = open<TagLib::MP4::File>(source);
        if (!f)
            unreadable(path, "Not a readable MP4 file");
        AudioTag tag = basicTag(*f);
        addMp4Pictures(f->tag(), tag.pictures);
        return tag;
    }
    if (format == u"flac") {
        auto f = open<TagLib::FLAC::File>(source);
        if (!f)
            unreadable(path, "Not a readable FLAC file");
        AudioTag tag = basicTag(*f);
        // FLAC can hold pictures in its own blocks and in the Xiph comment. Both are gathered,
        // blocks first, and a picture stored in both places appears twice.
        addFlacPictures(f->pictureList(), tag.pictures);
        if (f->hasXiphComment())
            addXiphPictures(f->xiphComment(), tag.pictures);
        return tag;
    }
    if (format == u"ogg") {
        // The extension does not tell which codec the Ogg container holds, so the classes are
        // tried in turn. A failed attempt yields an empty OpenFile and not an exception, and its
        // stream is released before the next one is made.
        if (auto f = open<TagLib::Ogg::Vorbis::File>(source)) {
            AudioTag tag = basicTag(*f);
            addXiphPictures(f->tag(), tag.pictures);
            return tag;
        }
        if (auto f = open<TagLib::Ogg::Opus::File>(source)) {
            AudioTag tag = basicTag(*f);
            addXiphPictures(f->tag(), tag.pictures);
            return tag;
        }
        if (auto f = open<TagLib::Ogg::FLAC::File>(source)) {
            AudioTag tag = basicTag(*f);
            addXiphPictures(f->tag(), tag.pictures);
            return tag;
        }
        unreadable(path, "Not a readable Ogg file");
    }
    if (format == u"wav") {
        auto f = open<TagLib::RIFF::WAV::File>(source);
        if (!f)
            unreadable(path, "Not a readable WAV file");
        AudioTag tag = basicTag(*f); // properties() merges the INFO chunk and ID3v2
        addId3Pictures(f->hasID3v2Tag() ? f->ID3v2Tag() : nullptr, tag.pictures);
        return tag;
    }
    if (format == u"aiff") {
        auto f = open<TagLib::RIFF::AIFF::File>(source);
        if (!f)
            unreadable(path, "Not a readable AIFF file");
        AudioTag tag = basicTag(*f);
        addId3Pictures(f->hasID3v2Tag() ? f->tag() : nullptr, tag.pictures);
        return tag;
    }
    if (format == u"aac")
        return readAdts(source);
    // read() has already checked the extension, so this is reached only if audioExtensions() gains
    // an entry that has no branch above.
    throw TagReadError(Reason::UnsupportedExtension, path, QStringLiteral("Not an audio file extension"));
}

template <typename FileT>
std::optional<TagLib::PropertyMap> propertiesOf(const Source &source)
{
    if (auto f = open<FileT>(source))
        return f->properties();
    return std::nullopt;
}

// Must name the same class for a format as readWithTagLib(). It has no branch for "aac", which
// readProperties() handles before calling this.
std::optional<TagLib::PropertyMap> propertiesWithTagLib(const Source &source, const QString &format)
{
    if (format == u"mp3")
        return propertiesOf<TagLib::MPEG::File>(source);
    if (format == u"m4a" || format == u"alac")
        return propertiesOf<TagLib::MP4::File>(source);
    if (format == u"flac")
        return propertiesOf<TagLib::FLAC::File>(source);
    if (format == u"ogg") {
        if (auto p = propertiesOf<TagLib::Ogg::Vorbis::File>(source))
            return p;
        if (auto p = propertiesOf<TagLib::Ogg::Opus::File>(source))
            return p;
        return propertiesOf<TagLib::Ogg::FLAC::File>(source);
    }
    if (format == u"wav")
        return propertiesOf<TagLib::RIFF::WAV::File>(source);
    if (format == u"aiff")
        return propertiesOf<TagLib::RIFF::AIFF::File>(source);
    return std::nullopt;
}

} // namespace

// Entries are lower case with their dot, the form isAudioFile() builds for its lookup. A new entry
// also needs a branch in readWithTagLib() and in propertiesWithTagLib().
const QStringList &TagReader::audioExtensions()
{
    static const QStringList extensions = {QStringLiteral(".mp3"),  QStringLiteral(".m4a"), QStringLiteral(".flac"),
                                           QStringLiteral(".ogg"),  QStringLiteral(".wav"), QStringLiteral(".aiff"),
                                           QStringLiteral(".alac"), QStringLiteral(".aac")};
    return extensions;
}

QString TagReader::formatOf(const QString &path)
{
    // The file name: what follows the last separator (QFileInfo::fileName without a QFileInfo).
#ifdef Q_OS_WIN
    const QString fileName = QFileInfo(path).fileName();
    // The view points into fileName, which therefore has to be a named local and not a temporary.
    const QStringView name(fileName);
#else
    // Without a slash lastIndexOf() gives -1, so the view starts at 0 and covers the whole path.
    const QStringView name = QStringView(path).mid(path.lastIndexOf(u'/') + 1);
#endif
    const qsizetype dot = name.lastIndexOf(u'.');
    // Covers a name without a dot (-1) and one whose only dot comes first (0), so a file called
    // ".mp3" has no format. "Mix.Live.MP3" gives "mp3".
    if (dot <= 0)
        return {};
    return name.mid(dot + 1).toString().toLower();
}

std::optional<int> TagReader::parseTrackNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    qint64 number = 0;
    qsizetype digits = 0;
    // ASCII digits only: a tag's number is never written in another script's digits.
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        number = number * 10 + (text[i].unicode() - u'0');
        // Checked after each digit, so the value cannot overflow however long the run of digits
        // is. 1000000 itself is still accepted.
        if (number > 1000000)
            return std::nullopt;
        ++i;
        ++digits;
    }
    // What follows the digits is ignored: " 07/12" gives 7. "A3" has no leading digits and "0/12"
    // gives 0, so both yield nothing.
    if (digits == 0 || number == 0)
        return std::nullopt;
    return int(number);
}

bool TagReader::isAudioFile(const QString &path)
{
    const QString format = formatOf(path);
    return !format.isEmpty() && audioExtensions().contains(u'.' + format);
}

AudioTag TagReader::read(const QString &absolutePath) const
{
    // Comes before the file is touched, so a wrong extension is reported as such even when the
    // file does not exist.
    if (!isAudioFile(absolutePath))
        throw TagReadError(Reason::UnsupportedExtension, absolutePath, QStringLiteral("Not an audio file extension"));
    const Source source(absolutePath);
    try {
        return readWithTagLib(source, formatOf(absolutePath));
    } catch (const TagReadError &) {
        // TagReadError is itself a std::exception, so it needs this earlier handler; the next one
        // would replace its reason with Unreadable.
        throw;
    } catch (const std::exception &e) {
        unreadable(absolutePath, e.what());
    }
}

QList<std::pair<QString, QString>> TagReader::readProperties(const QString &absolutePath) const
{
    QList<std::pair<QString, QString>> fields;
    const QString format = formatOf(absolutePath);
    if (format == u"aac") {
        // Goes through read() because there is no property map for ADTS, which also brings the
        // same errors. Fields that are absent are left out.
        const AudioTag tag = read(absolutePath);
        if (tag.artist)
            fields.append({QStringLiteral("ARTIST"), *tag.artist});
        if (tag.title)
            fields.append({QStringLiteral("TITLE"), *tag.title});
        return fields;
    }
    if (!isAudioFile(absolutePath))
        throw TagReadError(Reason::UnsupportedExtension, absolutePath, QStringLiteral("Not an audio file extension"));
    const Source source(absolutePath);
    std::optional<TagLib::PropertyMap> properties;
    try {
        properties = propertiesWithTagLib(source, format);
    } catch (const TagReadError &) {
        throw;
    } catch (const std::exception &e) {
        unreadable(absolutePath, e.what());
    }
    // The extension was checked above, so an empty result here means that TagLib did not accept
    // the content.
    if (!properties)
        unreadable(absolutePath, "Not a readable audio file");
    for (const auto &[name, values] : *properties) {
        QStringList texts;
        // The length limit applies to each value before joining, so the joined text can be longer
        // than kMaxTextLength. Values "A" and "B" become "A; B".
        for (const TagLib::String &value : values)
            texts << toQString(value);
        fields.append({toQString(name), texts.join(QStringLiteral("; "))});
    }
    return fields;
}

} // namespace ondrel::services
