// A cover is written whole under its name, leaves no temporary file, and never writes through
// a link that stands where it goes.
#include "services/library/cover_file.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::services::CoverFile;

namespace {

TEST(CoverFile, WritesTheBytesUnderItsNameAndNothingElse)
{
    ondrel::test::TempDir dir;
    const QByteArray bytes(300 * 1024, 'j');
    CoverFile::write(dir.file(u"cover.jpg"_s), bytes);
    EXPECT_EQ(dir.read(u"cover.jpg"_s), bytes);
    // Hidden and System entries are listed as well, so a leftover temporary file would show even
    // if its name began with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{u"cover.jpg"_s});
}

TEST(CoverFile, ReplacesALinkInsteadOfWritingThroughIt)
{
    ondrel::test::TempDir dir;
    dir.write(u"outside.txt"_s, "keep me");
    ASSERT_TRUE(QFile::link(dir.file(u"outside.txt"_s), dir.file(u"cover.jpg"_s)));
    CoverFile::write(dir.file(u"cover.jpg"_s), "image");
    EXPECT_EQ(dir.read(u"outside.txt"_s), "keep me");
    // Reading cover.jpg alone could not tell the cases apart, since a link would also lead to the
    // new bytes. The unchanged target and this check together show that the link itself was
    // replaced.
    EXPECT_FALSE(QFileInfo(dir.file(u"cover.jpg"_s)).isSymLink());
    EXPECT_EQ(dir.read(u"cover.jpg"_s), "image");
}

TEST(CoverFile, AFolderThatCannotTakeItFailsWithTheSystemsMessage)
{
    ondrel::test::TempDir dir;
    try {
        // The parent folder does not exist and write does not create it; the exception has to
        // carry the system's own reason.
        CoverFile::write(dir.file(u"missing/cover.jpg"_s), "image");
        ADD_FAILURE() << "no error";
    } catch (const std::exception &e) {
        EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
    }
}

} // namespace
