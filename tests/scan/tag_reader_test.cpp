/*
 * Generates short audio files with known tags and pictures, reads them back with TagReader and
 * compares the result, so a failure can come from the reader or from the tools that wrote the
 * file. TagReaderTest builds a shared folder of fixtures, which its own tests and the
 * per-extension tests of EveryExtension then pick from by file name. HostileTagTest instead writes
 * one oversized or malformed tag per test into a folder of its own. Failures to read are checked
 * as TagReadError reasons, and the last tests call the static name and number helpers without any
 * file.
 */
#include "services/library/cover_store.h"
#include "services/library/tag_reader.h"
#include "services/library/text_repair.h"
#include "support/audio_fixtures.h"
#include "support/id3_tag_writer.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrent>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using ondrel::services::AudioTag;
using ondrel::services::CoverStore;
using ondrel::services::ImageType;
using ondrel::services::PictureType;
using ondrel::services::TagReader;
using ondrel::services::TagReadError;
using ondrel::services::TextRepair;
using ondrel::test::AudioFixtures;
using ondrel::test::Id3TagWriter;
using ondrel::test::TempDir;
using Cover = AudioFixtures::Cover;
using Image = AudioFixtures::ImageFormat;

namespace {

// The same length in two units: the fixtures are made in seconds and the reader answers in
// milliseconds, so 0.6 and 600 must change together.
constexpr double kSeconds = 0.6;
constexpr qint64 kDurationMs = 600;
// Lossy encoders pad; ADTS durations are counted from 1024-sample frames.
constexpr qint64 kDurationSlackMs = 120;

// One folder of fixtures shared by every test of this file, built once.
class TagReaderTest : public ::testing::Test
{
protected:
    // googletest runs this once per suite. EveryExtension inherits it and is a suite of its own,
    // so the folder is built, removed and built again when both suites run in one process.
    static void SetUpTestSuite()
    {
        // Leaving here keeps dir null, which is how SetUp learns that its test has to be skipped.
        if (!AudioFixtures::toolsAvailable())
            return;
        dir = std::make_unique<TempDir>();
        fixtures = std::make_unique<AudioFixtures>(dir->path());
        const AudioFixtures &f = *fixtures;
        for (const QString &ext : AudioFixtures::extensions()) {
            // Tagged files have an upper-case extension; untagged ones a lower-case one.
            const QList<Cover> cover =
                AudioFixtures::supportsCover(ext) ? QList<Cover>{{Image::Png, true}} : QList<Cover>{};
            // The name becomes "tagged.MP3" and so on, so each tagged read also proves that the
            // extension is matched without regard to case.
            f.makeTone(file(u"tagged."_s + ext.toUpper()), kSeconds, {u"Tagged Song"_s, u"Some Artist"_s}, cover);
            f.makeTone(file(u"untagged."_s + ext), kSeconds);
            AudioFixtures::makeCorrupt(file(u"corrupt."_s + ext));
            // After title and artist come album, album artist and track number, in that order.
            f.makeTone(file(u"album."_s + ext), kSeconds,
                       {u"So What"_s, u"Miles Davis"_s, u"Kind of Blue"_s, u"Miles Davis Sextet"_s, u"3/12"_s});
        }
        // The back cover is written first on purpose: a reader or selector that simply took the
        // first picture would return the JPEG and fail.
        for (const QString &ext : {u"mp3"_s, u"flac"_s, u"aiff"_s})
            f.makeTone(file(u"two_pictures."_s + ext), kSeconds, {u"Two"_s, {}},
                       {{Image::Jpeg, false}, {Image::Png, true}});
        f.makeTone(file(u"jpeg_back_only.m4a"_s), kSeconds, {}, {{Image::Jpeg, false}});
        // The artist is the UTF-8 form of four Cyrillic letters with each byte taken as one
        // Latin-1 character, so the tag holds eight characters.
        f.makeTone(file(u"mojibake.mp3"_s), kSeconds, {u"CafÃ©"_s, QString::fromLatin1(u"Кино"_s.toUtf8())});
        f.makeTone(file(u"mojibake.flac"_s), kSeconds, {u"CafÃ©"_s, {}});
        f.makeTone(file(u"blank_title.ogg"_s), kSeconds, {u"   "_s, u"Someone"_s}, {{Image::Jpeg, false}});
        f.makeSpeech(file(u"speech.wav"_s), u"one two"_s, {u"Spoken"_s, {}});
    }
    static void TearDownTestSuite()
    {
        // Reverse order of building: the fixtures were given the folder's path and go before the
        // folder does.
        fixtures.reset();
        dir.reset();
    }
    // Runs before each test. A skip raised here also keeps the test body from running, so the
    // bodies may use dir and fixtures without a null check.
    void SetUp() override
    {
        if (!dir)
            GTEST_SKIP() << "ffmpeg or espeak-ng is not installed";
    }

    // Dereferences dir, so it may be called only once the folder exists.
    static QString file(const QString &name) { return dir->file(name); }
    // Each call uses a fresh TagReader, so no state of a reader carries over from one file to the
    // next. A TagReadError passes through to the caller.
    static AudioTag read(const QString &name) { return TagReader().read(file(name)); }

    // Static because SetUpTestSuite has no test object to store it in. The derived suite shares
    // this one copy rather than having its own.
    static inline std::unique_ptr<TempDir> dir;
    static inline std::unique_ptr<AudioFixtures> fixtures;
};

// The parameter is a bare lower-case extension such as "mp3", which the tests append to a
// fixture's base name.
class EveryExtension : public TagReaderTest, public ::testing::WithParamInterface<QString>
{};

TEST_P(EveryExtension, TaggedFileGivesTextDurationAndCover)
{
    const QString ext = GetParam();
    const AudioTag tag = read(u"tagged."_s + ext.toUpper());
    EXPECT_EQ(tag.title, u"Tagged Song"_s);
    EXPECT_EQ(tag.artist, u"Some Artist"_s);
    ASSERT_TRUE(tag.durationMs.has_value());
    // Accepts 480 to 720 ms.
    EXPECT_NEAR(*tag.durationMs, kDurationMs, kDurationSlackMs);
    if (AudioFixtures::supportsCover(ext)) {
        ASSERT_EQ(tag.pictures.size(), 1);
        EXPECT_EQ(tag.pictures[0].imageType, ImageType::Png);
        EXPECT_EQ(tag.pictures[0].type, PictureType::FrontCover);
        // The bytes must come back exactly as embedded, not merely as an image of the right type.
        EXPECT_EQ(tag.pictures[0].data, fixtures->imageBytes(Image::Png));
    } else {
        EXPECT_TRUE(tag.pictures.isEmpty());
    }
}

TEST_P(EveryExtension, UntaggedFileGivesDurationOnly)
{
    // A missing text has to be nullopt rather than an empty string, and the duration has to come
    // from the audio alone.
    const AudioTag tag = read(u"untagged."_s + GetParam());
    EXPECT_EQ(tag.title, std::nullopt);
    EXPECT_EQ(tag.artist, std::nullopt);
    EXPECT_TRUE(tag.pictures.isEmpty());
    ASSERT_TRUE(tag.durationMs.has_value());
    EXPECT_NEAR(*tag.durationMs, kDurationMs, kDurationSlackMs);
}

TEST_P(EveryExtension, CorruptFileIsATypedError)
{
    try {
        read(u"corrupt."_s + GetParam());
        // Reached only when read() returned normally. FAIL() records the failure and returns
        // without throwing, so the handler below does not see it.
        FAIL() << "no error";
    } catch (const TagReadError &e) {
        EXPECT_EQ(e.reason(), TagReadError::Reason::Unreadable);
        // The error has to carry the path just as the caller passed it.
        EXPECT_EQ(e.path(), file(u"corrupt."_s + GetParam()));
    }
}

// Album, album artist and track number ("3/12" as taggers write it) in every format. A WAV
// file's INFO chunk has an album (IPRD) and a track number (IPRT) but no album artist.
TEST_P(EveryExtension, AlbumAlbumArtistAndTrackNumber)
{
    const QString ext = GetParam();
    const AudioTag tag = read(u"album."_s + ext);
    EXPECT_EQ(tag.title, u"So What"_s);
    EXPECT_EQ(tag.album, u"Kind of Blue"_s);
    // Only the part before the slash counts: "3/12" gives 3, and the total is not kept.
    EXPECT_EQ(tag.trackNumber, 3);
    if (ext == u"wav")
        EXPECT_EQ(tag.albumArtist, std::nullopt);
    else
        EXPECT_EQ(tag.albumArtist, u"Miles Davis Sextet"_s);

    // The untagged file guards against defaults: an absent track number must be nullopt, not 0.
    const AudioTag untagged = read(u"untagged."_s + ext);
    EXPECT_EQ(untagged.album, std::nullopt);
    EXPECT_EQ(untagged.albumArtist, std::nullopt);
    EXPECT_EQ(untagged.trackNumber, std::nullopt);
}

// The extension becomes the test's name suffix. googletest accepts only unique names of letters,
// digits and underscores there.
INSTANTIATE_TEST_SUITE_P(TagReader, EveryExtension, ::testing::ValuesIn(AudioFixtures::extensions()),
                         [](const auto &info) { return info.param.toStdString(); });

// Two separate rules: the reader keeps the order of the tag, and selectCover prefers the front
// cover wherever it stands, here second.
TEST_F(TagReaderTest, PicturesInTagOrderAndFrontCoverSelected)
{
    for (const QString &name : {u"two_pictures.mp3"_s, u"two_pictures.flac"_s, u"two_pictures.aiff"_s}) {
        SCOPED_TRACE(name.toStdString());
        const AudioTag tag = read(name);
        ASSERT_EQ(tag.pictures.size(), 2);
        EXPECT_EQ(tag.pictures[0].type, PictureType::BackCover);
        EXPECT_EQ(tag.pictures[0].imageType, ImageType::Jpeg);
        EXPECT_EQ(tag.pictures[0].data, fixtures->imageBytes(Image::Jpeg));
        const auto cover = CoverStore::selectCover(tag.pictures);
        ASSERT_TRUE(cover.has_value());
        EXPECT_EQ(cover->imageType, ImageType::Png);
        EXPECT_EQ(cover->data, fixtures->imageBytes(Image::Png));
    }
}

TEST_F(TagReaderTest, Mp4JpegCover)
{
    // An MP4 cover entry has an image format but no front or back role, so the picture's type is
    // not checked.
    const AudioTag tag = read(u"jpeg_back_only.m4a"_s);
    ASSERT_EQ(tag.pictures.size(), 1);
    EXPECT_EQ(tag.pictures[0].imageType, ImageType::Jpeg);
    EXPECT_EQ(tag.pictures[0].data, fixtures->imageBytes(Image::Jpeg));
}

TEST_F(TagReaderTest, MojibakeIsReadVerbatimAndRepairedByCleaning)
{
    // The reader hands over what the tag says, and repair is a separate step of the caller. Moving
    // the repair into the reader would break the first expectation.
    const AudioTag mp3 = read(u"mojibake.mp3"_s);
    EXPECT_EQ(mp3.title, u"CafÃ©"_s);
    EXPECT_EQ(TextRepair::cleanTagText(mp3.title), u"Café"_s);
    EXPECT_EQ(TextRepair::cleanTagText(mp3.artist), u"Кино"_s);
    EXPECT_EQ(TextRepair::cleanTagText(read(u"mojibake.flac"_s).title), u"Café"_s);
}

TEST_F(TagReaderTest, BlankTitleCleansToNone)
{
    const AudioTag tag = read(u"blank_title.ogg"_s);
    // Three spaces are a title to the reader but no title after cleaning, while the artist beside
    // it is unaffected.
    EXPECT_EQ(TextRepair::cleanTagText(tag.title), std::nullopt);
    EXPECT_EQ(tag.artist, u"Someone"_s);
    ASSERT_EQ(tag.pictures.size(), 1);
    EXPECT_EQ(tag.pictures[0].type, PictureType::BackCover);
    EXPECT_EQ(tag.pictures[0].imageType, ImageType::Jpeg);
}

TEST_F(TagReaderTest, SpeechFixture)
{
    const AudioTag tag = read(u"speech.wav"_s);
    EXPECT_EQ(tag.title, u"Spoken"_s);
    // The length of synthesized speech is not fixed, so only a lower bound is checked. A missing
    // duration counts as 0 and fails.
    EXPECT_GT(tag.durationMs.value_or(0), 200);
}

TEST_F(TagReaderTest, MissingAndNonAudioFilesAreTypedErrors)
{
    // Gives the reason of the error, or nullopt when the read succeeded, which then fails the
    // comparison. An exception of another type escapes and fails the test.
    const auto reasonOf = [](const QString &path) {
        try {
            TagReader().read(path);
        } catch (const TagReadError &e) {
            return std::optional(e.reason());
        }
        return std::optional<TagReadError::Reason>();
    };
    EXPECT_EQ(reasonOf(file(u"nothing_here.mp3"_s)), TagReadError::Reason::NotFound);
    EXPECT_EQ(reasonOf(file(u"fixture_cover.png"_s)), TagReadError::Reason::UnsupportedExtension);

    // Only regular files are read: a folder or a named pipe with an audio name is not found,
    // and the pipe is not waited on.
    ASSERT_TRUE(QDir().mkpath(file(u"folder.flac"_s)));
    EXPECT_EQ(reasonOf(file(u"folder.flac"_s)), TagReadError::Reason::NotFound);
    // mkfifo fails when the name already exists, so a leftover pipe is removed first.
    QFile::remove(file(u"pipe.mp3"_s));
    // Opening a pipe for reading blocks until a writer comes. No writer ever does here, so a
    // reader that opened it would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file(u"pipe.mp3"_s)).constData(), 0600), 0);
    EXPECT_EQ(reasonOf(file(u"pipe.mp3"_s)), TagReadError::Reason::NotFound);
}

TEST_F(TagReaderTest, ReadsConcurrentlyFromWorkerThreads)
{
    QStringList names;
    // Good, untagged and corrupt files are interleaved, so successful and failing reads can
    // overlap on the worker threads.
    for (const QString &ext : AudioFixtures::extensions())
        names += {u"tagged."_s + ext.toUpper(), u"untagged."_s + ext, u"corrupt."_s + ext};
    // Blocks until every file is done. The error is caught inside the worker and counted as -1, so
    // that one corrupt file does not end the whole run.
    const QList<int> outcomes = QtConcurrent::blockingMapped(names, [](const QString &name) {
        try {
            return read(name).title ? 1 : 0;
        } catch (const TagReadError &) {
            return -1;
        }
    });
    // One of each kind for every extension: 8 extensions make 24 files. A new format changes these
    // numbers and the count in the last test of this file.
    EXPECT_EQ(outcomes.count(1), 8);
    EXPECT_EQ(outcomes.count(0), 8);
    EXPECT_EQ(outcomes.count(-1), 8);
}

// Tags crafted to exhaust the player: texts and pictures far beyond any real tag, texts that
// are not valid UTF-16. Each test writes its own file.
class HostileTagTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!AudioFixtures::toolsAvailable())
            GTEST_SKIP() << "ffmpeg or espeak-ng is not installed";
    }

    // The tone comes first, because it creates the file that the tag is then written to. The fixed
    // name cannot clash, as each test object has its own folder.
    AudioTag readWith(const Id3TagWriter::Frames &frames)
    {
        const QString path = dir.file(u"hostile.mp3"_s);
        AudioFixtures(dir.path()).makeTone(path, kSeconds);
        Id3TagWriter::write(path, frames);
        return TagReader().read(path);
    }

    TempDir dir;
};

TEST_F(HostileTagTest, TextsAreCutToTheLimit)
{
    // The words are numbered, so the text does not repeat and a cut that kept some other stretch
    // of it would show.
    QString title;
    for (int i = 0; title.size() < 4'000'000; ++i)
        title += u"word"_s + QString::number(i) + u' ';
    const QString artist(5000, u'a');

    const AudioTag tag = readWith({title, artist, {}});
    EXPECT_EQ(tag.title, title.left(TagReader::kMaxTextLength));
    EXPECT_EQ(tag.artist, artist.left(TagReader::kMaxTextLength));
}

TEST_F(HostileTagTest, TheCutNeverSplitsACharacter)
{
    // The emoji takes two UTF-16 units, so this text reaches one unit past the limit in the middle
    // of the pair. A plain cut would leave half a character; the right result is one unit shorter
    // than the limit.
    const QString title = QString(TagReader::kMaxTextLength - 1, u'a') + u"\U0001F600 and more"_s;
    const AudioTag tag = readWith({title, u"\U0001F600"_s, {}});
    EXPECT_EQ(tag.title, QString(TagReader::kMaxTextLength - 1, u'a')) << "the pair does not fit whole";
    EXPECT_EQ(tag.artist, u"\U0001F600"_s) << "a pair that fits is kept";
}

TEST_F(HostileTagTest, UnpairedSurrogatesAreReplaced)
{
    // A high half without its low half, and a low half without its high half. Each becomes one
    // U+FFFD and the text around it stays.
    const AudioTag tag = readWith({u"Lone "_s + QChar(0xD800) + u" title"_s, QChar(0xDC00) + u"Artist"_s, {}});
    EXPECT_EQ(tag.title, u"Lone \uFFFD title"_s);
    EXPECT_EQ(tag.artist, u"\uFFFDArtist"_s);
}

TEST_F(HostileTagTest, PicturesAboveTheLimitAreSkipped)
{
    // The limit itself is still allowed and one byte more is not. The filler is no real image, so
    // size alone decides here.
    const QByteArray atLimit(TagReader::kMaxPictureBytes, '\x11');
    const QByteArray tooLarge(TagReader::kMaxPictureBytes + 1, '\x22');
    const AudioTag tag =
        readWith({u"Covers"_s, std::nullopt, {{3, "image/png", tooLarge}, {4, "image/jpeg", atLimit}}});
    ASSERT_EQ(tag.pictures.size(), 1);
    EXPECT_EQ(tag.pictures[0].type, PictureType::BackCover);
    EXPECT_EQ(tag.pictures[0].data, atLimit);
    // With the front cover dropped, the selection falls back to the back cover instead of giving
    // none.
    const auto cover = CoverStore::selectCover(tag.pictures);
    ASSERT_TRUE(cover.has_value());
    EXPECT_EQ(cover->type, PictureType::BackCover) << "the front cover was too large";
}

TEST(TagReaderNames, TrackNumberIsTheLeadingNumber)
{
    // Leading spaces and zeros are skipped and reading stops at the first non-digit. Zero counts
    // as no number, and so does 99999999999, which does not fit an int.
    const struct
    {
        const char16_t *text;
        std::optional<int> number;
    } cases[] = {
        {u"7", 7},
        {u"07", 7},
        {u"7/12", 7},
        {u" 12 of 20", 12},
        {u"", std::nullopt},
        {u"0", std::nullopt},
        {u"0/9", std::nullopt},
        {u"A1", std::nullopt},
        {u"/5", std::nullopt},
        {u"99999999999", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TagReader::parseTrackNumber(QStringView(c.text)), c.number)
            << QString::fromUtf16(c.text).toStdString();
}

TEST(TagReaderNames, AudioExtensionsCaseInsensitive)
{
    EXPECT_TRUE(TagReader::isAudioFile(u"/m/Song.MP3"_s));
    EXPECT_TRUE(TagReader::isAudioFile(u"/m/x.AlAc"_s));
    EXPECT_FALSE(TagReader::isAudioFile(u"/m/cover.jpg"_s));
    // A name that is only a dot and an extension has no base name and is not taken for an audio
    // file.
    EXPECT_FALSE(TagReader::isAudioFile(u"/m/.mp3"_s));
    // The format is the extension in lower case, whatever the case of the file name.
    EXPECT_EQ(TagReader::formatOf(u"/m/Song.FLAC"_s), u"flac"_s);
    EXPECT_EQ(TagReader::audioExtensions().size(), 8);
}

} // namespace
