/*
 * Checks how TrackPaths converts a track's path between its stored form, relative to the storage
 * where possible, and its full form, and how it builds readable file names for downloaded tracks.
 * A table runs both conversions under Windows or POSIX rules, whatever system the tests run on.
 * The remaining tests compare generated names with fixed texts.
 */
#include "platform/path_rules.h"
#include "services/library/track_paths.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::models::Track;
using ondrel::platform::PathRules;
using ondrel::services::TrackPaths;

namespace {

struct PathCase
{
    const char *name;
    bool windows;
    QString path;
    QString storage;
    QString stored;   // normalizeTrackPath
    QString resolved; // resolveTrackPath(stored)
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in place
// of the raw bytes of the struct.
void PrintTo(const PathCase &c, std::ostream *os) { *os << c.name; }

class TrackPathForms : public ::testing::TestWithParam<PathCase>
{};

TEST_P(TrackPathForms, StoredAndResolvedForms)
{
    const PathCase &c = GetParam();
    const TrackPaths paths(c.windows ? PathRules::windows() : PathRules::posix());
    EXPECT_EQ(paths.normalizeTrackPath(c.path, c.storage), c.stored);
    // Starts from the expected stored form, not from the result above, so a fault in one
    // conversion does not hide or cause one in the other.
    EXPECT_EQ(paths.resolveTrackPath(c.stored, c.storage), c.resolved);
}

// "c:/music/sub/../x\\b.mp3" becomes "x\\b.mp3", as Windows compares the storage without regard to
// case; resolving it again takes the storage's own spelling, "C:\\Music". "C:\\Music2" only shares
// leading text with the storage, so its path stays absolute. Below a document provider storage a
// relative path is tidied but stays relative when resolved.
INSTANTIATE_TEST_SUITE_P(Paths, TrackPathForms,
                         ::testing::Values(PathCase{"windows_inside", true, u"C:\\Music\\a.mp3"_s, u"C:\\Music"_s,
                                                    u"a.mp3"_s, u"C:\\Music\\a.mp3"_s},
                                           PathCase{"windows_other_case_and_dots", true, u"c:/music/sub/../x\\b.mp3"_s,
                                                    u"C:\\Music\\"_s, u"x\\b.mp3"_s, u"C:\\Music\\x\\b.mp3"_s},
                                           PathCase{"windows_outside", true, u"D:\\Other\\\\a.mp3"_s, u"C:\\Music"_s,
                                                    u"D:\\Other\\a.mp3"_s, u"D:\\Other\\a.mp3"_s},
                                           PathCase{"windows_sibling_prefix", true, u"C:\\Music2\\a.mp3"_s,
                                                    u"C:\\Music"_s, u"C:\\Music2\\a.mp3"_s, u"C:\\Music2\\a.mp3"_s},
                                           PathCase{"windows_relative_kept", true, u"sub\\.\\a.mp3"_s, u"C:\\Music"_s,
                                                    u"sub\\a.mp3"_s, u"C:\\Music\\sub\\a.mp3"_s},
                                           PathCase{"posix_inside", false, u"/home/u/Music//sub/a.mp3"_s,
                                                    u"/home/u/Music"_s, u"sub/a.mp3"_s, u"/home/u/Music/sub/a.mp3"_s},
                                           PathCase{"document_provider_track", false, u"content://x/y.mp3"_s, u"/m"_s,
                                                    u"content://x/y.mp3"_s, u"content://x/y.mp3"_s},
                                           PathCase{"document_provider_storage", false, u"a/./b.mp3"_s,
                                                    u"content://tree/m"_s, u"a/b.mp3"_s, u"a/b.mp3"_s},
                                           PathCase{"empty", false, QString(), u"/m"_s, QString(), QString()}),
                         [](const auto &info) { return std::string(info.param.name); });

// The uid is fixed so that the names below can end in its first eight characters, "1a2b3c4d".
Track downloaded(QString title, std::optional<QString> artist, std::optional<QString> format, QString path)
{
    Track t;
    t.title = std::move(title);
    t.artist = std::move(artist);
    t.format = std::move(format);
    t.path = std::move(path);
    t.trackUid = u"1a2b3c4d-0000-4000-8000-000000000000"_s;
    return t;
}

TEST(ReadableTrackPath, ArtistTitleUidAndExtension)
{
    const TrackPaths windows(PathRules::windows());
    EXPECT_EQ(windows.readableRelativePathForTrack(downloaded(u"Song"_s, u"Band"_s, u"mp3"_s, u"encrypted\\9f3c"_s)),
              u"tracks\\Band - Song-1a2b3c4d.mp3"_s);

    const TrackPaths posix(PathRules::posix());
    // Without an artist the name begins with the title. Its "/", ":" and "?" each become "_" and
    // the outer spaces go. With no format given, the extension comes from the path, in lower case.
    EXPECT_EQ(posix.readableRelativePathForTrack(downloaded(u" A/B: C? "_s, std::nullopt, std::nullopt, u"x/y.FLAC"_s)),
              u"tracks/A_B_ C_-1a2b3c4d.flac"_s);
    // No name is offered without a usable audio extension: "exe" is not accepted, and the path "x"
    // has none to fall back on.
    EXPECT_EQ(posix.readableRelativePathForTrack(downloaded(u"Song"_s, u"Band"_s, u"exe"_s, u"x"_s)), std::nullopt);
    // A blank title gives no name either, even though artist and format are present.
    EXPECT_EQ(posix.readableRelativePathForTrack(downloaded(u"  "_s, u"Band"_s, u"mp3"_s, u"x"_s)), std::nullopt);
    EXPECT_EQ(posix.readableRelativePathForTrack(downloaded(u"Song"_s, u"Band"_s, std::nullopt, u"encrypted/9f3c"_s)),
              std::nullopt);
}

TEST(ReadableTrackPath, SanitizeFileName)
{
    // Each of the nine forbidden characters becomes its own "_", while the mixed run of space, tab
    // and newline shrinks to one space and the ends are trimmed.
    EXPECT_EQ(TrackPaths::sanitizeFileName(u" a\\b/c:d*e?f\"g<h>i|j \t\n k "_s), u"a_b_c_d_e_f_g_h_i_j k"_s);
}

} // namespace
