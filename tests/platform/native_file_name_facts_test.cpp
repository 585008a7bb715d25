// What the containment rule and the download records learn about a file: links, real paths,
// the same file under two names, size and modification time, also for names that are not UTF-8.

#include "platform/native_file_name.h"
#include "support/temp_dir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using ondrel::platform::NativeFileName;

namespace {

TEST(NativeFileNameFacts, LinksRealPathsAndSameFiles)
{
    ondrel::test::TempDir temp;
    // A Latin-1 name: its bytes are kept in the text.
    const QString name = NativeFileName::decode(QByteArray("caf\xe9.mp3"));
    const QString file = temp.path() + u'/' + name;
    const QString link = temp.file(u"link.mp3"_s);
    const QString dangling = temp.file(u"dangling"_s);
    QDir().mkpath(temp.file(u"dir"_s));
    // The encoded bytes go straight to open(), so the name on disk holds the single byte E9.
    // O_EXCL makes the call fail if the file already exists.
    const int fd = ::open(NativeFileName::encode(file).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "12345", 5), 5);
    ::close(fd);
    // Access and modification time, each as seconds and nanoseconds. 456'789'000 ns is 456.789 ms,
    // of which the expected 1'690'000'000'456 keeps the whole milliseconds.
    const timespec times[2] = {{1'690'000'000, 456'789'000}, {1'690'000'000, 456'789'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, NativeFileName::encode(file).constData(), times, 0), 0);
    ASSERT_EQ(::symlink(NativeFileName::encode(file).constData(), NativeFileName::encode(link).constData()), 0);
    // The target is not created, so the link itself exists but leads nowhere.
    ASSERT_EQ(::symlink("nowhere/x", NativeFileName::encode(dangling).constData()), 0);

    EXPECT_TRUE(NativeFileName::isLink(link));
    EXPECT_TRUE(NativeFileName::isLink(dangling));
    EXPECT_FALSE(NativeFileName::isLink(file));
    EXPECT_FALSE(NativeFileName::isLink(temp.file(u"missing"_s)));

    const std::optional<QString> real = NativeFileName::realPath(link);
    ASSERT_TRUE(real);
    // Only the end is compared, because the temporary directory may itself be reached through a
    // link.
    EXPECT_TRUE(real->endsWith(u'/' + name));
    EXPECT_EQ(NativeFileName::realPath(temp.file(u"dir/../link.mp3"_s)), real);
    EXPECT_EQ(NativeFileName::realPath(dangling), std::nullopt);

    EXPECT_TRUE(NativeFileName::sameFile(link, file));
    EXPECT_TRUE(NativeFileName::sameFile(temp.file(u"dir/.."_s), temp.path()));
    EXPECT_FALSE(NativeFileName::sameFile(file, temp.file(u"dir"_s)));
    // Even against itself the answer is false, since there is no file behind the link to compare.
    EXPECT_FALSE(NativeFileName::sameFile(dangling, dangling));

    const std::optional<NativeFileName::FileFacts> facts = NativeFileName::fileFacts(link);
    ASSERT_TRUE(facts);
    // The facts are asked for through the link, and 5 is the length of "12345", not of the link's
    // target path.
    EXPECT_EQ(facts->size, 5);
    EXPECT_EQ(facts->modifiedMs, 1'690'000'000'456);
    // A directory gives an empty result, not a size of zero.
    EXPECT_FALSE(NativeFileName::fileFacts(temp.file(u"dir"_s)));
    EXPECT_FALSE(NativeFileName::fileFacts(dangling));
}

} // namespace
