/*
 * Checks the fingerprint of a file listing: a version line and one line per file are joined into a
 * text, whose SHA-1 is the result. The order of the files counts, so a caller has to list them in
 * a stable order if an unchanged folder is to match.
 */
#include "services/library/file_fingerprint.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::services::FileFingerprint;
using ondrel::services::FileMeta;

namespace {

// Expected digests from `printf ... | sha1sum`.
TEST(FileFingerprint, EmptyListingIsDigestOfVersionLine)
{
    EXPECT_EQ(FileFingerprint::listingText({}), QByteArray("v2\n"));
    EXPECT_EQ(FileFingerprint::forFiles({}), u"870efcb9bdd84669a49ddd7a0b434a83bd44a935"_s);
}

TEST(FileFingerprint, OneLinePerFileInListingOrderAsUtf8)
{
    const QList<FileMeta> files{{u"/m/a.mp3"_s, 10, 1000}, {u"/m/Café.flac"_s, 20, 2000}};
    // Each line is path, size and time. The é takes two bytes in UTF-8, so the digest does not
    // depend on a local encoding.
    EXPECT_EQ(FileFingerprint::listingText(files), QByteArray("v2\n/m/a.mp3|10|1000\n/m/Caf\xC3\xA9.flac|20|2000\n"));
    EXPECT_EQ(FileFingerprint::forFiles(files), u"45ec165c3225e0da4814e5530e2f3e2205734d82"_s);
}

TEST(FileFingerprint, ChangesWithOrderSizeAndTime)
{
    const FileMeta a{u"/m/a.mp3"_s, 10, 1000};
    const FileMeta b{u"/m/b.mp3"_s, 10, 1000};
    const QString base = FileFingerprint::forFiles({a, b});
    // Both files have the same size and time, so this swap changes nothing but the order.
    EXPECT_NE(FileFingerprint::forFiles({b, a}), base);
    EXPECT_NE(FileFingerprint::forFiles({{a.path, 11, 1000}, b}), base);
    EXPECT_NE(FileFingerprint::forFiles({{a.path, 10, 1001}, b}), base);
    EXPECT_EQ(FileFingerprint::forFiles({a, b}), base);
}

} // namespace
