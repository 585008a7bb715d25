/*
 * Checks that readTrackFileInfo reports path, format, size, duration and tag fields for one
 * generated file per format, and that it throws TagReadError for a missing or corrupt one. Each
 * test works in a temporary folder of its own, so the tests share no files.
 */
#include "services/library/tag_reader.h"
#include "services/library/track_file_info.h"
#include "support/audio_fixtures.h"
#include "support/temp_dir.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::services::readTrackFileInfo;
using ondrel::services::TagReadError;
using ondrel::services::TrackFileInfo;
using ondrel::test::AudioFixtures;
using ondrel::test::TempDir;

namespace {

constexpr qint64 kDurationMs = 1500;
// A duration from 1380 to 1620 ms passes.
constexpr qint64 kSlackMs = 120; // lossy encoders pad; ADTS is counted in 1024-sample frames

class TrackFileInfoTest : public ::testing::TestWithParam<QString>
{};

// Every audio format: the file's own size, its format, its duration and its tags, with
// non-Latin text kept.
TEST_P(TrackFileInfoTest, ReadsAGeneratedFile)
{
    if (!AudioFixtures::toolsAvailable())
        GTEST_SKIP() << "ffmpeg is not installed";
    const QString ext = GetParam();
    TempDir dir;
    // The file name is non-Latin too, so the path has to survive every conversion on its way to
    // the tag library.
    const QString path = dir.file(u"Ünïcode 歌."_s + ext);
    // Dividing by 1000.0 keeps the fraction: 1500 ms become 1.5 s, where an integer division would
    // give 1.
    AudioFixtures(dir.path()).makeTone(path, kDurationMs / 1000.0, {u"Песня"_s, u"Артист"_s});

    const TrackFileInfo info = readTrackFileInfo(path);
    EXPECT_EQ(info.path, path);
    EXPECT_EQ(info.format, ext);
    EXPECT_EQ(info.sizeBytes, QFileInfo(path).size());
    EXPECT_GT(info.sizeBytes, 0);
    ASSERT_TRUE(info.durationMs.has_value());
    EXPECT_NEAR(double(*info.durationMs), double(kDurationMs), double(kSlackMs));
    // ARTIST stands before TITLE although the title was passed first. The lists are compared in
    // order, so a field given twice would fail as well.
    const QList<std::pair<QString, QString>> expected{{u"ARTIST"_s, u"Артист"_s}, {u"TITLE"_s, u"Песня"_s}};
    QList<std::pair<QString, QString>> named; // encoders add fields of their own (ENCODER, ...)
    for (const auto &field : info.tags) {
        if (field.first == u"ARTIST" || field.first == u"TITLE")
            named << field;
    }
    EXPECT_EQ(named, expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, TrackFileInfoTest,
                         ::testing::Values(u"flac"_s, u"mp3"_s, u"m4a"_s, u"ogg"_s, u"wav"_s, u"aiff"_s, u"aac"_s),
                         [](const auto &info) { return info.param.toStdString(); });

TEST(TrackFileInfo, MissingAndCorruptFilesThrow)
{
    TempDir dir;
    EXPECT_THROW(readTrackFileInfo(dir.file(u"gone.flac"_s)), TagReadError);
    // This file exists, so unlike the first case the error must come from its content.
    AudioFixtures::makeCorrupt(dir.file(u"bad.flac"_s));
    EXPECT_THROW(readTrackFileInfo(dir.file(u"bad.flac"_s)), TagReadError);
}

} // namespace
